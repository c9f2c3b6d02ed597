/*
 * Defines the thumbnail command line used by both programs and runs it: the PNG is built whole in
 * memory, then written over the output, and a failure at either stage becomes one error line and
 * status 1.
 */
#include "cli/ThumbnailRun.hpp"

#include "heic/conversion/Thumbnail.hpp"
#include "heic/output/OutputFile.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <exception>
#include <iostream>
#include <vector>

namespace HEICConv
{
    void AddThumbnailOptions(CLI::App& command, ThumbnailOptions& options)
    {
        command.add_option("-s,--size", options.size, "Longest side of the PNG in pixels; smaller photos keep their size")
            ->capture_default_str()
            ->check(CLI::Range(1, 65535));
        command.add_option("INPUT", options.input, "HEIC file")->required();
        command.add_option("OUTPUT", options.output, "PNG file to write; an existing file is replaced")->required();
    }

    int RunThumbnail(const ThumbnailOptions& options, const std::string& programName)
    {
        std::vector<uint8_t> png;
        // Building and writing are caught apart, so a build failure is reported against the input
        // path while a write failure relies on its own message, which names the output.
        try
        {
            png = HEIC::MakeThumbnailPNG(options.input, options.size, HEIC::WorkerPool::Shared());
        }
        catch (const std::exception& error)
        {
            std::cerr << programName << ": " << options.input << ": " << error.what() << std::endl;
            return 1;
        }
        try
        {
            // File managers create the output file before they run a thumbnailer, so it is
            // replaced rather than refused. The write's failures name the output file.
            HEIC::ReplaceFile(options.output, png);
        }
        catch (const std::exception& error)
        {
            std::cerr << programName << ": " << error.what() << std::endl;
            return 1;
        }
        return 0;
    }
}
