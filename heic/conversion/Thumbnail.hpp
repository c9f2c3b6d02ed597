#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC
{
    class WorkerPool;

    // A small upright picture of a HEIC or AVIF file (or of a JPEG file under such a name), for
    // file managers' thumbnails: an 8-bit PNG file in memory (grey or RGB, with alpha when the
    // picture has an alpha plane) whose longer side is at most longestSide, never enlarged.
    //
    // Only what is needed is decoded: the file's embedded thumbnail when its longer side is at
    // least longestSide (the common case, a few milliseconds), otherwise the primary image,
    // whose tiles are decoded on pool's threads while the rows already finished are shrunk, so
    // the full-size picture is never held whole. An embedded thumbnail that cannot be decoded
    // falls back to the primary image. The picture is made as Converter makes a PNG without
    // metadata: every layout, crop, mirror and turn of the item used is applied; only a picture
    // shrunk four times or more is decoded without its in-loop filters (ConversionOptions::preview).
    //
    // Runs on the calling thread and the pool; log lines go to the calling thread's task.
    // Failures are std::runtime_error with the converter's texts, "Bad item ID" for a file
    // without a primary item, "No HEVC data" for a primary image that has no coded data, and
    // "Invalid thumbnail size: 0" for a longestSide of 0.
    std::vector<uint8_t> MakeThumbnailPNG(const std::string& path, uint64_t longestSide, WorkerPool& pool);
}
