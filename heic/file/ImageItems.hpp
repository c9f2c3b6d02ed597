#pragma once

#include "heic/ImageTypes.hpp"

#include <string>
#include <vector>

namespace HEIC
{
    class File;

    // The images of a file that a viewer would show one by one: the primary image first, then,
    // in item order, every other item of an image type ("hvc1", "av01", "grid", "iovl", "iden",
    // "jpeg") that is not a thumbnail (the source of a "thmb" reference), not an auxiliary image
    // (the source of an "auxl" reference, or an item with an "auxC" property), not an input of a
    // derived image (the target of a "dimg" reference) and not hidden. Each item once; tracks
    // (an image sequence's frames) are not items and never count. Empty for a JPEG file.
    std::vector<ItemID> TopLevelImageIDs(const File& file);

    // The first item of itemType (and, when given, of that "mime" content type) that describes
    // image through a "cdsc" reference; 0 when there is none.
    ItemID DescribingItem(const File& file, ItemID image, const std::string& itemType,
                          const std::string& contentType = {});
}
