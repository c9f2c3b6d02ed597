#pragma once

#include "heic/ConversionOptions.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/conversion/ConversionPlan.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC
{
    class File;
    class WorkerPool;

    // Whether the options ask for an Ultra HDR file where the picture has a gain map: keepHDR,
    // JPEG output, and the primary image or one chosen by item.
    bool WantsUltraHDR(const ConversionOptions& options);

    // The transform of a picture (of transform.sourceSize) carried over to its gain map of
    // gainMapSize: the crop scaled to the gain map, widened to whole gain map pixels, then the
    // same orientation, so that the gain map covers what the picture's output shows.
    PictureTransform GainMapTransform(const PictureTransform& transform, ImageSize gainMapSize);

    // The gain map's output size when the picture's output of outputSize is shrunk to target:
    // shrunk in the same proportion, at least one pixel a side, never enlarged.
    ImageSize GainMapTarget(ImageSize gainMapOutput, ImageSize outputSize, ImageSize target);

    // For a plan whose options WantsUltraHDR: the picture's gain map (FindGainMap) decoded,
    // transformed and shrunk as the picture is, its values coded as the Ultra HDR format codes
    // them, and encoded as a JPEG image with its metadata (hdrgm XMP and ISO 21496-1). A
    // description of one coding for all channels takes the map's luma (also of a map coded in
    // colour) into a grey image; one of a coding per channel takes the map's R, G, B channels
    // (DecodeGainMapPicture) into a colour image of full-resolution chroma (4:4:4). A grey map
    // with a coding per channel becomes a grey image of one coding when the three codings are
    // equal, else a colour image of its grey in all three channels, each with its own coding;
    // the plan's XMP packet becomes the primary image's, naming the gain map. nullopt, and the
    // plan unchanged, when the picture has no usable gain map or it cannot be decoded: a log
    // line says why, and the picture goes out alone. Runs on the converting thread; the heavy
    // work runs on pool.
    std::optional<std::vector<uint8_t>> PrepareGainMapImage(const File& file, ConversionPlan& plan,
                                                            const ConversionOptions& options, WorkerPool& pool);
}
