#include "heic/pixels/ColourConversion.hpp"

#include <algorithm>
#include <array>

namespace HEIC::ColourConversion
{
    namespace
    {
        // Why a table lookup reproduces the equations exactly:
        //
        // Every product in EvaluateRGB is a binary64 coefficient (53 significant bits) times an
        // integer of at most 8 bits, so it is exact in the 64-bit significand of long double, and
        // so is every sum: the values stay below 2^9 and the coefficients' last bits are no finer
        // than 2^-54, which needs at most 63 bits. Each channel is therefore exactly Y + c, where
        // c depends on the chroma samples only (on Cr for red, Cb for blue, both for green).
        //
        // For a value v >= 0, rounding halves away from zero is floor(v + 0.5), so for Y + c >= 0
        // the byte is Y + k with k = floor(c + 0.5). When Y + c < 0, Y + k <= 0, and when
        // Y + c > 255, Y + k >= 255: clamping Y + k to [0, 255] gives the equations' byte for
        // every Y. k is taken from the equations themselves at Y = 255, where every channel is
        // positive (the smallest, blue, is 255 - 1.772 * 128 > 28) and rounding is floor(v + 0.5).
        struct ChromaOffsets
        {
            std::array<int16_t, 256> red{};          // by Cr
            std::array<int16_t, 256> blue{};         // by Cb
            std::array<int16_t, 256 * 256> green{};  // by Cb * 256 + Cr
            // Y + k clamped to [0, 255], by Y + k + clampBias; Y + k lies in [-227, 480].
            std::array<uint8_t, 1024> clamped{};
        };

        constexpr int clampBias = 384;

        int16_t OffsetFromFullLuma(long double value)
        {
            return static_cast<int16_t>(static_cast<int>(std::roundl(value)) - 255);
        }

        ChromaOffsets BuildChromaOffsets()
        {
            ChromaOffsets offsets;
            for (int cb = 0; cb < 256; ++cb)
            {
                for (int cr = 0; cr < 256; ++cr)
                {
                    const ExtendedRGB value = EvaluateRGB(255, static_cast<uint8_t>(cb), static_cast<uint8_t>(cr));
                    offsets.green[static_cast<size_t>(cb * 256 + cr)] = OffsetFromFullLuma(value.green);
                    if (cb == 0)
                    {
                        offsets.red[static_cast<size_t>(cr)] = OffsetFromFullLuma(value.red);
                    }
                    if (cr == 0)
                    {
                        offsets.blue[static_cast<size_t>(cb)] = OffsetFromFullLuma(value.blue);
                    }
                }
            }
            for (int index = 0; index < static_cast<int>(offsets.clamped.size()); ++index)
            {
                offsets.clamped[static_cast<size_t>(index)] = static_cast<uint8_t>(std::clamp(index - clampBias, 0, 255));
            }
            return offsets;
        }

        // Built once, on first use, and never changed afterwards.
        const ChromaOffsets& GetChromaOffsets()
        {
            static const ChromaOffsets offsets = BuildChromaOffsets();
            return offsets;
        }

        struct Planes
        {
            const uint8_t* luma;
            const uint8_t* blue;
            const uint8_t* red;
            uint64_t chromaStride;
        };

        Planes LocatePlanes(const uint8_t* yuv, uint64_t width, uint64_t height)
        {
            const uint64_t pixels = width * height;
            return Planes{yuv, yuv + pixels, yuv + pixels + pixels / 4, width / 2};
        }

        struct ChromaOffset
        {
            int red;
            int green;
            int blue;
        };

        inline ChromaOffset OffsetsFor(const ChromaOffsets& offsets, uint8_t blue, uint8_t red)
        {
            return ChromaOffset{offsets.red[red] + clampBias,
                                offsets.green[static_cast<size_t>(blue) * 256 + red] + clampBias,
                                offsets.blue[blue] + clampBias};
        }

        inline void WritePixel(uint8_t* out, const uint8_t* clamped, int luma, const ChromaOffset& offset)
        {
            out[0] = clamped[luma + offset.red];
            out[1] = clamped[luma + offset.green];
            out[2] = clamped[luma + offset.blue];
        }

        // Up to two picture rows that share one chroma row (lower is null for a last odd row),
        // the first columns pixels of each, pixelStep bytes apart in the output (3 when
        // Contiguous, which lets the compiler lay the common case out for packed rows). Pixels
        // 2c and 2c + 1 of each row share chroma sample c; an odd last pixel takes sample
        // columns / 2, which for a whole odd-width row is the sample width / 2 that the plane
        // layout's index formula gives.
        template <bool Contiguous>
        void ConvertRowsToRGB(const uint8_t* upper, const uint8_t* lower, const uint8_t* blue, const uint8_t* red,
                              uint64_t columns, uint8_t* upperOut, uint8_t* lowerOut, int64_t pixelStep,
                              const ChromaOffsets& offsets)
        {
            const int64_t step = Contiguous ? 3 : pixelStep;
            const uint8_t* clamped = offsets.clamped.data();
            const uint64_t pairs = columns / 2;
            for (uint64_t c = 0; c < pairs; ++c)
            {
                const ChromaOffset offset = OffsetsFor(offsets, blue[c], red[c]);
                const int64_t left = static_cast<int64_t>(2 * c) * step;
                WritePixel(upperOut + left, clamped, upper[2 * c], offset);
                WritePixel(upperOut + left + step, clamped, upper[2 * c + 1], offset);
                if (lower != nullptr)
                {
                    WritePixel(lowerOut + left, clamped, lower[2 * c], offset);
                    WritePixel(lowerOut + left + step, clamped, lower[2 * c + 1], offset);
                }
            }
            if (columns % 2 != 0)
            {
                const ChromaOffset offset = OffsetsFor(offsets, blue[pairs], red[pairs]);
                const int64_t left = static_cast<int64_t>(2 * pairs) * step;
                WritePixel(upperOut + left, clamped, upper[2 * pairs], offset);
                if (lower != nullptr)
                {
                    WritePixel(lowerOut + left, clamped, lower[2 * pairs], offset);
                }
            }
        }

