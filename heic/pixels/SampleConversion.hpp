#pragma once

#include "heic/codecs/PictureFormat.hpp"
#include "heic/pixels/ColourConversion.hpp"
#include "heic/pixels/PixelLayout.hpp"

#include <cmath>
#include <cstdint>
#include <memory>

// Conversion of decoded pictures of any format (PictureFormat) into pixels of a PixelLayout:
// grey from luma alone (monochrome pictures, or any picture asked for grey), R, G, B otherwise,
// at 8 or 16 bits. The defining equations are written out below in extended precision;
// SampleConverter gives the same values, only faster.
namespace HEIC::SampleConversion
{
    // The coefficients of a matrix's equations, R = Y + red * Cr, G = Y - greenFromBlue * Cb -
    // greenFromRed * Cr, B = Y + blue * Cb, each taken as its nearest binary64 value. BT.601 keeps
    // the three-decimal values the 8-bit full-range conversion has always used.
    struct Coefficients
    {
        double red;
        double greenFromBlue;
        double greenFromRed;
        double blue;
    };

    inline Coefficients CoefficientsOf(ColourMatrix matrix)
    {
        switch (matrix)
        {
            case ColourMatrix::BT709: // Kr 0.2126, Kb 0.0722
                return Coefficients{1.5748, 0.187324, 0.468124, 1.8556};
            case ColourMatrix::BT2020: // Kr 0.2627, Kb 0.0593
                return Coefficients{1.4746, 0.164553, 0.571353, 1.8814};
            case ColourMatrix::BT601:
                break;
        }
        return Coefficients{1.402, 0.344, 0.714, 1.772};
    }

    // How samples of the coded range become output values: (sample - offset) * scale. Full
    // range spans 0 to 2^depth - 1 with chroma centred on 2^(depth - 1); video range spans 16 to
    // 235 (luma) and 16 to 240 (chroma) times 2^(depth - 8). Output values span 0 to maximum.
    struct Scaling
    {
        long double lumaOffset;
        long double chromaOffset;
        long double lumaScale;
        long double chromaScale;
        long double maximum;
    };

    inline Scaling ScalingOf(const PictureFormat& format, uint32_t outputDepth)
    {
        const long double maximum = std::ldexp(1.0L, static_cast<int>(outputDepth)) - 1;
        const long double step = std::ldexp(1.0L, static_cast<int>(format.bitDepth) - 8);
        const long double chromaOffset = 128 * step;
        if (format.fullRange)
        {
            const long double scale = maximum / (std::ldexp(1.0L, static_cast<int>(format.bitDepth)) - 1);
            return Scaling{0, chromaOffset, scale, scale, maximum};
        }
        return Scaling{16 * step, chromaOffset, maximum / (219 * step), maximum / (224 * step), maximum};
    }

    struct ExtendedPixel
    {
        long double red;
        long double green;
        long double blue;
    };

    // The defining equations. For 8-bit BT.601 full range into 8 bits both scales are exactly 1
    // and the offsets 0 and 128, so these are ColourConversion::EvaluateRGB's, operation for
    // operation.
    inline ExtendedPixel EvaluatePixel(const Coefficients& k, const Scaling& s, uint32_t y, uint32_t cb, uint32_t cr)
    {
        const long double luma = (static_cast<long double>(y) - s.lumaOffset) * s.lumaScale;
        const long double blueDifference = static_cast<long double>(cb) - s.chromaOffset;
        const long double redDifference = static_cast<long double>(cr) - s.chromaOffset;
        return ExtendedPixel{
            luma + (static_cast<long double>(k.red) * redDifference) * s.chromaScale,
            (luma - (static_cast<long double>(k.greenFromBlue) * blueDifference) * s.chromaScale) -
                (static_cast<long double>(k.greenFromRed) * redDifference) * s.chromaScale,
            luma + (static_cast<long double>(k.blue) * blueDifference) * s.chromaScale,
        };
    }

    inline long double EvaluateGrey(const Scaling& s, uint32_t y)
    {
        return (static_cast<long double>(y) - s.lumaOffset) * s.lumaScale;
    }

    // Clamps to [0, maximum], then rounds halves away from zero.
    inline uint32_t ToSample(long double value, long double maximum)
    {
        if (value > maximum)
        {
            return static_cast<uint32_t>(maximum);
        }
        if (value < 0)
        {
            return 0;
        }
        return static_cast<uint32_t>(std::roundl(value));
    }

    // Converts decoded pictures of one format into one layout. Building one computes its tables
    // (up to a few megabytes for 16-bit pictures); converting is then thread-safe.
    class SampleConverter
    {
    public:
      // layout.colour must be grey for a monochrome format, grey (the luma alone) or RGB
      // otherwise, without alpha.
      SampleConverter(const PictureFormat& format, const PixelLayout& layout);
      ~SampleConverter();

      SampleConverter(const SampleConverter&) = delete;
      SampleConverter& operator=(const SampleConverter&) = delete;

      // Writes the pixels of the decoded picture planes (PictureFormat's layout, width x
      // height) that window covers; window's steps count bytes. Chroma samples are repeated
      // over the pixels that share them. The caller checks the planes' size.
      void Convert(const uint8_t* planes, uint64_t width, uint64_t height,
                   const ColourConversion::PixelWindow& window) const;

      // The same for planes that lie apart, with rows of any stride (a decoder's own frame).
      void Convert(const DecodedPlanesView& view, const ColourConversion::PixelWindow& window) const;

      // One pixel by the defining equations (R, G, B, or grey in the first value).
      struct Pixel
      {
          uint32_t values[3] = {};
      };
        static Pixel ConvertOne(const PictureFormat& format, uint32_t outputDepth, uint32_t y, uint32_t cb,
                                uint32_t cr);

    private:
        struct Tables;
        PictureFormat format;
        PixelLayout layout;
        std::unique_ptr<Tables> tables;
    };
}
