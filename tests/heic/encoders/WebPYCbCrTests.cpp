// Lossy WebP files made straight from BT.601 Y, Cb, Cr samples, in planes or in rows: read back
// with libwebp, they must show the colours the samples were computed from.

#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/WebPEncoder.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/OutputReading.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    struct Colour
    {
        int red, green, blue;
    };

    // Solid red and blue on the left, one above the other, a grey ramp from 10 to 230 on the
    // right: the borders lie between 2x2 blocks, so every block is of one chroma.
    Colour ColourAt(uint64_t x, uint64_t y)
    {
        if (x < 22)
        {
            return y < 16 ? Colour{200, 40, 50} : Colour{40, 80, 200};
        }
        const int grey = 10 + 10 * static_cast<int>(x - 22);
        return {grey, grey, grey};
    }

    uint8_t AlphaAt(uint64_t x, uint64_t y)
    {
        return static_cast<uint8_t>((x * 37 + y * 11 + 1) % 256);
    }

    // The JFIF equations, and their limited-range form (luma 16 to 235, chroma 16 to 240).
    std::array<uint8_t, 3> YCbCrOf(Colour colour, bool limitedRange)
    {
        const double r = colour.red, g = colour.green, b = colour.blue;
        double y = 0.299 * r + 0.587 * g + 0.114 * b;
        double cb = -0.168736 * r - 0.331264 * g + 0.5 * b;
        double cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
        if (limitedRange)
        {
            y = 16 + y * 219 / 255;
            cb = cb * 224 / 255;
            cr = cr * 224 / 255;
        }
        return {static_cast<uint8_t>(std::lround(y)), static_cast<uint8_t>(std::lround(128 + cb)),
                static_cast<uint8_t>(std::lround(128 + cr))};
    }

    // The picture as a decoder's 4:2:0 planes, each chroma sample that of its block's top-left
    // pixel (every block is of one chroma).
    struct Planes
    {
        ImageSize size;
        uint64_t chromaWidth = 0;
        std::vector<uint8_t> luma, blue, red;

        Planes(ImageSize pictureSize, bool limitedRange)
            : size(pictureSize), chromaWidth((size.width + 1) / 2)
        {
            const uint64_t chromaHeight = (size.height + 1) / 2;
            for (uint64_t y = 0; y < size.height; ++y)
            {
                for (uint64_t x = 0; x < size.width; ++x)
                {
                    luma.push_back(YCbCrOf(ColourAt(x, y), limitedRange)[0]);
                }
            }
            for (uint64_t y = 0; y < chromaHeight; ++y)
            {
                for (uint64_t x = 0; x < chromaWidth; ++x)
                {
                    const std::array<uint8_t, 3> samples = YCbCrOf(ColourAt(2 * x, 2 * y), limitedRange);
                    blue.push_back(samples[1]);
                    red.push_back(samples[2]);
                }
            }
        }

        HEIC::PlanarRowSource Rows() const
        {
            return [this](uint64_t y)
            {
                const uint64_t chroma = (y / 2) * chromaWidth;
                return HEIC::PlanarRow{luma.data() + y * size.width, blue.data() + chroma, red.data() + chroma};
            };
        }

        // Y, Cb, Cr (and alpha) triples, each chroma sample repeated over its block.
        std::vector<uint8_t> Interleaved(bool alpha) const
        {
            std::vector<uint8_t> pixels;
            for (uint64_t y = 0; y < size.height; ++y)
            {
                for (uint64_t x = 0; x < size.width; ++x)
                {
                    const uint64_t chroma = (y / 2) * chromaWidth + x / 2;
                    pixels.insert(pixels.end(), {luma[y * size.width + x], blue[chroma], red[chroma]});
                    if (alpha)
                    {
                        pixels.push_back(AlphaAt(x, y));
                    }
                }
            }
            return pixels;
        }
    };

    HEIC::PixelLayout YCbCrLayout(bool limitedRange, bool alpha)
    {
        HEIC::PixelLayout layout{HEIC::ColourModel::YCbCr, 8, alpha};
        layout.limitedRange = limitedRange;
        return layout;
    }

    struct YCbCrCase
    {
        const char* name;
        ImageSize size;
        bool limitedRange;
        bool alpha;
    };

    const YCbCrCase cases[] = {
        {"FullRange", {45, 31}, false, false},
        {"LimitedRange", {45, 31}, true, false},
        {"FullRangeEvenSize", {44, 32}, false, false},
        {"FullRangeWithAlpha", {45, 31}, false, true},
        {"LimitedRangeWithAlpha", {45, 31}, true, true},
    };

    // Every pixel at least two pixels from a border between colours, whose chroma the
    // decoder's upsampling blends, shows its colour; but for fully transparent ones, whose
    // colour lossy coding makes up.
    void ExpectColours(const OutputTest::DecodedWebP& decoded, ImageSize size, int tolerance)
    {
        ASSERT_EQ(static_cast<uint64_t>(decoded.width), size.width);
        ASSERT_EQ(static_cast<uint64_t>(decoded.height), size.height);
        for (uint64_t y = 0; y < size.height; ++y)
        {
            for (uint64_t x = 0; x < size.width; ++x)
            {
                const bool nearBorder = (x >= 20 && x < 24) || (x < 22 && y >= 14 && y < 18);
                if (nearBorder || decoded.rgba[4 * (y * size.width + x) + 3] == 0)
                {
                    continue;
                }
                const Colour expected = ColourAt(x, y);
                const uint8_t* pixel = decoded.rgba.data() + 4 * (y * size.width + x);
                const int worst = std::max({std::abs(pixel[0] - expected.red), std::abs(pixel[1] - expected.green),
                                            std::abs(pixel[2] - expected.blue)});
                ASSERT_LE(worst, tolerance) << "at " << x << "," << y << ": " << int{pixel[0]} << " "
                                            << int{pixel[1]} << " " << int{pixel[2]};
            }
        }
    }

    TEST(WebPFromYCbCr, DecodesToTheColoursOfTheSamplesWithTheAlphaExact)
    {
        for (const YCbCrCase& c : cases)
        {
            SCOPED_TRACE(c.name);
            const Planes planes(c.size, c.limitedRange);
            const std::vector<uint8_t> pixels = planes.Interleaved(c.alpha);
            const uint64_t rowBytes = c.size.width * (c.alpha ? 4 : 3);
            std::vector<uint8_t> byRows;
            HEIC::WebPEncoder(100, false).EncodeRows(
                c.size, YCbCrLayout(c.limitedRange, c.alpha),
                [&](uint64_t y) { return static_cast<const uint8_t*>(pixels.data() + y * rowBytes); }, byRows);

            const OutputTest::DecodedWebP decoded = OutputTest::ReadWebP(byRows);
            EXPECT_FALSE(decoded.lossless);
            EXPECT_EQ(decoded.alpha, c.alpha);
            ExpectColours(decoded, c.size, 4);
            for (uint64_t y = 0; y < c.size.height; ++y)
            {
                for (uint64_t x = 0; x < c.size.width; ++x)
                {
                    ASSERT_EQ(decoded.rgba[4 * (y * c.size.width + x) + 3], c.alpha ? AlphaAt(x, y) : 255)
                        << "at " << x << "," << y;
                }
            }

            if (!c.alpha)
            {
                // The planes are the same picture: the same file.
                std::vector<uint8_t> inPlanes;
                HEIC::WebPEncoder(100, false).EncodePlanes(c.size, YCbCrLayout(c.limitedRange, false), planes.Rows(),
                                                           inPlanes);
                EXPECT_EQ(inPlanes, byRows);
            }
        }
    }

    // Rows whose chroma varies inside a 2x2 block are averaged into the block's chroma sample.
    TEST(WebPFromYCbCr, RowsAverageTheChromaOfEachBlock)
    {
        const ImageSize size{3, 3};
        // Cb 100 and 110 alternating by column, Cr 150 and 160 by row: the full block averages
        // to 105 and 155, the right column's blocks to 100 and the bottom row's to 150.
        std::vector<uint8_t> pixels;
        for (uint64_t y = 0; y < 3; ++y)
        {
            for (uint64_t x = 0; x < 3; ++x)
            {
                pixels.insert(pixels.end(), {128, static_cast<uint8_t>(x % 2 == 0 ? 100 : 110),
                                             static_cast<uint8_t>(y % 2 == 0 ? 150 : 160)});
            }
        }
        const std::vector<uint8_t> average = {128, 128, 128, 128, 128, 128, 128, 128, 128};
        const auto encode = [&](const std::vector<uint8_t>& blue, const std::vector<uint8_t>& red)
        {
            std::vector<uint8_t> out;
            HEIC::WebPEncoder(100, false)
                .EncodePlanes(size, YCbCrLayout(true, false),
                              [&](uint64_t y) {
                                  return HEIC::PlanarRow{average.data() + 3 * y, blue.data() + 2 * (y / 2),
                                                         red.data() + 2 * (y / 2)};
                              },
                              out);
            return out;
        };
        std::vector<uint8_t> byRows;
        HEIC::WebPEncoder(100, false)
            .EncodeRows(size, YCbCrLayout(true, false),
                        [&](uint64_t y) { return static_cast<const uint8_t*>(pixels.data() + 9 * y); }, byRows);
        EXPECT_EQ(byRows, encode({105, 100, 105, 100}, {155, 155, 150, 150}));
    }

    TEST(WebPFromYCbCr, KeepsTheLimitsOfRGBRows)
    {
        const std::vector<uint8_t> row(64 * 6, 128);
        const HEIC::BitmapRowSource rows = [&](uint64_t) { return row.data(); };
        std::vector<uint8_t> out;
        const CodecTest::LoggedRun tooWide = CodecTest::RunLogged(
            [&] { HEIC::WebPEncoder(90, false).EncodeRows({16384, 2}, YCbCrLayout(true, false), rows, out); });
        EXPECT_EQ(tooWide.error, "Image is too large for WebP: 16384x2 (at most 16383 pixels a side)");
        EXPECT_TRUE(out.empty());

        // JPEG's YCbCr is of full range only.
        EXPECT_THROW(HEIC::JPEGEncoder(90).EncodeRows({8, 8}, YCbCrLayout(true, false), rows, out), std::logic_error);
    }
}
