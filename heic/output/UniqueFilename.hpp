#pragma once

#include <set>
#include <string>

namespace HEIC
{
    // The file name without its last extension: "photo.final.HEIC" gives "photo.final". A name
    // whose only dot is its first character (".hidden") has no extension.
    std::string FileBaseName(const std::string& fileName);

    // A destination path in folder for the file at sourcePath: the source's base name, "." and
    // extension; while that path exists on disk or is already in claimed, "-1", "-2" and so on
    // are appended to the base name. The chosen path is added to claimed, so that the sources of
    // one batch never share a destination even before any of them is written.
    //
    // claimed holds the paths in a canonical form (the folder resolved to an absolute path), so
    // "out" and "./out" claim the same names; the returned path keeps folder as it was given.
    std::string UniqueFilename(const std::string& folder, const std::string& sourcePath,
                               const std::string& extension, std::set<std::string>& claimed);

    // The same rule for a name taken from the source already and a folder resolved already
    // (canonicalFolder, as ResolvedFolder gives it, forms the keys in claimed).
    std::string UniqueFilenameInFolder(const std::string& folder, const std::string& canonicalFolder,
                                       const std::string& base, const std::string& extension,
                                       std::set<std::string>& claimed);

    // folder as an absolute path without symbolic links ("" is the working folder), or folder
    // as given when it cannot be resolved (it does not exist yet).
    std::string ResolvedFolder(const std::string& folder);

    // folder, "/" unless folder ends with one, name; name alone when folder is empty.
    std::string JoinFolderAndName(const std::string& folder, const std::string& name);

    // Something, even a dangling symbolic link, is at path: a write would not replace it either.
    bool SomethingExistsAt(const std::string& path);
}
