#include "heic/pixels/SampleConversion.hpp"

#include <algorithm>
#include "heic/Errors.hpp"
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace HEIC::SampleConversion
{
    namespace
    {
        static_assert(std::endian::native == std::endian::little, "decoded 16-bit samples are read as stored");

        // Why the tables give the equations' values:
        //
        // Each channel of EvaluatePixel is the extended-precision sum of a luma term, which
        // depends on Y alone, and one or two chroma terms, each depending on one chroma sample.
        // The tables hold those terms exactly as the equations compute them, rounded to fixed
        // point with 32 fractional bits, so the fixed-point sum lies within 1.5 * 2^-32 of the
        // sum of the extended terms, and the equations' own rounding of that sum adds less than
        // 2^-45 (values stay below 2^17). Rounding halves away from zero is floor(v + 0.5) for
        // v >= 0, and clamping after it gives the clamped-then-rounded value for every v, so the
        // fixed-point result is the equations' byte whenever v + 0.5 lies farther than the
        // margin below from a whole number. The rare sums that do not are computed by the
        // equations themselves.
        constexpr int fractionBits = 32;
        constexpr uint32_t tieMargin = 64;

        int64_t ToFixed(long double value)
        {
            return static_cast<int64_t>(std::llroundl(std::ldexp(value, fractionBits)));
        }

        // Sample index of a plane of one- or two-byte samples.
        template <typename Sample>
        inline uint32_t ReadSample(const uint8_t* samples, uint64_t index)
        {
            Sample value;
            std::memcpy(&value, samples + index * sizeof(Sample), sizeof(Sample));
            return value;
        }

        template <int OutputBytes>
        inline void WriteValue(uint8_t* out, uint32_t value)
        {
            if constexpr (OutputBytes == 1)
            {
                out[0] = static_cast<uint8_t>(value);
            }
            else
            {
                out[0] = static_cast<uint8_t>(value >> 8);
                out[1] = static_cast<uint8_t>(value);
            }
        }
    }

    struct SampleConverter::Tables
    {
        Coefficients coefficients{};
        Scaling scaling{};
        uint32_t mask = 0;
        int64_t maximum = 0;
        std::vector<int64_t> luma;
        std::vector<int64_t> red;            // by Cr
        std::vector<int64_t> greenFromBlue;  // by Cb, already negated
        std::vector<int64_t> greenFromRed;   // by Cr, already negated
        std::vector<int64_t> blue;           // by Cb
        std::vector<uint16_t> grey;          // by Y, final values

        // floor(v + 0.5) clamped to [0, maximum] from the fixed-point v, or the equations' value
        // through exact when v + 0.5 is too close to a whole number to tell.
        template <typename Exact>
        inline uint32_t Round(int64_t fixedValue, Exact exact) const
        {
            const int64_t shifted = fixedValue + (int64_t{1} << (fractionBits - 1));
            const auto fraction = static_cast<uint32_t>(shifted);
            if (static_cast<uint32_t>(fraction + tieMargin) < 2 * tieMargin) [[unlikely]]
            {
                return exact();
            }
            return static_cast<uint32_t>(std::clamp<int64_t>(shifted >> fractionBits, 0, maximum));
        }
    };

    SampleConverter::SampleConverter(const PictureFormat& pictureFormat, const PixelLayout& pixelLayout)
        : format(pictureFormat), layout(pixelLayout), tables(std::make_unique<Tables>())
    {
        if (format.bitDepth < 8 || format.bitDepth > 16 ||
            (layout.colour != ColourModel::Grey && format.chroma == ChromaFormat::Monochrome) ||
            layout.colour == ColourModel::YCbCr || layout.alpha || (layout.bitDepth != 8 && layout.bitDepth != 16))
        {
            throw Error(Errors::UnsupportedPixelConversion);
        }
        Tables& t = *tables;
        t.coefficients = CoefficientsOf(format.matrix);
        t.scaling = ScalingOf(format, layout.bitDepth);
        t.maximum = static_cast<int64_t>(t.scaling.maximum);
        const uint32_t count = 1U << format.bitDepth;
        t.mask = count - 1;
        if (layout.colour == ColourModel::Grey)
        {
            t.grey.resize(count);
            for (uint32_t y = 0; y < count; ++y)
            {
                t.grey[y] = static_cast<uint16_t>(ToSample(EvaluateGrey(t.scaling, y), t.scaling.maximum));
            }
            return;
        }
        t.luma.resize(count);
        t.red.resize(count);
        t.greenFromBlue.resize(count);
        t.greenFromRed.resize(count);
        t.blue.resize(count);
        const Scaling& s = t.scaling;
        const Coefficients& k = t.coefficients;
        for (uint32_t v = 0; v < count; ++v)
        {
            const long double difference = static_cast<long double>(v) - s.chromaOffset;
            t.luma[v] = ToFixed((static_cast<long double>(v) - s.lumaOffset) * s.lumaScale);
            t.red[v] = ToFixed((static_cast<long double>(k.red) * difference) * s.chromaScale);
            t.greenFromBlue[v] = -ToFixed((static_cast<long double>(k.greenFromBlue) * difference) * s.chromaScale);
            t.greenFromRed[v] = -ToFixed((static_cast<long double>(k.greenFromRed) * difference) * s.chromaScale);
            t.blue[v] = ToFixed((static_cast<long double>(k.blue) * difference) * s.chromaScale);
        }
    }

    SampleConverter::~SampleConverter() = default;

    SampleConverter::Pixel SampleConverter::ConvertOne(const PictureFormat& format, uint32_t outputDepth, uint32_t y,
                                                       uint32_t cb, uint32_t cr)
    {
        const Scaling s = ScalingOf(format, outputDepth);
        Pixel pixel;
        if (format.chroma == ChromaFormat::Monochrome)
        {
            pixel.values[0] = ToSample(EvaluateGrey(s, y), s.maximum);
            return pixel;
        }
        const ExtendedPixel value = EvaluatePixel(CoefficientsOf(format.matrix), s, y, cb, cr);
        pixel.values[0] = ToSample(value.red, s.maximum);
        pixel.values[1] = ToSample(value.green, s.maximum);
        pixel.values[2] = ToSample(value.blue, s.maximum);
        return pixel;
    }

    namespace
    {
        template <typename Sample, int OutputBytes>
        void ConvertGreyRow(const uint8_t* luma, uint64_t columns, uint8_t* out,
                            int64_t pixelStep, const std::vector<uint16_t>& grey, uint32_t mask)
        {
            for (uint64_t x = 0; x < columns; ++x)
            {
                WriteValue<OutputBytes>(out + static_cast<int64_t>(x) * pixelStep, grey[ReadSample<Sample>(luma, x) & mask]);
            }
        }
    }

    void SampleConverter::Convert(const uint8_t* planes, uint64_t width, uint64_t height,
                                  const ColourConversion::PixelWindow& window) const
    {
        const uint64_t sampleBytes = format.BytesPerSample();
        const uint64_t chromaWidth = format.ChromaWidth(width);
        const uint64_t chromaHeight = format.ChromaHeight(height);
        DecodedPlanesView view;
        view.size = ImageSize{width, height};
        view.planes[0] = planes;
        view.planes[1] = planes + width * height * sampleBytes;
        view.planes[2] = view.planes[1] + chromaWidth * chromaHeight * sampleBytes;
        view.strides[0] = width * sampleBytes;
        view.strides[1] = view.strides[2] = chromaWidth * sampleBytes;
        Convert(view, window);
    }

    void SampleConverter::Convert(const DecodedPlanesView& view, const ColourConversion::PixelWindow& window) const
    {
        const Tables& t = *tables;
        const uint64_t sampleBytes = format.BytesPerSample();
        const uint8_t* lumaPlane = view.planes[0];
        const uint8_t* bluePlane = view.planes[1];
        const uint8_t* redPlane = view.planes[2];
        const unsigned columnShift = format.chroma == ChromaFormat::YUV444 ? 0 : 1;
        const unsigned rowShift = format.chroma == ChromaFormat::YUV420 ? 1 : 0;

        const auto convertRows = [&]<typename Sample, int OutputBytes>()
        {
            const int64_t step = window.pixelStep;
            for (uint64_t row = 0; row < window.rows; ++row)
            {
                uint8_t* out = window.pixels + static_cast<int64_t>(row) * window.rowStep;
                const uint8_t* luma = lumaPlane + row * view.strides[0];
                if (layout.colour == ColourModel::Grey)
                {
                    ConvertGreyRow<Sample, OutputBytes>(luma, window.columns, out, step, t.grey, t.mask);
                    continue;
                }
                const uint64_t chromaRow = row >> rowShift;
                const uint8_t* blue = bluePlane + chromaRow * view.strides[1];
                const uint8_t* red = redPlane + chromaRow * view.strides[2];
                // Pixels that share a chroma sample (two with halved columns) take its terms once.
                const uint64_t span = uint64_t{1} << columnShift;
                for (uint64_t c = 0; c * span < window.columns; ++c)
                {
                    const uint32_t cb = ReadSample<Sample>(blue, c) & t.mask;
                    const uint32_t cr = ReadSample<Sample>(red, c) & t.mask;
                    const int64_t redTerm = t.red[cr];
                    const int64_t greenTerm = t.greenFromBlue[cb] + t.greenFromRed[cr];
                    const int64_t blueTerm = t.blue[cb];
                    const uint64_t end = std::min(window.columns, (c + 1) * span);
                    for (uint64_t x = c * span; x < end; ++x)
                    {
                        const uint32_t y = ReadSample<Sample>(luma, x) & t.mask;
                        const int64_t lumaTerm = t.luma[y];
                        const auto exact = [&](int channel)
                        { return ConvertOne(format, layout.bitDepth, y, cb, cr).values[channel]; };
                        uint8_t* pixel = out + static_cast<int64_t>(x) * step;
                        WriteValue<OutputBytes>(pixel, t.Round(lumaTerm + redTerm, [&] { return exact(0); }));
                        WriteValue<OutputBytes>(pixel + OutputBytes,
                                                t.Round(lumaTerm + greenTerm, [&] { return exact(1); }));
                        WriteValue<OutputBytes>(pixel + 2 * OutputBytes,
                                                t.Round(lumaTerm + blueTerm, [&] { return exact(2); }));
                    }
                }
            }
        };

        const bool wideSamples = sampleBytes == 2;
        const bool wideOutput = layout.bitDepth == 16;
        if (!wideSamples && !wideOutput)
        {
            convertRows.template operator()<uint8_t, 1>();
        }
        else if (!wideSamples)
        {
            convertRows.template operator()<uint8_t, 2>();
        }
        else if (!wideOutput)
        {
            convertRows.template operator()<uint16_t, 1>();
        }
        else
        {
            convertRows.template operator()<uint16_t, 2>();
        }
    }
}
