/*
 * Plans each output's path in three steps. DestinationPlanner picks the folder: next to the
 * source, the output folder, or a mirrored sub-folder below it. Plan then picks the base name and
 * either skips an existing destination or takes a free name. The claimed set remembers every name
 * given out, so later sources of the run avoid them. Claims are keyed by a canonical folder that
 * is cached per folder string, and mirrored folders and per-folder base-name counts are cached
 * too, so each source folder is listed at most once per planner.
 */
#include "heic/output/DestinationPlanner.hpp"

#include "heic/output/UniqueFilename.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include <dirent.h>

namespace HEIC
{
    namespace
    {
        // Everything after the last slash, or the whole path when there is none: "a/b.heic" gives
        // "b.heic", and "b.heic" stays as it is.
        std::string LastComponent(const std::string& path)
        {
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        // A bare name gives "", which SharesItsBaseName lists as "."; a file at the root,
        // "/x.heic", gives "/" rather than "".
        std::string FolderOf(const std::string& path)
        {
            const auto slash = path.rfind('/');
            if (slash == std::string::npos)
            {
                return "";
            }
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }

        bool HasHEICName(const std::string& fileName)
        {
            const auto dot = fileName.rfind('.');
            // A name with no dot, or with only a leading one such as ".heic", has no extension and
            // is not HEIC-named.
            if (dot == std::string::npos || dot == 0)
            {
                return false;
            }
            std::string extension = fileName.substr(dot + 1);
            // Lower-cased so "IMG.HEIC" matches; the unsigned char parameter keeps tolower defined
            // for bytes above 127.
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return extension == "heic" || extension == "heif" || extension == "avif";
        }

        // Deleter for unique_ptr, so that closedir runs on every way out of SharesItsBaseName.
        struct FolderCloser
        {
            void operator()(DIR* folder) const
            {
                closedir(folder);
            }
        };
    }

    std::optional<std::string> ContainedSubfolder(const std::string& subfolder)
    {
        // lexically_normal folds "a/./b" to "a/b" and "a/../b" to "b", so only a ".." that climbs
        // above the start, such as "../x", survives to be refused below.
        const std::filesystem::path normal = std::filesystem::path(subfolder).lexically_normal();
        if (normal.has_root_directory() || normal.has_root_name())
        {
            return std::nullopt;
        }
        std::string joined;
        for (const auto& component : normal)
        {
            const std::string text = component.string();
            if (text == "..")
            {
                return std::nullopt;
            }
            // "a/" normalizes with an empty last component and "a/.." to ".", and both are
            // skipped, giving "a" and "".
            if (text.empty() || text == ".")
            {
                continue;
            }
            joined = JoinFolderAndName(joined, text);
        }
        return joined;
    }

    DestinationPlanner::DestinationPlanner(DestinationRules rules) : rules(std::move(rules))
    {
    }

    PlannedDestination DestinationPlanner::Plan(const PlannedSource& source, const std::string& nameSuffix)
    {
        const Folder folder = DestinationFolder(source);
        const std::string fileName = LastComponent(source.path);
        // Stable names take effect only for a found source sent to a mirrored sub-folder of a
        // given output folder.
        const bool stable =
            rules.mirrorFolders && rules.stableNames && !rules.outputFolder.empty() && source.foundIn.has_value();
        // With a twin such as IMG.HEIF beside IMG.heic, the whole name is kept, so suffix "_2"
        // gives "IMG.heic_2"; without one, the last extension goes, giving "IMG_2".
        const std::string base =
            (stable && SharesItsBaseName(source.path) ? fileName : FileBaseName(fileName)) + nameSuffix;

        PlannedDestination destination;
        destination.folder = folder.path;
        if (rules.skipExisting)
        {
            const std::string name = base + "." + rules.extension;
            std::string plain = JoinFolderAndName(folder.path, name);
            destination.path = plain;
            // An existing file at the plain name makes the source skipped, and path reports that
            // file.
            if (SomethingExistsAt(plain))
            {
                destination.skipped = true;
                return destination;
            }
            // Known to be free on disk already: only the run's own claims can take it.
            if (claimed.insert(JoinFolderAndName(folder.canonical, name)).second)
            {
                return destination;
            }
        }
        // Reached without skipExisting, or when an earlier source of this run already claimed the
        // plain name; claims are keyed by the canonical folder.
        destination.path = UniqueFilenameInFolder(folder.path, folder.canonical, base, rules.extension, claimed);
        return destination;
    }

    DestinationPlanner::Folder DestinationPlanner::DestinationFolder(const PlannedSource& source)
    {
        if (rules.outputFolder.empty())
        {
            std::string folder = FolderOf(source.path);
            std::string canonical = CanonicalFolder(folder);
            return {std::move(folder), std::move(canonical)};
        }
        // Mirroring off, or a source named directly: every output goes to the output folder
        // itself.
        if (!rules.mirrorFolders || !source.foundIn)
        {
            return {rules.outputFolder, CanonicalFolder(rules.outputFolder)};
        }
        auto found = mirroredFolders.find(*source.foundIn);
        if (found == mirroredFolders.end())
        {
            Folder folder{rules.outputFolder, CanonicalFolder(rules.outputFolder)};
            // A refused or empty sub-folder leaves the output folder itself. The canonical path is
            // extended by the same sub-folder rather than resolved again.
            if (const auto subfolder = ContainedSubfolder(*source.foundIn); subfolder && !subfolder->empty())
            {
                folder = {JoinFolderAndName(folder.path, *subfolder), JoinFolderAndName(folder.canonical, *subfolder)};
            }
            // Cached per foundIn string, so the many photos of one folder share one computed
            // Folder.
            found = mirroredFolders.emplace(*source.foundIn, std::move(folder)).first;
        }
        return found->second;
    }

    const std::string& DestinationPlanner::CanonicalFolder(const std::string& folder)
    {
        auto found = canonicalFolders.find(folder);
        if (found == canonicalFolders.end())
        {
            found = canonicalFolders.emplace(folder, ResolvedFolder(folder)).first;
        }
        return found->second;
    }

    bool DestinationPlanner::SharesItsBaseName(const std::string& sourcePath)
    {
        const std::string folder = FolderOf(sourcePath);
        auto listed = baseNameCounts.find(folder);
        if (listed == baseNameCounts.end())
        {
            // The entry is made before listing. A folder that cannot be opened keeps no counts and
            // is not tried again, and its sources share nothing.
            listed = baseNameCounts.emplace(folder, std::unordered_map<std::string, unsigned>()).first;
            if (const std::unique_ptr<DIR, FolderCloser> entries(opendir(folder.empty() ? "." : folder.c_str()));
                entries)
            {
                while (const dirent* entry = readdir(entries.get()))
                {
                    if (HasHEICName(entry->d_name))
                    {
                        // IMG.heic and IMG.HEIF both count under IMG, giving 2.
                        ++listed->second[FileBaseName(entry->d_name)];
                    }
                }
            }
        }
        const std::string fileName = LastComponent(sourcePath);
        const auto count = listed->second.find(FileBaseName(fileName));
        // The source itself was counted by the listing when HEIC-named. With IMG.heic and IMG.HEIF
        // the count 2 leaves 1 other; a lone IMG.heic leaves 0.
        const unsigned others = count == listed->second.end() ? 0 : count->second - (HasHEICName(fileName) ? 1 : 0);
        return others > 0;
    }
}
