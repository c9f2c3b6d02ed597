/*
 * Checks ShrunkSize and the two streaming downscalers: Downscaler for interleaved pixels, and
 * PlanarDownscaler for a luma plane with half-size blue and red planes. Each downscaler pulls
 * source rows through a callback and hands out target rows from Row(y). Every output sample is
 * compared with LiteralAreaAverage, an extended-precision reference that weights each source pixel
 * by its overlap with the target pixel, allowing a difference of one. The tests also check that
 * source rows are asked for once each, in order, that enlarging sizes are refused, and that an
 * exception from the callback reaches the caller of Row.
 */
#include "heic/pixels/Downscale.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    TEST(ShrunkSize, KeepsTheShapeAndNeverEnlarges)
    {
        // Each case scales so the longer side fits longestSide and rounds the other side up: 3024
        // * 1000 / 4032 is exactly 750, while 960 * 1000 / 1440 gives 667.
        const struct
        {
            ImageSize size;
            uint64_t longestSide;
            ImageSize expected;
        } cases[] = {
            {{4032, 3024}, 1000, {1000, 750}},
            {{3024, 4032}, 1000, {750, 1000}},
            {{4032, 3024}, 2048, {2048, 1536}},
            {{1440, 960}, 1000, {1000, 667}}, // 666.67 rounds up
            {{1000, 999}, 10, {10, 10}},      // 9.99 rounds up
            {{100, 1}, 10, {10, 1}},          // never thinner than a pixel
            {{640, 480}, 640, {640, 480}},    // fits already
            {{640, 480}, 4096, {640, 480}},   // never enlarged
            {{640, 480}, 0, {640, 480}},      // no maximum
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.size.ToString() + " within " + std::to_string(c.longestSide));
            EXPECT_EQ(HEIC::ShrunkSize(c.size, c.longestSide), c.expected);
        }
    }

    // One channel of an interleaved picture shrunk as area averaging defines it, in extended
    // precision, from the overlap of each target pixel with each source pixel.
    std::vector<uint8_t> LiteralAreaAverage(const std::vector<uint8_t>& samples, ImageSize size, uint32_t channels,
                                            ImageSize target)
    {
        std::vector<uint8_t> out(target.width * target.height * channels);
        // scaleX is source pixels per target pixel, so target pixel tx spans [tx * scaleX, (tx +
        // 1) * scaleX) in source coordinates.
        const long double scaleX = static_cast<long double>(size.width) / static_cast<long double>(target.width);
        const long double scaleY = static_cast<long double>(size.height) / static_cast<long double>(target.height);
        for (uint64_t ty = 0; ty < target.height; ++ty)
        {
            for (uint64_t tx = 0; tx < target.width; ++tx)
            {
                const long double left = tx * scaleX, right = (tx + 1) * scaleX;
                const long double top = ty * scaleY, bottom = (ty + 1) * scaleY;
                for (uint32_t channel = 0; channel < channels; ++channel)
                {
                    long double sum = 0;
                    // The y < size.height bound stops the last target row from reading past the
                    // source when bottom comes out slightly above the height.
                    for (auto y = static_cast<uint64_t>(top); static_cast<long double>(y) < bottom && y < size.height; ++y)
                    {
                        const long double height = std::min<long double>(bottom, y + 1) - std::max<long double>(top, y);
                        for (auto x = static_cast<uint64_t>(left); static_cast<long double>(x) < right && x < size.width;
                             ++x)
                        {
                            // For 37 to 10 columns scaleX is 3.7, and target column 1 spans 3.7 to
                            // 7.4: source column 3 weighs 0.3, columns 4 to 6 weigh 1 each, and
                            // column 7 weighs 0.4, 3.7 in all.
                            const long double width =
                                std::min<long double>(right, x + 1) - std::max<long double>(left, x);
                            sum += width * height * samples[(y * size.width + x) * channels + channel];
                        }
                    }
                    // Dividing by scaleX * scaleY, the area of one target pixel in source pixels,
                    // turns the weighted sum into an average; lroundl rounds halves away from
                    // zero.
                    out[(ty * target.width + tx) * channels + channel] =
                        static_cast<uint8_t>(std::lroundl(sum / (scaleX * scaleY)));
                }
            }
        }
        return out;
    }

    int LargestDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        // A size mismatch is reported, and the comparison then covers only the shorter length.
        EXPECT_EQ(a.size(), b.size());
        int largest = 0;
        for (std::size_t index = 0; index < std::min(a.size(), b.size()); ++index)
        {
            largest = std::max(largest, std::abs(static_cast<int>(a[index]) - static_cast<int>(b[index])));
        }
        return largest;
    }

    struct ShrinkCase
    {
        ImageSize source;
        ImageSize target;
    };

    // Shapes that cut source pixels at every target edge, shrink by much and by little, and
    // leave one side as it is; tall ones need the window of target rows to move. (Pictures of a
    // few pixels are left out: there the library's filter reaches past the edges and strays
    // from the exact average.)
    const ShrinkCase shrinkCases[] = {
        {{37, 23}, {10, 7}}, {{1001, 50}, {1000, 40}}, {{50, 45}, {5, 4}}, {{64, 300}, {64, 299}},
        {{90, 400}, {9, 130}}, {{16, 16}, {16, 16}},
    };

    TEST(Downscaler, AveragesTheAreaEachTargetPixelCovers)
    {
        for (const ShrinkCase& c : shrinkCases)
        {
            SCOPED_TRACE(c.source.ToString() + " to " + c.target.ToString());
            const std::vector<uint8_t> picture =
                HEICTest::NaturalPicture(static_cast<uint32_t>(c.source.width), static_cast<uint32_t>(c.source.height));
            std::vector<uint64_t> asked;
            // The callback returns a whole source row of three bytes per pixel and records which
            // rows were asked for.
            HEIC::Downscaler downscaler(c.source, c.target,
                                        [&](uint64_t row)
                                        {
                                            asked.push_back(row);
                                            return picture.data() + row * c.source.width * 3;
                                        });
            std::vector<uint8_t> shrunk;
            for (uint64_t y = 0; y < c.target.height; ++y)
            {
                // Each call yields one target row of c.target.width * 3 bytes, copied out before
                // the next call.
                const uint8_t* row = downscaler.Row(y);
                shrunk.insert(shrunk.end(), row, row + c.target.width * 3);
            }
            // The downscaler may differ by at most one per sample from the long double reference.
            EXPECT_LE(LargestDifference(shrunk, LiteralAreaAverage(picture, c.source, 3, c.target)), 1);
            // Every source row once, in order.
            ASSERT_EQ(asked.size(), c.source.height);
            for (uint64_t row = 0; row < asked.size(); ++row)
            {
                EXPECT_EQ(asked[row], row);
            }
        }
    }

    TEST(PlanarDownscaler, AveragesEachPlaneOnItsOwn)
    {
        for (const ShrinkCase& c : shrinkCases)
        {
            SCOPED_TRACE(c.source.ToString() + " to " + c.target.ToString());
            // Chroma planes are half size rounded up: a 37x23 source has 19x12 chroma, and its
            // 10x7 target has 5x4.
            const ImageSize chroma{(c.source.width + 1) / 2, (c.source.height + 1) / 2};
            const ImageSize targetChroma{(c.target.width + 1) / 2, (c.target.height + 1) / 2};
            const std::vector<uint8_t> luma = HEICTest::NaturalPicture(static_cast<uint32_t>(c.source.width),
                                                                       static_cast<uint32_t>(c.source.height));
            const std::vector<uint8_t> chromaPlanes =
                HEICTest::NaturalPicture(static_cast<uint32_t>(chroma.width), static_cast<uint32_t>(chroma.height));
            // Channel 0 of the luma picture is the luma plane; channels 1 and 2 of the chroma
            // picture are the blue and red planes, read in place with a stride of 3.
            std::vector<uint8_t> lumaPlane, bluePlane, redPlane;
            for (std::size_t index = 0; index < luma.size(); index += 3)
            {
                lumaPlane.push_back(luma[index]);
            }
            for (std::size_t index = 0; index < chromaPlanes.size(); index += 3)
            {
                bluePlane.push_back(chromaPlanes[index + 1]);
                redPlane.push_back(chromaPlanes[index + 2]);
            }
            HEIC::PlanarDownscaler downscaler(c.source, c.target,
                                              [&](uint64_t row)
                                              {
                                                  // Two luma rows share one chroma row, so row 5 reads
                                                  // chroma row 2.
                                                  const uint64_t chromaRow = row / 2 * chroma.width;
                                                  return HEIC::PlanarRow{lumaPlane.data() + row * c.source.width,
                                                                         bluePlane.data() + chromaRow,
                                                                         redPlane.data() + chromaRow};
                                              });
            std::vector<uint8_t> shrunkLuma, shrunkBlue, shrunkRed;
            for (uint64_t y = 0; y < c.target.height; ++y)
            {
                const HEIC::PlanarRow row = downscaler.Row(y);
                shrunkLuma.insert(shrunkLuma.end(), row.luma, row.luma + c.target.width);
                // Chroma is read only on even target rows, one row per pair of luma rows.
                if (y % 2 == 0)
                {
                    shrunkBlue.insert(shrunkBlue.end(), row.blue, row.blue + targetChroma.width);
                    shrunkRed.insert(shrunkRed.end(), row.red, row.red + targetChroma.width);
                }
            }
            // Each plane is held to the same tolerance against its own reference, so chroma must
            // be averaged at chroma size.
            EXPECT_LE(LargestDifference(shrunkLuma, LiteralAreaAverage(lumaPlane, c.source, 1, c.target)), 1);
            EXPECT_LE(LargestDifference(shrunkBlue, LiteralAreaAverage(bluePlane, chroma, 1, targetChroma)), 1);
            EXPECT_LE(LargestDifference(shrunkRed, LiteralAreaAverage(redPlane, chroma, 1, targetChroma)), 1);
        }
    }

    // Shrinks far beyond what libswscale's area filter streams (about 167 to one on a side, by
    // its limit on a filter's taps), down to 1 pixel a side, on either side or both, and a
    // few at the edge of that limit; every one averages the area exactly as above.
    const ShrinkCase steepShrinkCases[] = {
        {{5000, 40}, {1, 1}},    {{4000, 3}, {2, 1}},    {{3, 6000}, {1, 2}},     {{2000, 1000}, {2, 1}},
        {{1440, 960}, {8, 5}},   {{1440, 960}, {1, 1}},  {{4032, 30}, {20, 15}},  {{30, 3024}, {15, 20}},
        {{1700, 12}, {10, 12}},  {{12, 1690}, {12, 10}}, {{1660, 1660}, {10, 10}}, {{1680, 1690}, {10, 10}},
        {{8000, 5}, {1, 1}},     {{9001, 2}, {3, 1}},    {{170, 171}, {1, 1}},    {{169, 2000}, {1, 1}},
    };

    std::vector<uint8_t> ShrinkInterleaved(const std::vector<uint8_t>& picture, const ShrinkCase& c, unsigned channels)
    {
        // channels sets both the stride the callback's rows are read with and the length of each
        // output row.
        HEIC::Downscaler downscaler(
            c.source, c.target, [&](uint64_t row) { return picture.data() + row * c.source.width * channels; },
            channels);
        std::vector<uint8_t> shrunk;
        for (uint64_t y = 0; y < c.target.height; ++y)
        {
            const uint8_t* row = downscaler.Row(y);
            shrunk.insert(shrunk.end(), row, row + c.target.width * channels);
        }
        return shrunk;
    }

    TEST(Downscaler, ShrinksByAnyRatioDownToOnePixel)
    {
        for (const ShrinkCase& c : steepShrinkCases)
        {
            SCOPED_TRACE(c.source.ToString() + " to " + c.target.ToString());
            const std::vector<uint8_t> picture =
                HEICTest::NaturalPicture(static_cast<uint32_t>(c.source.width), static_cast<uint32_t>(c.source.height));
            // The same reference and tolerance as the gentle cases, now at ratios such as 5000 to
            // 1 across a row.
            EXPECT_LE(LargestDifference(ShrinkInterleaved(picture, c, 3), LiteralAreaAverage(picture, c.source, 3, c.target)),
                      1);
        }
    }

    TEST(PlanarDownscaler, ShrinksByAnyRatioDownToOnePixel)
    {
        for (const ShrinkCase& c : steepShrinkCases)
        {
            SCOPED_TRACE(c.source.ToString() + " to " + c.target.ToString());
            const ImageSize chroma{(c.source.width + 1) / 2, (c.source.height + 1) / 2};
            const ImageSize targetChroma{(c.target.width + 1) / 2, (c.target.height + 1) / 2};
            // One grey picture serves as all three planes: its top left part is the chroma.
            const std::vector<uint8_t> picture = HEICTest::NaturalPicture(static_cast<uint32_t>(c.source.width),
                                                                          static_cast<uint32_t>(c.source.height));
            std::vector<uint8_t> luma, blue;
            for (std::size_t index = 0; index < picture.size(); index += 3)
            {
                luma.push_back(picture[index]);
            }
            // The blue plane is the top-left chroma.width by chroma.height corner of channel 1,
            // read with the source's full row stride.
            for (uint64_t y = 0; y < chroma.height; ++y)
            {
                for (uint64_t x = 0; x < chroma.width; ++x)
                {
                    blue.push_back(picture[(y * c.source.width + x) * 3 + 1]);
                }
            }
            HEIC::PlanarDownscaler downscaler(c.source, c.target,
                                              [&](uint64_t row)
                                              {
                                                  const uint8_t* chromaRow = blue.data() + row / 2 * chroma.width;
                                                  // Blue and red point at the same bytes, so the two
                                                  // output planes must come out equal, which the last
                                                  // check confirms.
                                                  return HEIC::PlanarRow{luma.data() + row * c.source.width, chromaRow,
                                                                         chromaRow};
                                              });
            std::vector<uint8_t> shrunkLuma, shrunkBlue, shrunkRed;
            for (uint64_t y = 0; y < c.target.height; ++y)
            {
                const HEIC::PlanarRow row = downscaler.Row(y);
                shrunkLuma.insert(shrunkLuma.end(), row.luma, row.luma + c.target.width);
                if (y % 2 == 0)
                {
                    shrunkBlue.insert(shrunkBlue.end(), row.blue, row.blue + targetChroma.width);
                    shrunkRed.insert(shrunkRed.end(), row.red, row.red + targetChroma.width);
                }
            }
            EXPECT_LE(LargestDifference(shrunkLuma, LiteralAreaAverage(luma, c.source, 1, c.target)), 1);
            const std::vector<uint8_t> expectedChroma = LiteralAreaAverage(blue, chroma, 1, targetChroma);
            EXPECT_LE(LargestDifference(shrunkBlue, expectedChroma), 1);
            EXPECT_EQ(shrunkRed, shrunkBlue);
        }
    }

    TEST(Downscaler, RefusesToEnlargeAndPassesOnTheSourcesFailure)
    {
        const std::vector<uint8_t> row(30 * 3, 0);
        const auto rows = [&](uint64_t) { return row.data(); };
        // 31x10 is wider and 10x11 taller than the 30x10 source, and a zero width is refused too;
        // each message names both sizes.
        for (const ImageSize target : {ImageSize{31, 10}, ImageSize{10, 11}, ImageSize{0, 5}})
        {
            EXPECT_EQ(CodecTest::ErrorOf([&] { HEIC::Downscaler({30, 10}, target, rows); }),
                      "Invalid downscale size: 30x10 to " + target.ToString());
        }
        // Construction happens outside ErrorOf, so it must not ask for row 4. The single 3x1
        // target row covers all ten source rows, so Row(0) asks for row 4, and the callback's
        // exception comes out of Row with its message unchanged.
        HEIC::Downscaler failing({30, 10}, {3, 1},
                                 [&](uint64_t y) -> const uint8_t*
                                 {
                                     if (y == 4)
                                     {
                                         throw std::runtime_error("Tile 2 cannot be decoded");
                                     }
                                     return row.data();
                                 });
        EXPECT_EQ(CodecTest::ErrorOf([&] { failing.Row(0); }), "Tile 2 cannot be decoded");
    }
}
