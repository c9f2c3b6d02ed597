#include "heic/compose/OutputPixels.hpp"

#include <algorithm>

namespace HEIC
{
    OutputPixels ChooseOutputPixels(const PictureFormat& format, const std::vector<CodedStream>& streams,
                                    unsigned int maximumBitDepth, bool wantsYCbCr)
    {
        OutputPixels pixels;
        const bool evenTiles = std::all_of(streams.begin(), streams.end(), [](const CodedStream& stream)
                                           { return stream.size.width % 2 == 0 && stream.size.height % 2 == 0; });
        if (format.IsEightBitFullRange420BT601() && evenTiles)
        {
            pixels.layout.colour = wantsYCbCr ? ColourModel::YCbCr : ColourModel::RGB;
            pixels.conversion =
                TileConversion(wantsYCbCr ? BitmapImage::PixelFormat::YCbCr : BitmapImage::PixelFormat::RGB);
            return pixels;
        }
        pixels.layout.colour = format.chroma == ChromaFormat::Monochrome ? ColourModel::Grey : ColourModel::RGB;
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
        return grey ? iccProfile : std::vector<uint8_t>();
    }
}
