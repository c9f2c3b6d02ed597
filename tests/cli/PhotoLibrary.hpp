#pragma once

#include <string>
#include <vector>

namespace RecipeTest
{
    // Writes a small photo library below folder, as the recipes for converting a library meet
    // one: HEIC and AVIF photos in nested folders under every extension a folder walk converts,
    // in both cases (.heic .HEIC .heif .hif .HIF .avif .AVIF), two photos of one folder that
    // differ only in their extension, a folder name with a space, and files that are not
    // photos. Returns the photos' paths relative to folder, sorted.
    std::vector<std::string> WritePhotoLibrary(const std::string& folder);
}
