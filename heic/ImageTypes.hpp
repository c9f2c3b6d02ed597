#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace HEIC
{
    // Width and height in pixels, width first.
    struct ImageSize
    {
        uint64_t width = 0;
        uint64_t height = 0;

        friend bool operator==(const ImageSize&, const ImageSize&) = default;

        // "WIDTHxHEIGHT", as messages show it.
        std::string ToString() const
        {
            return std::to_string(width) + "x" + std::to_string(height);
        }
    };

    // A picture's bytes with its size: an Annex B HEVC stream, a planar YUV 4:2:0 picture
    // (width * height * 3 / 2 bytes) or interleaved three-byte pixels (width * height * 3 bytes).
    using ImageData = std::pair<ImageSize, std::vector<uint8_t>>;

    // Tiles in tile order.
    using ImageDataList = std::vector<ImageData>;

    // One row of a YCbCr 4:2:0 picture kept in planes: the row's width luma samples and the
    // (width + 1) / 2 samples of each chroma plane that the row shares with its neighbour in
    // the pair of rows 2k and 2k + 1.
    struct PlanarRow
    {
        const uint8_t* luma = nullptr;
        const uint8_t* blue = nullptr;
        const uint8_t* red = nullptr;
    };

    // 0 means that there is no such item.
    using ItemID = uint32_t;
}
