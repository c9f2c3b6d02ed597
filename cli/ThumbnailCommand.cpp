#include "cli/Commands.hpp"

#include "heic/conversion/Thumbnail.hpp"
#include "heic/output/OutputFile.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr unsigned int DefaultThumbnailSize = 256;

    struct ThumbnailOptions
    {
        std::string input;
        std::string output;
        unsigned int size = DefaultThumbnailSize;
    };

    int RunThumbnail(const ThumbnailOptions& options)
    {
        std::vector<uint8_t> png;
        try
        {
            png = HEIC::MakeThumbnailPNG(options.input, options.size, HEIC::WorkerPool::Shared());
        }
        catch (const std::exception& error)
        {
            std::cerr << "heicconv: " << options.input << ": " << error.what() << std::endl;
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
            std::cerr << "heicconv: " << error.what() << std::endl;
            return 1;
        }
        return 0;
    }
}

void AddThumbnailCommand(CLI::App& app)
{
    auto options = std::make_shared<ThumbnailOptions>();
    CLI::App* command = app.add_subcommand(
        "thumbnail", "Write a small upright PNG of a HEIC photo, as file managers show it (a thumbnailer)");
    command->add_option("-s,--size", options->size, "Longest side of the PNG in pixels; smaller photos keep their size")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));
    command->add_option("INPUT", options->input, "HEIC file")->required();
    command->add_option("OUTPUT", options->output, "PNG file to write; an existing file is replaced")->required();
    command->callback(
        [options]
        {
            const int status = RunThumbnail(*options);
            if (status != 0)
            {
                throw CLI::RuntimeError(status);
            }
        });
}
