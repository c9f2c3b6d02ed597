/*
 * Fills an allocated lossy WebP 4:2:0 YUV picture from decoded samples in one of two ways: from
 * planar rows whose chroma is already subsampled, or from interleaved Y, Cb, Cr (and alpha) rows
 * whose chroma is averaged here over 2x2 blocks. Both first allocate the picture's planes, then
 * build range tables from the layout. These tables either copy samples unchanged or map each byte
 * through a 256-entry lookup into limited range. Rows are asked for in ascending order, once per
 * picture row.
 */
#include "heic/encoders/WebPYUVPicture.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace HEIC
{
    namespace
    {
        // The limited-range value of each 8-bit sample, luma and chroma; the identity for
        // samples that are limited range already.
        struct RangeTables
        {
            std::array<uint8_t, 256> luma{};
            std::array<uint8_t, 256> chroma{};
            bool identity = true;

            // identity is set in the initializer before the loop reads it, so limited-range input
            // fills both tables with the value itself.
            explicit RangeTables(const PixelLayout& layout) : identity(layout.limitedRange)
            {
                for (int value = 0; value < 256; ++value)
                {
                    luma[value] = identity ? static_cast<uint8_t>(value) : LimitedLuma(value);
                    chroma[value] = identity ? static_cast<uint8_t>(value) : LimitedChroma(value);
                }
            }

            // No sample lands halfway between two values (255 is odd), so rounding needs no tie rule.
            static uint8_t LimitedLuma(double value) { return static_cast<uint8_t>(std::lround(16 + value * 219 / 255)); }
            // For example, 0 maps to 128 - 112.44, which rounds to 16, and 255 maps to 128 +
            // 111.56, which rounds to 240; luma 255 gives 16 + 219 = 235.
            static uint8_t LimitedChroma(double value)
            {
                return static_cast<uint8_t>(std::lround(128 + (value - 128) * 224 / 255));
            }

            // A byte always indexes inside the table; on the identity path in and out must not
            // overlap, since memcpy copies count bytes.
            void Map(const std::array<uint8_t, 256>& table, const uint8_t* in, uint64_t count, uint8_t* out) const
            {
                if (identity)
                {
                    std::memcpy(out, in, count);
                    return;
                }
                for (uint64_t index = 0; index < count; ++index)
                {
                    out[index] = table[in[index]];
                }
            }
        };

        bool Allocate(WebPPicture& picture, bool alpha)
        {
            // Clearing use_argb selects YUV planes; the colorspace decides whether
            // WebPPictureAlloc also makes an alpha plane.
            picture.use_argb = 0;
            picture.colorspace = alpha ? WEBP_YUV420A : WEBP_YUV420;
            return WebPPictureAlloc(&picture) != 0;
        }
    }

    bool FillYUVFromPlanes(WebPPicture& picture, const PixelLayout& layout, const PlanarRowSource& rows)
    {
        if (!Allocate(picture, false))
        {
            return false;
        }
        const RangeTables range(layout);
        const auto width = static_cast<uint64_t>(picture.width);
        // Rounds up so that an odd width keeps its last column, e.g. width 5 gives 3 chroma
        // columns.
        const uint64_t chromaWidth = (width + 1) / 2;
        for (int y = 0; y < picture.height; ++y)
        {
            const PlanarRow row = rows(static_cast<uint64_t>(y));
            range.Map(range.luma, row.luma, width, picture.y + static_cast<std::ptrdiff_t>(y) * picture.y_stride);
            // Chroma is read only from even rows, whose blue and red planes supply chroma row y /
            // 2; odd rows contribute luma alone.
            if (y % 2 == 0)
            {
                const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y / 2) * picture.uv_stride;
                range.Map(range.chroma, row.blue, chromaWidth, picture.u + offset);
                range.Map(range.chroma, row.red, chromaWidth, picture.v + offset);
            }
        }
        return true;
    }

    bool FillYUVFromRows(WebPPicture& picture, const PixelLayout& layout, const BitmapRowSource& rows)
    {
        if (!Allocate(picture, layout.alpha))
        {
            return false;
        }
        const RangeTables range(layout);
        const auto width = static_cast<uint64_t>(picture.width);
        const auto height = static_cast<uint64_t>(picture.height);
        const uint64_t chromaWidth = (width + 1) / 2;
        const uint32_t channels = layout.alpha ? 4 : 3;
        // Sums of each block's Cb and Cr samples over the block's rows read so far.
        std::vector<uint32_t> sums(2 * chromaWidth);
        std::vector<uint8_t> luma(width);
        for (uint64_t y = 0; y < height; ++y)
        {
            const uint8_t* pixel = rows(y);
            uint8_t* alpha = layout.alpha ? picture.a + static_cast<std::ptrdiff_t>(y) * picture.a_stride : nullptr;
            for (uint64_t x = 0; x < width; ++x, pixel += channels)
            {
                luma[x] = pixel[0];
                // Columns x and x + 1 share block x / 2, with Cb at the even index and Cr at the
                // odd one.
                sums[2 * (x / 2)] += pixel[1];
                sums[2 * (x / 2) + 1] += pixel[2];
                if (alpha != nullptr)
                {
                    alpha[x] = pixel[3];
                }
            }
            range.Map(range.luma, luma.data(), width, picture.y + static_cast<std::ptrdiff_t>(y) * picture.y_stride);
            // An even row that is not the last waits for its partner, while the last row of an odd
            // height emits a one-row block.
            if (y % 2 == 0 && y + 1 < height)
            {
                continue;
            }
            const uint64_t blockRows = y % 2 == 0 ? 1 : 2;
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(y / 2) * picture.uv_stride;
            for (uint64_t column = 0; column < chromaWidth; ++column)
            {
                // With width 5, column 2 covers only x = 4, so a two-row block averages 2 samples
                // instead of 4.
                const uint64_t count = blockRows * (2 * column + 1 < width ? 2 : 1);
                for (uint64_t plane = 0; plane < 2; ++plane)
                {
                    uint32_t& sum = sums[2 * column + plane];
                    // Adding count / 2 rounds to nearest, e.g. a sum of 3 over 2 samples gives 2.
                    // Averaging happens before the range mapping.
                    const auto average = static_cast<uint8_t>((sum + count / 2) / count);
                    (plane == 0 ? picture.u : picture.v)[offset + static_cast<std::ptrdiff_t>(column)] =
                        range.chroma[average];
                    // Clearing the sum lets the next block row start from zero.
                    sum = 0;
                }
            }
        }
        return true;
    }
}
