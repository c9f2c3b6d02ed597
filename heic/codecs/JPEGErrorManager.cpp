#include "heic/codecs/JPEGErrorManager.hpp"

#include "heic/Errors.hpp"
#include "heic/runtime/Task.hpp"

namespace HEIC
{
    namespace
    {
        [[noreturn]] void ExitToRecoveryPoint(j_common_ptr info)
        {
            auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
            (*info->err->format_message)(info, manager->message);
            std::longjmp(manager->recoveryPoint, 1);
        }

        // The library's own output would go to the standard error stream, in the middle of
        // whatever the program prints there; the engine's lines go to the task log.
        void LogLibraryMessage(j_common_ptr info) noexcept
        {
            char text[JMSG_LENGTH_MAX] = {};
            (*info->err->format_message)(info, text);
            try
            {
                Task::Log(text);
            }
            catch (...)
            {
                // A log callback's failure must not unwind through the library's C code.
            }
        }
    }

    jpeg_error_mgr* InstallRecoveringErrorExit(JPEGErrorManager& manager)
    {
        manager.message[0] = '\0';
        jpeg_error_mgr* library = jpeg_std_error(&manager.library);
        library->error_exit = ExitToRecoveryPoint;
        library->output_message = LogLibraryMessage;
        return library;
    }

    Error JPEGFailure(const std::string& detail, ErrorCode code)
    {
        return Error(code, std::string(Errors::JPEGConversionFailed.text) + ": " + detail);
    }
}
