#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/compose/TileAssembly.hpp"
#include "heic/pixels/PixelLayout.hpp"

#include <cstdint>
#include <vector>

namespace HEIC
{
    // The pixels a picture becomes on its way to an output file, and how the encoder takes them.
    struct OutputPixels
    {
        // How the decoded tiles are converted.
        TileConversion conversion{BitmapImage::PixelFormat::RGB};
        // The converted pixels: Y, Cb, Cr triples only for 8-bit 4:2:0 BT.601 pictures whose
        // encoder takes the samples as decoded.
        PixelLayout layout;
    };

    // The 8-bit 4:2:0 BT.601 full-range picture of even-sized tiles keeps its own conversions,
    // to YCbCr when wantsYCbCr, to RGB otherwise; with limitedRangeToo the same picture of
    // limited range converts to YCbCr too, its layout marked limitedRange. Every other picture
    // converts to grey (monochrome) or RGB pixels, 16-bit when the source is deeper than 8 bits
    // and maximumBitDepth (the format's and the options' smaller) allows 16, 8-bit otherwise.
    OutputPixels ChooseOutputPixels(const PictureFormat& format, const std::vector<CodedStream>& streams,
                                    unsigned int maximumBitDepth, bool wantsYCbCr, bool limitedRangeToo = false);

    // An ICC profile describes the pixels of one colour space: a greyscale file keeps only a
    // grey profile. Returns the profile to embed.
    std::vector<uint8_t> ProfileForLayout(const std::vector<uint8_t>& iccProfile, const PixelLayout& layout);
}
