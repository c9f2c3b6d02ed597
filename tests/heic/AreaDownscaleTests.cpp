/*
 * Tests the HEIC downscaling code: FitWithin chooses a target size whose longer side is at most a
 * limit, and DownscaleArea and AreaDownscaler make each target pixel the mean of the source area
 * it covers. A slow reference computes that mean exactly in doubles from overlapping spans, and
 * the real result must match it to within rounding. Further tests check exact shares of pixels cut
 * in two, that a single colour survives an uneven shrink, and the exact messages of the errors
 * thrown for bad sizes, missing rows and wrong data lengths.
 */
#include "heic/AreaDownscale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    TEST(FitWithinTest, ShrinksTheLongerSideToTheLimitAndNeverEnlarges)
    {
        const struct
        {
            ImageSize size;
            uint64_t longestSide;
            ImageSize expected;
        } cases[] = {
            {{4032, 3024}, 256, {256, 192}},
            {{3024, 4032}, 256, {192, 256}},
            {{29, 100}, 50, {15, 50}},      // 14.5 rounds up
            {{1000, 3}, 10, {10, 1}},       // never below one pixel
            {{100, 10}, 256, {100, 10}},    // fits: kept
            {{256, 256}, 256, {256, 256}},
            {{0, 5}, 256, {0, 0}},
            {{5, 5}, 0, {0, 0}},
            {{uint64_t{1} << 31, 1}, 256, {256, 1}},
        };
        // Worked cases: 29 by 100 within 50 scales 29 by 50/100 to 14.5, taken up to 15; 1000 by 3
        // within 10 gives 0.03 for the short side, held at one pixel; a zero side or a zero limit
        // gives 0x0; a 2^31-wide image still comes out 256 by 1.
        for (const auto& testCase : cases)
        {
            EXPECT_EQ(HEIC::FitWithin(testCase.size, testCase.longestSide), testCase.expected)
                << testCase.size.ToString() << " within " << testCase.longestSide;
        }
    }

    // Each target pixel's mean over its exact area, in doubles, straight from the definition.
    std::vector<double> ReferenceDownscale(const std::vector<uint8_t>& pixels, ImageSize size, ImageSize target)
    {
        std::vector<double> out(target.width * target.height * 3, 0.0);
        // Target column tx covers the source span from tx * scaleX to (tx + 1) * scaleX; overlap
        // is a unit source pixel's share of that span, so one target pixel's weights sum to scaleX
        // * scaleY and dividing by it gives the mean. Three columns to two: scaleX is 1.5, and
        // target 0 takes all of pixel 0 and half of pixel 1.
        const double scaleX = static_cast<double>(size.width) / static_cast<double>(target.width);
        const double scaleY = static_cast<double>(size.height) / static_cast<double>(target.height);
        const auto overlap = [](double a0, double a1, double b0, double b1)
        { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
        for (uint64_t ty = 0; ty < target.height; ++ty)
        {
            for (uint64_t tx = 0; tx < target.width; ++tx)
            {
                for (uint64_t y = 0; y < size.height; ++y)
                {
                    const double wy = overlap(static_cast<double>(y), static_cast<double>(y + 1),
                                              static_cast<double>(ty) * scaleY, static_cast<double>(ty + 1) * scaleY);
                    // A source row outside the target row's span adds nothing, so it is skipped;
                    // columns outside are not skipped but get weight zero.
                    if (wy == 0)
                    {
                        continue;
                    }
                    for (uint64_t x = 0; x < size.width; ++x)
                    {
                        const double wx = overlap(static_cast<double>(x), static_cast<double>(x + 1),
                                                  static_cast<double>(tx) * scaleX,
                                                  static_cast<double>(tx + 1) * scaleX);
                        for (int c = 0; c < 3; ++c)
                        {
                            out[(ty * target.width + tx) * 3 + c] +=
                                wx * wy * pixels[(y * size.width + x) * 3 + c] / (scaleX * scaleY);
                        }
                    }
                }
            }
        }
        return out;
    }

    TEST(AreaDownscaleTest, EveryPixelIsTheMeanOfTheAreaItCovers)
    {
        const struct
        {
            ImageSize size;
            ImageSize target;
        } cases[] = {
            {{4, 2}, {2, 1}},    // whole 2x2 blocks
            {{3, 1}, {2, 1}},    // the middle pixel is cut in two halves
            {{1, 3}, {1, 2}},    // the same downwards
            {{37, 23}, {5, 3}},  // uneven both ways
            {{64, 48}, {64, 48}}, // same size: unchanged
            {{100, 7}, {13, 7}},
            {{7, 100}, {1, 1}},
        };
        // A fixed seed makes the random pixels the same on every run; the cast keeps the low byte
        // of each 32-bit draw.
        std::mt19937 random(7);
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.size.ToString() + " to " + testCase.target.ToString());
            std::vector<uint8_t> pixels(testCase.size.width * testCase.size.height * 3);
            for (uint8_t& byte : pixels)
            {
                byte = static_cast<uint8_t>(random());
            }
            const std::vector<uint8_t> shrunk = HEIC::DownscaleArea(pixels, testCase.size, testCase.target);
            const std::vector<double> expected = ReferenceDownscale(pixels, testCase.size, testCase.target);
            ASSERT_EQ(shrunk.size(), expected.size());
            for (std::size_t i = 0; i < shrunk.size(); ++i)
            {
                // The bound 0.5 allows for rounding the exact mean to the nearest byte; the extra
                // 1e-9 absorbs floating-point error in the reference.
                EXPECT_LE(std::abs(shrunk[i] - expected[i]), 0.5 + 1e-9) << "byte " << i;
            }
            if (testCase.size == testCase.target)
            {
                // Equal sizes must hand back the source bytes unchanged, not merely within
                // rounding.
                EXPECT_EQ(shrunk, pixels);
            }
        }
    }

    TEST(AreaDownscaleTest, ExactSharesOfCutPixels)
    {
        // Three pixels to two: (2 * 0 + 90) / 3 and (90 + 2 * 180) / 3.
        const std::vector<uint8_t> row = {0, 0, 0, 90, 90, 90, 180, 180, 180};
        EXPECT_EQ(HEIC::DownscaleArea(row, {3, 1}, {2, 1}), (std::vector<uint8_t>{30, 30, 30, 150, 150, 150}));
        // The same three values stacked as a column give the same result vertically.
        EXPECT_EQ(HEIC::DownscaleArea(row, {1, 3}, {1, 2}), (std::vector<uint8_t>{30, 30, 30, 150, 150, 150}));
    }

    TEST(AreaDownscaleTest, APictureOfOneColourStaysThatColour)
    {
        const ImageSize size{4032, 3};
        std::vector<uint8_t> pixels;
        for (uint64_t i = 0; i < size.width * size.height; ++i)
        {
            pixels.insert(pixels.end(), {255, 1, 128});
        }
        // 4032 to 257 does not divide evenly, so target pixels mix whole and cut source pixels;
        // the weights must still add up so that no channel drifts, even at the extremes 255 and 1.
        const std::vector<uint8_t> shrunk = HEIC::DownscaleArea(pixels, size, {257, 2});
        for (std::size_t i = 0; i < shrunk.size(); i += 3)
        {
            ASSERT_EQ(shrunk[i], 255);
            ASSERT_EQ(shrunk[i + 1], 1);
            ASSERT_EQ(shrunk[i + 2], 128);
        }
    }

    TEST(AreaDownscaleTest, RefusesToEnlargeAndToFinishEarly)
    {
        // Returns the text of a std::runtime_error, or "no error" when work finishes; any other
        // exception type escapes the lambda.
        const auto message = [](const auto& work)
        {
            try
            {
                work();
            }
            catch (const std::runtime_error& error)
            {
                return std::string(error.what());
            }
            return std::string("no error");
        };
        EXPECT_EQ(message([] { HEIC::AreaDownscaler({4, 4}, {5, 4}); }), "Invalid downscale size: 4x4 to 5x4");
        EXPECT_EQ(message([] { HEIC::AreaDownscaler({4, 4}, {0, 4}); }), "Invalid downscale size: 4x4 to 0x4");
        // A 2^32 by 2^16 source is refused before any work, with its dimensions in the message.
        EXPECT_EQ(message([] { HEIC::AreaDownscaler({uint64_t{1} << 32, 1 << 16}, {1, 1}); }),
                  "Image is too large (4294967296x65536)");
        EXPECT_EQ(message(
                      []
                      {
                          HEIC::AreaDownscaler downscaler({2, 2}, {1, 1});
                          const uint8_t row[6] = {};
                          // A 2x2 source needs two rows of 6 bytes (two pixels of three bytes);
                          // only one is added before the pixels are taken.
                          downscaler.AddRow(row);
                          downscaler.TakePixels();
                      }),
                  "Downscale is missing source rows");
        // Five bytes cannot be a 2x2 RGB image, which needs 12.
        EXPECT_EQ(message([] { HEIC::DownscaleArea(std::vector<uint8_t>(5), {2, 2}, {1, 1}); }),
                  "Invalid image dimensions or data size");
    }
}