        // Pixels 2c and 2c + 1 share chroma sample c, so the samples are read once per pair.
        template <bool Contiguous>
        void ConvertRowToYCbCr(const uint8_t* luma, const uint8_t* blue, const uint8_t* red, uint64_t columns,
                               uint8_t* out, int64_t pixelStep)
        {
            const int64_t step = Contiguous ? 3 : pixelStep;
            const uint64_t pairs = columns / 2;
            for (uint64_t c = 0; c < pairs; ++c)
            {
                const uint8_t cb = blue[c];
                const uint8_t cr = red[c];
                uint8_t* left = out + static_cast<int64_t>(2 * c) * step;
                left[0] = luma[2 * c];
                left[1] = cb;
                left[2] = cr;
                uint8_t* right = left + step;
                right[0] = luma[2 * c + 1];
                right[1] = cb;
                right[2] = cr;
            }
            if (columns % 2 != 0)
            {
                uint8_t* last = out + static_cast<int64_t>(2 * pairs) * step;
                last[0] = luma[2 * pairs];
                last[1] = blue[pairs];
                last[2] = red[pairs];
            }
        }

        template <bool Contiguous>
        void ConvertToRGB(const uint8_t* yuv, uint64_t width, uint64_t height, const PixelWindow& window)
        {
            const ChromaOffsets& offsets = GetChromaOffsets();
            const Planes planes = LocatePlanes(yuv, width, height);
            for (uint64_t row = 0; row < window.rows; row += 2)
            {
                const uint64_t chromaRow = (row / 2) * planes.chromaStride;
                const bool pair = row + 1 < window.rows;
                uint8_t* out = window.pixels + static_cast<int64_t>(row) * window.rowStep;
                ConvertRowsToRGB<Contiguous>(planes.luma + row * width,
                                             pair ? planes.luma + (row + 1) * width : nullptr, planes.blue + chromaRow,
                                             planes.red + chromaRow, window.columns, out,
                                             pair ? out + window.rowStep : nullptr, window.pixelStep, offsets);
            }
        }

        template <bool Contiguous>
        void ConvertToYCbCr(const uint8_t* yuv, uint64_t width, uint64_t height, const PixelWindow& window)
        {
            const Planes planes = LocatePlanes(yuv, width, height);
            for (uint64_t row = 0; row < window.rows; ++row)
            {
                const uint64_t chromaRow = (row / 2) * planes.chromaStride;
                ConvertRowToYCbCr<Contiguous>(planes.luma + row * width, planes.blue + chromaRow,
                                              planes.red + chromaRow, window.columns,
                                              window.pixels + static_cast<int64_t>(row) * window.rowStep,
                                              window.pixelStep);
            }
        }

        PixelWindow WholePicture(uint8_t* pixels, uint64_t width, uint64_t height)
        {
            return PixelWindow{pixels, static_cast<int64_t>(width * 3), 3, width, height};
        }
    }

    void YUV420pToRGB(const uint8_t* yuv, uint64_t width, uint64_t height, uint8_t* rgb)
    {
        YUV420pToRGB(yuv, width, height, WholePicture(rgb, width, height));
    }

    void YUV420pToRGB(const uint8_t* yuv, uint64_t width, uint64_t height, const PixelWindow& window)
    {
        if (window.pixelStep == 3)
        {
            ConvertToRGB<true>(yuv, width, height, window);
        }
        else
        {
            ConvertToRGB<false>(yuv, width, height, window);
        }
    }

    void PlanarRowToRGB(const PlanarRow& row, uint64_t width, uint8_t* rgb)
    {
        ConvertRowsToRGB<true>(row.luma, nullptr, row.blue, row.red, width, rgb, nullptr, 3, GetChromaOffsets());
    }

    void YUV420pToYCbCr(const uint8_t* yuv, uint64_t width, uint64_t height, uint8_t* ycbcr)
    {
        YUV420pToYCbCr(yuv, width, height, WholePicture(ycbcr, width, height));
    }

    void YUV420pToYCbCr(const uint8_t* yuv, uint64_t width, uint64_t height, const PixelWindow& window)
    {
        if (window.pixelStep == 3)
        {
            ConvertToYCbCr<true>(yuv, width, height, window);
        }
        else
        {
            ConvertToYCbCr<false>(yuv, width, height, window);
        }
    }
}
