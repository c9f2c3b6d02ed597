/*
 * Chooses the pixel layout and tile conversion a decoded picture is written in. Also filters an
 * ICC profile so that a grey output carries only a grey profile.
 */
#include "heic/compose/OutputPixels.hpp"

#include <algorithm>

namespace HEIC
{
    OutputPixels ChooseOutputPixels(const PictureFormat& format, const std::vector<CodedStream>& streams,
                                    unsigned int maximumBitDepth, bool wantsYCbCr, bool limitedRangeToo)
    {
        OutputPixels pixels;
        // The decoder's 4:2:0 shortcut needs every tile to have an even width and height; one odd
        // tile sends the whole picture to the general conversion.
        const bool evenTiles = std::all_of(streams.begin(), streams.end(), [](const CodedStream& stream)
                                           { return stream.size.width % 2 == 0 && stream.size.height % 2 == 0; });
        // A copy marked full range lets the 8-bit 4:2:0 BT.601 test ignore the range, so a
        // limited-range picture takes the shortcut only through limitedYCbCr.
        PictureFormat fullRange = format;
        fullRange.fullRange = true;
        // The decoder's own 8-bit 4:2:0 planes hold the samples as they are, whatever their range.
        const bool limitedYCbCr = wantsYCbCr && limitedRangeToo && !format.fullRange &&
                                  fullRange.IsEightBitFullRange420BT601();
        if ((format.IsEightBitFullRange420BT601() || limitedYCbCr) && evenTiles)
        {
            pixels.layout.colour = wantsYCbCr ? ColourModel::YCbCr : ColourModel::RGB;
            pixels.layout.limitedRange = limitedYCbCr;
            pixels.conversion =
                TileConversion(wantsYCbCr ? BitmapImage::PixelFormat::YCbCr : BitmapImage::PixelFormat::RGB);
            return pixels;
        }
        pixels.layout.colour = format.chroma == ChromaFormat::Monochrome ? ColourModel::Grey : ColourModel::RGB;
        // 16 bits only when both conditions hold: a 10-bit source with maximumBitDepth 16 gets 16,
        // with maximumBitDepth 8 it gets 8, and an 8-bit source always gets 8.
        pixels.layout.bitDepth = format.bitDepth > 8 && maximumBitDepth >= 16 ? 16 : 8;
        pixels.conversion = TileConversion(format, pixels.layout);
        return pixels;
    }

    std::vector<uint8_t> ProfileForLayout(const std::vector<uint8_t>& iccProfile, const PixelLayout& layout)
    {
        if (layout.colour != ColourModel::Grey)
        {
            return iccProfile;
        }
        // The data colour space signature sits at bytes 16 to 19 of the profile header.
        const bool grey = iccProfile.size() >= 20 && std::equal(iccProfile.begin() + 16, iccProfile.begin() + 20,
                                                                 std::begin("GRAY"));
        // A profile for another colour space, such as an "RGB " one, on a grey layout gives an
        // empty vector, so no profile is embedded with the grey pixels.
        return grey ? iccProfile : std::vector<uint8_t>();
    }
}
