#include "heic/JPEGErrorManager.hpp"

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
    }

    jpeg_error_mgr* InstallRecoveringErrorExit(JPEGErrorManager& manager)
    {
        manager.message[0] = '\0';
        jpeg_error_mgr* library = jpeg_std_error(&manager.library);
        library->error_exit = ExitToRecoveryPoint;
        return library;
    }

    std::runtime_error JPEGFailure(const std::string& detail)
    {
        return std::runtime_error("JPEG conversion failed: " + detail);
    }
}
