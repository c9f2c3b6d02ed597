#include "cli/Commands.hpp"
#include "cli/InterruptCleanup.hpp"
#include "cli/VersionText.hpp"

#include <exception>
#include <iostream>
#include <string>

namespace
{
    constexpr int UsageErrorStatus = 2;

    // The error, then the usage of the command line that was being parsed.
    std::string DescribeUsageError(const CLI::App* app, const CLI::Error& error)
    {
        return std::string("heicconv: ") + error.what() + "\n" + app->help();
    }
}

int main(int argc, char** argv)
{
    CLI::App app("Converts HEIC photos to JPEG, PNG, WebP or TIFF files, makes their thumbnails and describes their structure.", "heicconv");
    app.set_version_flag("--version", HEICConv::VersionText());
    app.require_subcommand(1);
    app.failure_message(DescribeUsageError);

    // Every command that writes files leaves none half-written, whatever ends a write.
    HEICConv::RemoveTemporaryFilesOnInterrupt();
    HEICConv::FailWritesBeyondTheFileSizeLimit();

    AddDescribeCommand(app);
    AddConvertCommand(app);
    AddThumbnailCommand(app);

    try
    {
        app.parse(argc, argv);
        return 0;
    }
    catch (const CLI::ParseError& error)
    {
        // Prints help and version on stdout and usage errors on stderr. A command's own
        // failure keeps its status; every usage error is 2, whatever CLI11 numbers it.
        const int status = app.exit(error);
        if (error.get_name() == "RuntimeError" || status == 0)
        {
            return status;
        }
        return UsageErrorStatus;
    }
    catch (const std::exception& error)
    {
        std::cerr << "heicconv: " << error.what() << std::endl;
        return 1;
    }
}
