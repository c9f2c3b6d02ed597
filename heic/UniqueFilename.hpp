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
}
