/*
 * Picks output paths that collide neither with files on disk nor with paths already handed out in
 * the same batch. UniqueFilename cuts the source path down to its last component and drops its
 * last extension. It then tries base.extension, base-1.extension and so on, checking each against
 * the caller's claimed set under a canonical folder key and against the disk. The first free name
 * is recorded in claimed and returned.
 */
#include "heic/UniqueFilename.hpp"

#include <climits>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>

namespace HEIC
{
    namespace
    {
        std::string JoinPath(const std::string& folder, const std::string& name)
        {
            if (folder.empty())
            {
                return name;
            }
            // A separator is added only when folder lacks a trailing one, so "out/" and "out" both
            // give "out/name".
            return folder.back() == '/' ? folder + name : folder + "/" + name;
        }

        std::string LastComponent(const std::string& path)
        {
            const auto slash = path.rfind('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }

        std::string CanonicalFolder(const std::string& folder)
        {
            // realpath with a null buffer allocates its result with malloc, hence the free
            // deleter; a folder that does not exist yet resolves to null and is kept as given.
            const std::unique_ptr<char, decltype(&std::free)> resolved(
                realpath(folder.empty() ? "." : folder.c_str(), nullptr), &std::free);
            return resolved ? std::string(resolved.get()) : folder;
        }

        // lstat, so that a dangling symbolic link counts as taken too: the write would not
        // replace it either.
        bool Exists(const std::string& path)
        {
            struct stat status {};
            return lstat(path.c_str(), &status) == 0;
        }
    }

    std::string FileBaseName(const std::string& fileName)
    {
        const auto dot = fileName.rfind('.');
        if (dot == std::string::npos || dot == 0)
        {
            return fileName;
        }
        return fileName.substr(0, dot);
    }

    std::string UniqueFilename(const std::string& folder, const std::string& sourcePath,
                               const std::string& extension, std::set<std::string>& claimed)
    {
        const std::string base = FileBaseName(LastComponent(sourcePath));
        const std::string canonicalFolder = CanonicalFolder(folder);

        std::string name = base + "." + extension;
        for (unsigned long long counter = 1;; ++counter)
        {
            const std::string candidate = JoinPath(folder, name);
            const std::string key = JoinPath(canonicalFolder, name);
            // A name counts as free only when it is neither claimed in this batch nor present on
            // disk; claimed changes only when a name is returned.
            if (!claimed.contains(key) && !Exists(candidate))
            {
                claimed.insert(key);
                return candidate;
            }
            // The counter starts after the plain name: "IMG.HEIC" with "jpg" tries IMG.jpg, then
            // IMG-1.jpg, then IMG-2.jpg.
            name = base + "-" + std::to_string(counter) + "." + extension;
        }
    }
}
