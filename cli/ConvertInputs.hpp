#pragma once

#include "heic/output/DestinationPlanner.hpp"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace HEICConv
{
    // One file to convert and the path its output goes to.
    struct ConversionJob
    {
        std::string source;
        std::string destination;
        // The folder of destination, created before the write when missing.
        std::string destinationFolder;
        // The destination existed already and the run was asked to skip such sources.
        bool skipped = false;
        // The image item to convert; 0 for the one the options choose (the primary image, or
        // the thumbnail).
        uint32_t itemID = 0;
        // itemID is an auxiliary image written beside its picture (HEIC::ImageChoice::Auxiliary).
        bool auxiliary = false;
    };

    struct InputFiles
    {
        // In the order of the command line (and of the list), a folder's HEIC files in byte
        // order of their paths; each file once.
        std::vector<HEIC::PlannedSource> files;

        // Files inside folders, or in the list, that are not HEIC.
        uint64_t skipped = 0;
    };

    // Expands the command line's paths, then the listed ones. A named file is always taken (if
    // it cannot be converted, that is the user's failure to hear about); folders are searched
    // recursively, without following links to folders, and keep only the files that open as
    // HEIC files. A JPEG file inside a folder counts as HEIC only when its name says so
    // (".heic", ".heif" or ".avif"): any other JPEG there is an ordinary photo, and copying it would only
    // duplicate it, again on every run.
    //
    // A listed path is treated as a file found in the working folder: kept only when it opens as
    // HEIC (or does not exist, which then fails as a named file does), and placed in its own
    // relative folder when folders are mirrored. A listed folder is searched like a named one,
    // but its files too keep their folders relative to the working folder.
    InputFiles FindInputFiles(const std::vector<std::string>& paths, const std::vector<std::string>& listed = {});

    // The paths of a list: one per line, or separated by NUL bytes when nulSeparated (as
    // find -print0 writes them). Empty entries are ignored.
    std::vector<std::string> ReadPathList(std::istream& list, bool nulSeparated);

    // Gives every file its destination by rules; see HEIC::DestinationPlanner.
    std::vector<ConversionJob> PlanConversions(const std::vector<HEIC::PlannedSource>& files,
                                               const HEIC::DestinationRules& rules);
}
