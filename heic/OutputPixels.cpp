#include "heic/OutputPixels.hpp"

#include "heic/PNGEncoder.hpp"

#include <algorithm>

namespace HEIC
{
    OutputPixels ChooseOutputPixels(const PictureFormat& format, const ImageDataList& streams, bool png,
                                    bool wantsYCbCr, uint32_t maximumPNGDepth)
    {
        OutputPixels pixels;
        const bool evenTiles = std::all_of(streams.begin(), streams.end(), [](const ImageData& stream)
                                           { return stream.first.width % 2 == 0 && stream.first.height % 2 == 0; });
        if (format.IsEightBitFullRange420BT601() && evenTiles)
        {
            pixels.ycbcr = !png && wantsYCbCr;
            pixels.conversion =
                TileConversion(pixels.ycbcr ? BitmapImage::PixelFormat::YCbCr : BitmapImage::PixelFormat::RGB);
            return pixels;
        }
        pixels.layout.channels = format.chroma == ChromaFormat::Monochrome ? 1 : 3;
        pixels.layout.bitDepth = png && format.bitDepth > 8 && maximumPNGDepth >= 16 ? 16 : 8;
        pixels.conversion = TileConversion(format, pixels.layout);
        return pixels;
    }

    std::vector<uint8_t> ProfileForLayout(const std::vector<uint8_t>& iccProfile, const PixelLayout& layout)
    {
        if (layout.channels == 3)
        {
            return iccProfile;
        }
        // The data colour space signature sits at bytes 16 to 19 of the profile header.
        const bool grey = iccProfile.size() >= 20 && std::equal(iccProfile.begin() + 16, iccProfile.begin() + 20,
                                                                 std::begin("GRAY"));
        return grey ? iccProfile : std::vector<uint8_t>();
    }

    void EncodeOutputRows(bool png, JPEGEncoder& encoder, const OutputPixels& pixels, ImageSize size,
                          const BitmapRowSource& rows, std::vector<uint8_t>& out)
    {
        if (png)
        {
            PNGEncoder().EncodeRows(size, pixels.layout, rows, out);
        }
        else if (pixels.layout.channels == 1)
        {
            encoder.EncodeGreyRows(size, rows, out);
        }
        else
        {
            encoder.EncodeRows(size, pixels.ycbcr ? 1 : 0, rows, out);
        }
    }
}
