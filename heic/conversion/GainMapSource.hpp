#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/conversion/OutputMetadata.hpp"
#include "heic/metadata/GainMapDescription.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC
{
    class File;

    // A picture's gain map: the image item that holds it and how to apply it.
    struct GainMapSource
    {
        ItemID id = 0;
        GainMapDescription description;
    };

    // The gain map of picture, looked for in this order:
    // - an ISO 21496-1 "tmap" item whose "dimg" inputs are picture and the gain map, described
    //   by its payload (a version byte 0, then the metadata ParseISOGainMapMetadata reads);
    // - Apple's gain map auxiliary image ("urn:com:apple:photo:2020:aux:hdrgainmap"), of the
    //   headroom that XMP HDRGainMapHeadroom gives (the gain map's own packet, else the
    //   picture's), else the maker-note tags 33 and 48 of the picture's Exif payload by Apple's
    //   formula.
    // The description has one coding for all three channels or, as a "tmap" payload may say,
    // one for each. nullopt when there is none, and when there is one whose metadata is
    // missing, damaged or of a kind not kept (a map whose headroom adds nothing): then a log
    // line (Task::Log) names the gain map and says why it is left out. Throws nothing.
    std::optional<GainMapSource> FindGainMap(const File& file, ItemID picture, const SourceMetadata& pictureMetadata);
}
