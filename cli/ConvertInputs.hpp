#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HEICConv
{
    // One file to convert and the path its output goes to.
    struct ConversionJob
    {
        std::string source;
        std::string destination;
    };

    struct InputFiles
    {
        // In the order of the command line, a folder's HEIC files in byte order of their
        // paths; each file once.
        std::vector<std::string> files;

        // Files inside folders that are not HEIC.
        uint64_t skipped = 0;
    };

    // Expands the command line's paths. A named file is always taken (if it cannot be
    // converted, that is the user's failure to hear about); folders are searched recursively
    // and keep only the files that open as HEIC files. A JPEG file inside a folder counts as
    // HEIC only when its name says so (".heic" or ".heif"): any other JPEG there is an ordinary
    // photo, and copying it would only duplicate it, again on every run.
    InputFiles FindInputFiles(const std::vector<std::string>& paths);

    // Gives every file a destination that neither exists nor is taken by another file of the
    // same run: in outputFolder, or next to its source when outputFolder is empty.
    std::vector<ConversionJob> PlanConversions(const std::vector<std::string>& files, const std::string& outputFolder,
                                               const std::string& extension);
}
