#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>

namespace HEIC
{
    // One source as the planner needs it.
    struct PlannedSource
    {
        // Where the source is read.
        std::string path;

        // For a source found below a folder that the user gave (by walking it, or in a list of
        // paths relative to the working folder): the sub-folder between that folder and the
        // source, "" when the source lies directly in it. Empty for a source named directly.
        std::optional<std::string> foundIn;
    };

    struct DestinationRules
    {
        // The output's file name extension, without the dot: "jpg", "png".
        std::string extension;

        // The folder for all outputs; empty puts each output next to its source.
        std::string outputFolder;

        // With an output folder: a found source goes to its own sub-folder below it. Without,
        // every output goes to the output folder itself.
        bool mirrorFolders = false;

        // With mirrored folders: a found source gets a name that depends only on its own path
        // (see below), so that a library converted in parts by separate runs gives the same
        // files as one run.
        bool stableNames = false;

        // A source whose destination already exists, before any "-1", "-2" suffix, is skipped
        // instead of given a new name, so that a repeated run converts only what is missing.
        bool skipExisting = false;
    };

    struct PlannedDestination
    {
        // Where the output goes; for a skipped source, the existing file that made it skip.
        std::string path;

        // The folder of path, which may not exist yet: the caller creates it before writing.
        std::string folder;

        bool skipped = false;
    };

    // Gives each source of one run its destination path: the source's name without its last
    // extension, ".", the extension; while that path exists on disk or was given to an earlier
    // source of the same run, "-1", "-2" and so on are added to the name. Nothing is created on
    // disk.
    //
    // With mirrored folders, the sub-folder of a found source is joined to the output folder
    // only when it stays inside it: an absolute path or one with a ".." component is placed in
    // the output folder itself, like a source named directly. With stable names as well, when
    // the source's folder holds another HEIC-named file (.heic, .heif, .avif, any case) with the same
    // name before the extension, the source's whole file name is kept before the new extension
    // ("IMG.heic.jpg" and "IMG.HEIF.jpg"), so that neither name depends on which of the two a
    // run happens to see first, or whether it sees the other at all.
    //
    // One planner serves one run on one thread; it caches each folder it resolved or listed.
    class DestinationPlanner
    {
    public:
        explicit DestinationPlanner(DestinationRules rules);

        // nameSuffix is added to the destination's name before its extension: "_2" for a
        // file's second image.
        PlannedDestination Plan(const PlannedSource& source, const std::string& nameSuffix = {});

    private:
        struct Folder
        {
            std::string path;
            std::string canonical;
        };

        Folder DestinationFolder(const PlannedSource& source);
        const std::string& CanonicalFolder(const std::string& folder);
        bool SharesItsBaseName(const std::string& sourcePath);

        DestinationRules rules;
        std::set<std::string> claimed;
        std::unordered_map<std::string, std::string> canonicalFolders;
        // For each sub-folder a source was found in: where its outputs go below the output
        // folder (the same for the many photos of one folder).
        std::unordered_map<std::string, Folder> mirroredFolders;
        // For each source folder listed: the base names of its HEIC-named files and how many
        // files share each.
        std::unordered_map<std::string, std::unordered_map<std::string, unsigned>> baseNameCounts;
    };

    // The sub-folder itself when it is relative and none of its components is "..", in its
    // lexically normal form without "." components ("" for the folder itself); nothing
    // otherwise.
    std::optional<std::string> ContainedSubfolder(const std::string& subfolder);
}
