#pragma once

#include "heic/output/DestinationPlanner.hpp"

#include <cstddef>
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
        // The source file's place among the run's files: the jobs of one file (its images,
        // with --all-images) share it.
        std::size_t sourceIndex = 0;
        // itemID is an auxiliary image written beside its picture (HEIC::ImageChoice::Auxiliary).
        bool auxiliary = false;
    };

    struct InputFiles
    {
        // In the order of the command line (and of the list), a folder's photos in byte order
        // of their paths; each file once.
        std::vector<HEIC::PlannedSource> files;

        // Files inside folders, or in the list, that are not photos (IsPhoto).
        uint64_t notPhotos = 0;
    };

    // Whether the file at path is a photo this program converts, whether or not it is whole:
    // its name ends in ".heic", ".heif", ".hif" or ".avif" (in any case), or its first box is a
    // "ftyp" box with a HEIF or AVIF brand, or it opens as a HEIC file (as some files with other
    // brands do). A JPEG file counts only through its name: any other JPEG is an ordinary
    // photo, and copying it would only duplicate it, again on every run.
    bool IsPhoto(const std::string& path);

    // Expands the command line's paths, then the listed ones. A named file is always taken (if
    // it cannot be converted, that is the user's failure to hear about); folders are searched
    // recursively, without following links to folders, and keep every photo (IsPhoto): a
    // damaged photo is taken too and fails as a named one does, never skipped in silence. The
    // other files are counted in notPhotos.
    //
    // A listed path is treated as a file found in the working folder: kept when it is a photo
    // (or does not exist, which then fails as a named file does), and placed in its own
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
