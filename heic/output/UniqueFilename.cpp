/*
 * Picks destination paths that are neither on disk nor already handed out in the same batch.
 * UniqueFilename reduces the source path to its last component and base name, resolves the folder
 * once, and passes both to UniqueFilenameInFolder. That function tries base.extension, then
 * base-1.extension, base-2.extension and so on. The caller owns the claimed set and shares it
 * across calls: each returned name is recorded there under the resolved folder, so later calls
 * skip it even before anything is written.
 */
#include "heic/output/UniqueFilename.hpp"

#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace HEIC
{
    namespace
    {
        std::string LastComponent(const std::string& path)
        {
            // "in/a/photo.heic" gives "photo.heic"; a path without any slash is returned whole.
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }
    }

    std::string JoinFolderAndName(const std::string& folder, const std::string& name)
    {
        if (folder.empty())
        {
            return name;
        }
        return folder.back() == '/' ? folder + name : folder + "/" + name;
    }

    std::string ResolvedFolder(const std::string& folder)
    {
        // realpath with a null buffer allocates its result with malloc, hence the std::free
        // deleter; "" is resolved as "." so the working folder gets an absolute key too.
        const std::unique_ptr<char, decltype(&std::free)> resolved(
            realpath(folder.empty() ? "." : folder.c_str(), nullptr), &std::free);
        // A null result, such as for a folder that does not exist yet, falls back to the folder
        // text unchanged, so keys for such a folder are compared as written.
        return resolved ? std::string(resolved.get()) : folder;
    }

    // lstat, so that a dangling symbolic link counts as taken too.
    bool SomethingExistsAt(const std::string& path)
    {
        struct stat status {};
        return lstat(path.c_str(), &status) == 0;
    }

    std::string FileBaseName(const std::string& fileName)
    {
        const auto dot = fileName.rfind('.');
        // A dot at position 0 keeps ".hidden" whole; "a." gives "a", because the empty extension
        // after the last dot is dropped.
        if (dot == std::string::npos || dot == 0)
        {
            return fileName;
        }
        return fileName.substr(0, dot);
    }

    std::string UniqueFilenameInFolder(const std::string& folder, const std::string& canonicalFolder,
                                       const std::string& base, const std::string& extension,
                                       std::set<std::string>& claimed)
    {
        std::string name = base + "." + extension;
        // The first pass tries the unsuffixed name, and the counter supplies suffixes only from
        // the second pass on: with photo.jpg taken, photo-1.jpg is tried next.
        for (unsigned long long counter = 1;; ++counter)
        {
            // The disk check and the returned path use folder as given, while the claim key uses
            // the resolved folder, so "out" and "./out" collide in claimed.
            const std::string candidate = JoinFolderAndName(folder, name);
            std::string key = JoinFolderAndName(canonicalFolder, name);
            if (!claimed.contains(key) && !SomethingExistsAt(candidate))
            {
                // A key enters claimed only when its name is chosen, so rejected candidates leave
                // the set unchanged.
                claimed.insert(std::move(key));
                return candidate;
            }
            name = base + "-" + std::to_string(counter) + "." + extension;
        }
    }

    std::string UniqueFilename(const std::string& folder, const std::string& sourcePath,
                               const std::string& extension, std::set<std::string>& claimed)
    {
        return UniqueFilenameInFolder(folder, ResolvedFolder(folder), FileBaseName(LastComponent(sourcePath)),
                                      extension, claimed);
    }
}
