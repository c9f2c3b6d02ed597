#pragma once

#include "heic/ImageTypes.hpp"

#include <cmath>
#include <cstdint>

// Pixel conversions of planar YUV 4:2:0 pictures into interleaved three-byte pixels.
//
// Plane layout for a picture of width w and height h, p = w * h: the Y plane fills bytes
// [0, p) row after row, the Cb plane starts at p and the Cr plane at p + p / 4; the chroma
// sample of pixel (x, y) sits at plane offset (y / 2) * (w / 2) + x / 2, every division
// rounding down. The callers check that the buffers are large enough for this layout.
namespace HEIC::ColourConversion
{
    struct RGBPixel
    {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;

        friend bool operator==(const RGBPixel&, const RGBPixel&) = default;
    };

    // The defining equations: full-range JFIF with coefficients rounded to three decimals,
    // taken as their nearest binary64 values and evaluated in extended precision.
    struct ExtendedRGB
    {
        long double red;
        long double green;
        long double blue;
    };

    inline ExtendedRGB EvaluateRGB(uint8_t y, uint8_t cb, uint8_t cr)
    {
        const long double luma = y;
        const long double blueDifference = static_cast<long double>(cb) - 128;
        const long double redDifference = static_cast<long double>(cr) - 128;
        return ExtendedRGB{
            luma + static_cast<long double>(1.402) * redDifference,
            (luma - static_cast<long double>(0.344) * blueDifference) - static_cast<long double>(0.714) * redDifference,
            luma + static_cast<long double>(1.772) * blueDifference,
        };
    }

    // Clamps to [0, 255], then rounds halves away from zero.
    inline uint8_t ToByte(long double value)
    {
        if (value > 255)
        {
            return 255;
        }
        if (value < 0)
        {
            return 0;
        }
        return static_cast<uint8_t>(std::roundl(value));
    }

    // One pixel by the defining equations, exactly as written. The picture conversions below
    // give the same bytes for every input, only faster.
    inline RGBPixel YCbCrToRGB(uint8_t y, uint8_t cb, uint8_t cr)
    {
        const ExtendedRGB value = EvaluateRGB(y, cb, cr);
        return RGBPixel{ToByte(value.red), ToByte(value.green), ToByte(value.blue)};
    }

    // Where a conversion puts its pixels: the top-left columns x rows part of the picture, pixel
    // (x, y) of it at pixels + y * rowStep + x * pixelStep. With rowStep a bitmap's row length
    // and pixelStep 3, a tile goes straight into its place in a larger bitmap, leaving out what
    // lies beyond the bitmap's edges; other steps (negative ones too) put it there turned.
    struct PixelWindow
    {
        uint8_t* pixels = nullptr;
        int64_t rowStep = 0;
        int64_t pixelStep = 3;
        uint64_t columns = 0; // at most the picture's width
        uint64_t rows = 0;    // at most the picture's height
    };

    // Writes width * height R, G, B triples to rgb, bit-identical to YCbCrToRGB per pixel.
    void YUV420pToRGB(const uint8_t* yuv, uint64_t width, uint64_t height, uint8_t* rgb);

    // Writes width R, G, B triples of one row of a picture kept in planes (chroma sample c under
    // pixels 2c and 2c + 1) to rgb, bit-identical to YCbCrToRGB per pixel.
    void PlanarRowToRGB(const PlanarRow& row, uint64_t width, uint8_t* rgb);
    void YUV420pToRGB(const uint8_t* yuv, uint64_t width, uint64_t height, const PixelWindow& window);

    // Writes width * height Y, Cb, Cr triples to ycbcr: the samples as they are, chroma
    // repeated over each 2x2 block.
    void YUV420pToYCbCr(const uint8_t* yuv, uint64_t width, uint64_t height, uint8_t* ycbcr);
    void YUV420pToYCbCr(const uint8_t* yuv, uint64_t width, uint64_t height, const PixelWindow& window);
}
