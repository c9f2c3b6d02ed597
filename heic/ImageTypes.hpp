#pragma once

#include <cstdint>
#include <string>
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

    // A decoded picture as the decoder hands it over: its planes in the layout of its
    // PictureFormat, packed without padding (for 8-bit 4:2:0 the Y plane, then Cb, then Cr:
    // width * height * 3 / 2 bytes).
    struct DecodedPicture
    {
        ImageSize size;
        std::vector<uint8_t> planes;

        friend bool operator==(const DecodedPicture&, const DecodedPicture&) = default;
    };

    // The planes of a decoded picture where they lie, in the layout of its PictureFormat
    // except that each plane's rows are stride bytes apart (at least a row's samples): the
    // Y plane, then Cb and Cr (null for a monochrome picture). It owns nothing: whoever
    // hands it out says how long it stays valid.
    struct DecodedPlanesView
    {
        ImageSize size;
        const uint8_t* planes[3] = {};
        uint64_t strides[3] = {};
    };

    // Interleaved pixels, rows top to bottom without padding: pixel (x, y) at
    // bytesPerPixel * (y * width + x), with as many bytes a pixel as its layout gives (grey or
    // RGB, with or without alpha, 8 or 16 bits a sample; three bytes for R, G, B or Y, Cb, Cr
    // at 8 bits).
    struct InterleavedPixels
    {
        ImageSize size;
        std::vector<uint8_t> pixels;

        friend bool operator==(const InterleavedPixels&, const InterleavedPixels&) = default;
    };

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
