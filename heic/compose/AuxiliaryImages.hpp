#pragma once

#include "heic/ImageTypes.hpp"

#include <string>
#include <vector>

namespace HEIC
{
    class File;

    // What an auxiliary image holds, as its "auxC" type names it.
    enum class AuxiliaryKind
    {
        // The image's alpha plane (IsAlphaAuxiliaryType).
        Alpha,
        // "urn:mpeg:hevc:2015:auxid:2" or "urn:mpeg:mpegB:cicp:systems:auxiliary:depth".
        Depth,
        // A gain map for showing the picture on a high dynamic range display: Apple's
        // "urn:com:apple:photo:2020:aux:hdrgainmap" or Samsung's
        // "urn:com:samsung:photo:2024:aux:hdrgainmap".
        GainMap,
        // Any other type, or none.
        Other
    };

    AuxiliaryKind AuxiliaryKindOf(const std::string& auxiliaryType);

    // "alpha", "depth", "gain map", "other": the kind as a person reads it.
    std::string AuxiliaryKindName(AuxiliaryKind kind);

    struct AuxiliaryImage
    {
        ItemID id = 0;
        AuxiliaryKind kind = AuxiliaryKind::Other;
        // Its own "ispe" ({0, 0} when it has none).
        ImageSize size;
        // Its "auxC" type (empty when it has none).
        std::string type;
    };

    // The auxiliary images of image: the items with an "auxl" reference to it, in the order of
    // those references, each once and never image itself. Their position in this list (from
    // 1) is the number that tells them apart. Empty when the file's references cannot be read.
    std::vector<AuxiliaryImage> AuxiliaryImagesOf(const File& file, ItemID image);

    // The image that auxiliary belongs to: the first target of its first "auxl" reference that
    // is not itself; 0 when it has none.
    ItemID ImageOfAuxiliary(const File& file, ItemID auxiliary);
}
