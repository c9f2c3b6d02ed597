/*
 * Builds one 4096 x 4096 YUV420p picture in which every (Y, Cb, Cr) triple appears once, converts
 * it to RGB and checks each pixel against CodecTest::LiteralYCbCrToRGB. TripleAt is the single
 * mapping from pixel position to triple. EveryTriple uses it to write the planes, and the test
 * uses it again to know what each output pixel must hold, so the two cannot disagree. A flag per
 * possible triple proves the coverage. Only the first ten mismatches are reported, so a systematic
 * error does not flood the log.
 */
#include "heic/pixels/BitmapImage.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
    // One 4096 x 4096 picture holds every (Y, Cb, Cr) triple exactly once: its 2^22 chroma
    // blocks take each (Cb, Cr) pair 64 times, and those 64 blocks carry the 256 luma values,
    // four per block.
    constexpr uint32_t side = 4096;
    constexpr uint32_t blocksPerRow = side / 2;

    struct Triple
    {
        int y, cb, cr;
    };

    Triple TripleAt(uint32_t x, uint32_t y)
    {
        // Pixel (3, 1) lies in block 1, so pair 0 and luma base 4, giving Y = 4 + 2 + 1 = 7, Cb 0,
        // Cr 0; Cb and Cr depend only on the block, which lets all four pixels of a block share
        // one chroma sample.
        const uint32_t block = (y / 2) * blocksPerRow + x / 2;
        const uint32_t pair = block >> 6;
        const uint32_t lumaBase = (block & 63) * 4;
        return Triple{static_cast<int>(lumaBase + (y % 2) * 2 + x % 2), static_cast<int>(pair >> 8),
                      static_cast<int>(pair & 0xFF)};
    }

    HEIC::DecodedPicture EveryTriple()
    {
        const size_t pixels = size_t{side} * side;
        std::vector<uint8_t> yuv(pixels * 3 / 2);
        for (uint32_t y = 0; y < side; ++y)
        {
            for (uint32_t x = 0; x < side; ++x)
            {
                const Triple triple = TripleAt(x, y);
                yuv[size_t{y} * side + x] = static_cast<uint8_t>(triple.y);
                // Each chroma byte is written four times, once per pixel of its block, each time
                // with the same value.
                const size_t chroma = size_t{y / 2} * blocksPerRow + x / 2;
                yuv[pixels + chroma] = static_cast<uint8_t>(triple.cb);
                yuv[pixels + pixels / 4 + chroma] = static_cast<uint8_t>(triple.cr);
            }
        }
        return HEIC::DecodedPicture{HEIC::ImageSize{side, side}, std::move(yuv)};
    }

    TEST(ColourConversionExhaustive, RGBEqualsTheEquationsForAllTriples)
    {
        const HEIC::DecodedPicture yuv = EveryTriple();
        HEIC::InterleavedPixels rgb;
        HEIC::BitmapImage::ConvertYUV420pToRGB(yuv, rgb);
        ASSERT_EQ(rgb.pixels.size(), size_t{side} * side * 3);

        // One flag per 24-bit key Y << 16 | Cb << 8 | Cr; any flag left false marks a triple the
        // picture missed.
        std::vector<bool> seen(size_t{1} << 24, false);
        uint64_t mismatches = 0;
        for (uint32_t y = 0; y < side; ++y)
        {
            for (uint32_t x = 0; x < side; ++x)
            {
                const Triple triple = TripleAt(x, y);
                seen[static_cast<size_t>(triple.y) << 16 | static_cast<size_t>(triple.cb) << 8 | static_cast<size_t>(triple.cr)] = true;
                uint8_t expected[3];
                CodecTest::LiteralYCbCrToRGB(triple.y, triple.cb, triple.cr, expected);
                const uint8_t* actual = rgb.pixels.data() + (size_t{y} * side + x) * 3;
                if (actual[0] != expected[0] || actual[1] != expected[1] || actual[2] != expected[2])
                {
                    if (++mismatches <= 10)
                    {
                        ADD_FAILURE() << "Y " << triple.y << " Cb " << triple.cb << " Cr " << triple.cr << ": got "
                                      << int(actual[0]) << "," << int(actual[1]) << "," << int(actual[2])
                                      << " expected " << int(expected[0]) << "," << int(expected[1]) << ","
                                      << int(expected[2]);
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "the picture must cover every triple";
    }
}
