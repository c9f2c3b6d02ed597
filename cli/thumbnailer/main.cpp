// heicconv-thumbnailer [-s SIZE] INPUT OUTPUT: "heicconv thumbnail" as a program of its own,
// linked with the lean decoding backend (libde265 and libdav1d instead of libavcodec), so that
// a file manager that runs it for every photo it shows pays little to start it.

#include "cli/InterruptCleanup.hpp"
#include "cli/ThumbnailRun.hpp"

#include <exception>
#include <iostream>
#include <string>

namespace
{
    constexpr int UsageErrorStatus = 2;
    const std::string programName = "heicconv-thumbnailer";

    std::string DescribeUsageError(const CLI::App* app, const CLI::Error& error)
    {
        return programName + ": " + error.what() + "\n" + app->help();
    }
}

int main(int argc, char** argv)
{
    CLI::App app("Writes a small upright PNG of a HEIC photo, as file managers show it (a thumbnailer).",
                 programName);
    app.set_version_flag("--version", programName + " " + HEICCONV_VERSION);
    app.failure_message(DescribeUsageError);

    // The PNG is never left half-written, whatever ends the write.
    HEICConv::RemoveTemporaryFilesOnInterrupt();
    HEICConv::FailWritesBeyondTheFileSizeLimit();

    HEICConv::ThumbnailOptions options;
    HEICConv::AddThumbnailOptions(app, options);
    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::ParseError& error)
    {
        // Help and version on stdout, usage errors on stderr, every usage error 2.
        const int status = app.exit(error);
        return status == 0 ? 0 : UsageErrorStatus;
    }
    try
    {
        return HEICConv::RunThumbnail(options, programName);
    }
    catch (const std::exception& error)
    {
        std::cerr << programName << ": " << error.what() << std::endl;
        return 1;
    }
}
