#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/JPEGEncoder.hpp"
#include "heic/PictureFormat.hpp"
#include "heic/TileAssembly.hpp"

#include <cstdint>
#include <vector>

namespace HEIC
{
    // The pixels a picture becomes on its way to an output file, and how the encoders take them.
    struct OutputPixels
    {
        // How the decoded tiles are converted.
        TileConversion conversion{BitmapImage::PixelFormat::RGB};
        // The converted pixels.
        PixelLayout layout;
        // The pixels are Y, Cb, Cr triples (8-bit 4:2:0 BT.601 full-range pictures to JPEG).
        bool ycbcr = false;
    };

    // The 8-bit 4:2:0 BT.601 full-range picture of even-sized tiles keeps its own conversions,
    // to YCbCr for JPEG when wantsYCbCr, to RGB otherwise. Every other picture converts to grey
    // (monochrome) or RGB pixels, 8-bit for JPEG, and for PNG 16-bit when the source is deeper
    // than 8 bits and maximumPNGDepth allows 16.
    OutputPixels ChooseOutputPixels(const PictureFormat& format, const ImageDataList& streams, bool png,
                                    bool wantsYCbCr, uint32_t maximumPNGDepth);

    // An ICC profile describes the pixels of one colour space: a greyscale file keeps only a
    // grey profile. Returns the profile to embed.
    std::vector<uint8_t> ProfileForLayout(const std::vector<uint8_t>& iccProfile, const PixelLayout& layout);

    // Encodes size rows of pixels as JPEG with encoder (grey or colour as the pixels are), or
    // as PNG.
    void EncodeOutputRows(bool png, JPEGEncoder& encoder, const OutputPixels& pixels, ImageSize size,
                          const BitmapRowSource& rows, std::vector<uint8_t>& out);
}
