#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace HEICConv
{
    constexpr unsigned int DefaultThumbnailSize = 256;

    // What "heicconv thumbnail" and heicconv-thumbnailer are asked to do.
    struct ThumbnailOptions
    {
        std::string input;
        std::string output;
        unsigned int size = DefaultThumbnailSize;
    };

    // Registers [-s SIZE] INPUT OUTPUT on command, the same in both programs.
    void AddThumbnailOptions(CLI::App& command, ThumbnailOptions& options);

    // Writes the thumbnail PNG of options.input to options.output, replacing an existing file.
    // Returns the exit status: 0, or 1 after a line on standard error that starts with
    // programName and ": " and names the input (or, for a failed write, the output).
    int RunThumbnail(const ThumbnailOptions& options, const std::string& programName);
}
