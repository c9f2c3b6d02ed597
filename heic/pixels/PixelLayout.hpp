#pragma once

#include <cstdint>

namespace HEIC
{
    // What the samples of a pixel stand for.
    enum class ColourModel : uint8_t
    {
        Grey,
        RGB,
        // Y, Cb, Cr as decoded (8-bit 4:2:0 BT.601 pictures, for encoders that take them
        // without a detour through RGB: JPEG's of full range whose ICC profile describes the
        // samples as they are, lossy WebP's of either range).
        YCbCr
    };

    // The pixels a converted picture is made of, as they travel row by row from the decoder to
    // an encoder: grey (one sample) or three colour samples, an alpha sample after them when
    // alpha is set (straight, not premultiplied), 8 bits a sample, or 16 bits stored
    // big-endian, as PNG files keep them.
    struct PixelLayout
    {
        ColourModel colour = ColourModel::RGB;
        uint32_t bitDepth = 8; // 8 or 16
        bool alpha = false;
        // YCbCr only: the samples span the limited (video) range, luma 16 to 235 and chroma 16
        // to 240, instead of the full 0 to 255.
        bool limitedRange = false;

        friend bool operator==(const PixelLayout&, const PixelLayout&) = default;

        uint32_t ColourChannels() const { return colour == ColourModel::Grey ? 1 : 3; }
        uint32_t Channels() const { return ColourChannels() + (alpha ? 1 : 0); }
        uint32_t BytesPerPixel() const { return Channels() * (bitDepth / 8); }
    };
}
