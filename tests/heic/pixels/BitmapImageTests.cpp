/*
 * Exercises BitmapImage: the YUV420p to RGB and YCbCr conversions checked against a per-pixel
 * reading of the plane layout, size checks that clear the output on refusal, WriteTiles placing a
 * grid of equal tiles in reading order with clipping, Rotate by quarter turns, and
 * ConvertTileInPlace reading strided frame planes. Test pictures label their own pixels with tile
 * number and position or with coordinates, so a misplaced pixel shows where it came from. Random
 * inputs come from std::mt19937 with fixed seeds, so every run sees the same bytes.
 */
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/ColourConversion.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "heic/PictureTransform.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
    using HEIC::BitmapImage;
    using HEIC::DecodedPicture;
    using HEIC::InterleavedPixels;
    using HEIC::ImageSize;

    // A tile of width * height pixels whose every 2x2 block shares one chroma pair.
    DecodedPicture UniformTile(uint32_t width, uint32_t height, uint8_t y, uint8_t cb, uint8_t cr)
    {
        const size_t pixels = static_cast<size_t>(width) * height;
        std::vector<uint8_t> bytes(pixels * 3 / 2);
        for (size_t index = 0; index < bytes.size(); ++index)
        {
            // For a 2x2 tile the six bytes split as four luma bytes, Cb at index 4 and Cr at index
            // 5.
            bytes[index] = index < pixels ? y : (index < pixels + pixels / 4 ? cb : cr);
        }
        return DecodedPicture{ImageSize{width, height}, bytes};
    }

    DecodedPicture RandomBytes(ImageSize size, size_t count, uint32_t seed)
    {
        // Each seed fixes the byte sequence, so a failure reproduces on every run.
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(count);
        for (uint8_t& byte : bytes)
        {
            byte = static_cast<uint8_t>(random());
        }
        return DecodedPicture{size, bytes};
    }

    // The plane layout written out per pixel, as the conversions must read it.
    void ReferenceSamples(const DecodedPicture& yuv, uint64_t x, uint64_t y, int samples[3])
    {
        const uint64_t width = yuv.size.width;
        const uint64_t pixels = width * yuv.size.height;
        // width / 2 rounds down: in a 3x2 picture pixel x = 2 reads chroma index 1, so Cb at byte
        // 6 + 1 = 7 and Cr at byte 6 + 1 + 1 = 8 of the nine.
        const uint64_t chroma = (y / 2) * (width / 2) + x / 2;
        samples[0] = yuv.planes[y * width + x];
        samples[1] = yuv.planes[pixels + chroma];
        samples[2] = yuv.planes[pixels + pixels / 4 + chroma];
    }

    struct ColourExample
    {
        uint8_t y, cb, cr;
        uint8_t red, green, blue;
    };

    TEST(BitmapConversion, RGBMatchesTheWorkedExamples)
    {
        // Each triple fills a whole 2x2 tile, so all four pixels must convert to the same red,
        // green and blue; 12 bytes is four pixels of three.
        const ColourExample examples[] = {
            {100, 50, 200, 201, 75, 0},
            {255, 255, 255, 255, 121, 255},
            {16, 128, 128, 16, 16, 16},
            {81, 90, 240, 238, 14, 14},
        };
        for (const ColourExample& example : examples)
        {
            InterleavedPixels rgb;
            BitmapImage::ConvertYUV420pToRGB(UniformTile(2, 2, example.y, example.cb, example.cr), rgb);
            ASSERT_EQ(rgb.pixels.size(), 12u);
            for (int pixel = 0; pixel < 4; ++pixel)
            {
                EXPECT_EQ(rgb.pixels[pixel * 3], example.red);
                EXPECT_EQ(rgb.pixels[pixel * 3 + 1], example.green);
                EXPECT_EQ(rgb.pixels[pixel * 3 + 2], example.blue);
            }
        }
    }

    TEST(BitmapConversion, YCbCrRepeatsChromaOverEachBlock)
    {
        // Luma bytes 10 to 40, then one Cb (50) and one Cr (60) shared by the whole block, so each
        // output pixel is its own luma followed by 50, 60.
        const DecodedPicture yuv{ImageSize{2, 2}, {10, 20, 30, 40, 50, 60}};
        InterleavedPixels out;
        const CodecTest::LoggedRun run = CodecTest::RunLogged([&] { BitmapImage::ConvertYUV420pToYCbCr(yuv, out); });
        EXPECT_EQ(out.size, (ImageSize{2, 2}));
        EXPECT_EQ(out.pixels, (std::vector<uint8_t>{10, 50, 60, 20, 50, 60, 30, 50, 60, 40, 50, 60}));
        // The log line counts input bytes (4 + 1 + 1) and output bytes (4 pixels times 3).
        EXPECT_EQ(run.lines,
                  std::vector<std::string>{"Decoding 6 bytes of YUV420p data (2x2) into 12 bytes of YCbCr data"});
    }

    TEST(BitmapConversion, RGBLogsItsLine)
    {
        InterleavedPixels out;
        const CodecTest::LoggedRun run =
            CodecTest::RunLogged([&] { BitmapImage::ConvertYUV420pToRGB(UniformTile(64, 32, 1, 2, 3), out); });
        // 64 x 32 is 2048 pixels: 2048 * 3 / 2 = 3072 input bytes and 2048 * 3 = 6144 output
        // bytes.
        EXPECT_EQ(run.lines,
                  std::vector<std::string>{"Decoding 3072 bytes of YUV420p data (64x32) into 6144 bytes of RGB data"});
    }

    // Both conversions against the per-pixel reference, on random samples, including the odd
    // sizes whose planes still fit their bytes.
    TEST(BitmapConversion, FollowThePlaneLayoutForEverySize)
    {
        // {0, 0} checks that an empty picture converts to empty output without an error.
        const ImageSize sizes[] = {{64, 48}, {6, 4}, {3, 2}, {3, 4}, {5, 2}, {2, 3}, {1, 2}, {130, 66}, {0, 0}};
        uint32_t seed = 1;
        for (const ImageSize& size : sizes)
        {
            SCOPED_TRACE(size.ToString());
            // The seed rises per size, so each size gets its own random samples.
            const DecodedPicture yuv = RandomBytes(size, size.width * size.height * 3 / 2, seed++);
            InterleavedPixels rgb;
            InterleavedPixels ycbcr;
            BitmapImage::ConvertYUV420pToRGB(yuv, rgb);
            BitmapImage::ConvertYUV420pToYCbCr(yuv, ycbcr);
            ASSERT_EQ(rgb.size, size);
            ASSERT_EQ(ycbcr.size, size);
            ASSERT_EQ(rgb.pixels.size(), size.width * size.height * 3);
            ASSERT_EQ(ycbcr.pixels.size(), size.width * size.height * 3);
            for (uint64_t y = 0; y < size.height; ++y)
            {
                for (uint64_t x = 0; x < size.width; ++x)
                {
                    int samples[3];
                    ReferenceSamples(yuv, x, y, samples);
                    uint8_t expected[3];
                    CodecTest::LiteralYCbCrToRGB(samples[0], samples[1], samples[2], expected);
                    const size_t at = (y * size.width + x) * 3;
                    for (int channel = 0; channel < 3; ++channel)
                    {
                        ASSERT_EQ(rgb.pixels[at + channel], expected[channel]) << x << "," << y;
                        // The YCbCr output must carry the plane samples untouched, while RGB must
                        // match the reference equations on those same samples.
                        ASSERT_EQ(ycbcr.pixels[at + channel], samples[channel]) << x << "," << y;
                    }
                }
            }
        }
    }

    // A row of a picture kept in planes converts like the pixels of a whole picture: chroma
    // sample c under pixels 2c and 2c + 1, an odd last pixel under the last sample.
    TEST(BitmapConversion, PlanarRowsConvertLikeWholePictures)
    {
        uint32_t seed = 7;
        for (const uint64_t width : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{16}, uint64_t{17}, uint64_t{255}})
        {
            SCOPED_TRACE(width);
            const DecodedPicture luma = RandomBytes({width, 1}, width, seed++);
            // Each chroma row holds (width + 1) / 2 samples: for width 17 that is 9, and pixel 16
            // uses sample 8 alone. Only the planes of these pictures are used.
            const DecodedPicture blue = RandomBytes({width, 1}, (width + 1) / 2, seed++);
            const DecodedPicture red = RandomBytes({width, 1}, (width + 1) / 2, seed++);
            std::vector<uint8_t> rgb(width * 3);
            // The three pointers are luma, blue and red, in that order.
            HEIC::ColourConversion::PlanarRowToRGB({luma.planes.data(), blue.planes.data(), red.planes.data()}, width,
                                                   rgb.data());
            for (uint64_t x = 0; x < width; ++x)
            {
                uint8_t expected[3];
                CodecTest::LiteralYCbCrToRGB(luma.planes[x], blue.planes[x / 2], red.planes[x / 2], expected);
                for (int channel = 0; channel < 3; ++channel)
                {
                    ASSERT_EQ(rgb[x * 3 + channel], expected[channel]) << x;
                }
            }
        }
    }

    struct ConversionFailure
    {
        const char* name;
        ImageSize size;
        size_t byteCount;
        std::string error;
    };

    TEST(BitmapConversion, RefusesBytesThatDoNotFitTheSize)
    {
        // The expected messages show that a byte count not divisible by 3 gets the pixel-count
        // message, not the size message. A 4x4 picture needs 16 + 4 + 4 = 24 bytes and a 2x2 one
        // needs 6; in 4x3, Cr for pixel (3, 2) would sit at 12 + 3 + 3 = 18, one past the last
        // byte. 65536 x 32769 is 2^31 + 65536 pixels, just over the limit, and 2^63 x 4 wraps past
        // 64 bits.
        const ConversionFailure failures[] = {
            {"not a multiple of 3", {2, 2}, 7, "Invalid YUV420p pixel count"},
            {"too few bytes", {4, 4}, 18, "Invalid YUV420p data size: 18 bytes for a 4x4 picture"},
            {"too many bytes", {2, 2}, 9, "Invalid YUV420p data size: 9 bytes for a 2x2 picture"},
            {"bytes without a size", {0, 0}, 6, "Invalid YUV420p data size: 6 bytes for a 0x0 picture"},
            // 4x3: the right count, but the last chroma row would be read past the end.
            {"odd planes beyond the bytes", {4, 3}, 18, "Invalid YUV420p data size: 18 bytes for a 4x3 picture"},
            {"more than 2^31 pixels", {65536, 32769}, 0, "Image is too large (65536x32769)"},
            {"pixel count overflowing", {uint64_t{1} << 63, 4}, 12, "Image is too large (9223372036854775808x4)"},
        };
        for (const ConversionFailure& failure : failures)
        {
            SCOPED_TRACE(failure.name);
            const DecodedPicture yuv{failure.size, std::vector<uint8_t>(failure.byteCount, 128)};
            // Both conversions share one signature, so the same cases run through each by function
            // pointer.
            for (const auto convert : {&BitmapImage::ConvertYUV420pToRGB, &BitmapImage::ConvertYUV420pToYCbCr})
            {
                // The output starts non-empty, so the checks below show that a refusal clears it
                // to 0x0 with no bytes rather than leaving the old contents.
                InterleavedPixels out{ImageSize{1, 1}, {1, 2, 3}};
                EXPECT_EQ(CodecTest::ErrorOf([&] { convert(yuv, out); }), failure.error);
                EXPECT_EQ(out.size, (ImageSize{0, 0}));
                EXPECT_TRUE(out.pixels.empty());
            }
        }
    }

    TEST(BitmapImage, StartsBlackOrEmpty)
    {
        EXPECT_EQ(BitmapImage().GetSize(), (ImageSize{0, 0}));
        EXPECT_TRUE(BitmapImage().GetData().empty());
        // A sized bitmap starts as three zero bytes per pixel, black: 3 x 2 gives 18.
        const BitmapImage bitmap(ImageSize{3, 2});
        EXPECT_EQ(bitmap.GetSize(), (ImageSize{3, 2}));
        EXPECT_EQ(bitmap.GetData(), std::vector<uint8_t>(18, 0));
    }

    TEST(BitmapImage, RefusesSizesBeyondTheLimit)
    {
        EXPECT_EQ(CodecTest::ErrorOf([] { BitmapImage(ImageSize{65536, 32769}); }), "Image is too large (65536x32769)");
        // 2^32 x 2^32 wraps to 0 in 64-bit arithmetic, so this case needs the limit to hold even
        // when the product overflows.
        EXPECT_EQ(CodecTest::ErrorOf([] { BitmapImage(ImageSize{uint64_t{1} << 32, uint64_t{1} << 32}); }),
                  "Image is too large (4294967296x4294967296)");
    }

    TEST(BitmapImage, MovedFromBitmapStaysUsable)
    {
        BitmapImage source(ImageSize{2, 2});
        // After the move the source reads as 0x0, and Rotate on it leaves it empty rather than
        // failing.
        BitmapImage target(std::move(source));
        EXPECT_EQ(target.GetSize(), (ImageSize{2, 2}));
        EXPECT_EQ(source.GetSize(), (ImageSize{0, 0})); // NOLINT(bugprone-use-after-move)
        source.Rotate(HEIC::Turn::Clockwise90);
        EXPECT_TRUE(source.GetData().empty());
    }

    // A three-byte tile whose pixels name their tile and position: (tile, x, y).
    InterleavedPixels LabelledTile(uint8_t tile, uint32_t width, uint32_t height)
    {
        // x and y are cut to 8 bits here and in ExpectTilesPlaced alike, so 512-wide tiles still
        // compare.
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
        uint8_t* pixel = bytes.data();
        for (uint32_t y = 0; y < height; ++y)
        {
            for (uint32_t x = 0; x < width; ++x, pixel += 3)
            {
                pixel[0] = tile;
                pixel[1] = static_cast<uint8_t>(x);
                pixel[2] = static_cast<uint8_t>(y);
            }
        }
        return InterleavedPixels{ImageSize{width, height}, bytes};
    }

    // Tiles in reading order with columns = ceil(width / tile width); every pixel checked,
    // those outside all tiles black.
    void ExpectTilesPlaced(const BitmapImage& bitmap, uint32_t tileWidth, uint32_t tileHeight, size_t tileCount)
    {
        const ImageSize size = bitmap.GetSize();
        // columns rounds up, so a clipped last column still counts: a 10-wide bitmap with 4-wide
        // tiles has 3.
        const uint64_t columns = (size.width + tileWidth - 1) / tileWidth;
        const uint8_t* pixel = bitmap.GetData().data();
        for (uint64_t y = 0; y < size.height; ++y)
        {
            for (uint64_t x = 0; x < size.width; ++x, pixel += 3)
            {
                // In 10x6 with 4x4 tiles, pixel (9, 5) is in tile 1 * 3 + 2 = 5, labelled 6
                // because labels start at 1, at offset (1, 1); a tile index at or beyond tileCount
                // means black.
                const uint64_t tile = (y / tileHeight) * columns + x / tileWidth;
                const bool covered = tile < tileCount;
                const uint8_t expected[3] = {static_cast<uint8_t>(covered ? tile + 1 : 0),
                                             static_cast<uint8_t>(covered ? x % tileWidth : 0),
                                             static_cast<uint8_t>(covered ? y % tileHeight : 0)};
                if (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2])
                {
                    // FAIL() returns from this helper, so only the first wrong pixel is reported.
                    FAIL() << "pixel " << x << "," << y << " is " << int(pixel[0]) << "," << int(pixel[1]) << ","
                           << int(pixel[2]) << ", expected " << int(expected[0]) << "," << int(expected[1]) << ","
                           << int(expected[2]);
                }
            }
        }
    }

    TEST(BitmapTiles, PhotoGridIsPlacedAndClipped)
    {
        std::vector<InterleavedPixels> tiles;
        for (uint8_t tile = 1; tile <= 48; ++tile)
        {
            tiles.push_back(LabelledTile(tile, 512, 512));
        }
        // 4032 / 512 is 7.875 and 3024 / 512 is 5.906, so the grid is 8 by 6 = 48 tiles, and the
        // last column and row are cut to 448 and 464 pixels.
        BitmapImage bitmap(ImageSize{4032, 3024});
        const CodecTest::LoggedRun run = CodecTest::RunLogged([&] { bitmap.WriteTiles(tiles); });

        ASSERT_FALSE(run.failed) << run.error;
        ASSERT_EQ(run.lines.size(), 48u);
        EXPECT_EQ(run.lines[0], "Writing tile (512x512) at 0,0");
        EXPECT_EQ(run.lines[7], "Writing tile (512x512) at 3584,0");
        EXPECT_EQ(run.lines[8], "Writing tile (512x512) at 0,512");
        EXPECT_EQ(run.lines[40], "Writing tile (512x512) at 0,2560");
        EXPECT_EQ(run.lines[47], "Writing tile (512x512) at 3584,2560");
        EXPECT_EQ(bitmap.GetSize(), (ImageSize{4032, 3024}));
        ExpectTilesPlaced(bitmap, 512, 512, 48);
    }

    struct PlacementCase
    {
        ImageSize bitmap;
        uint32_t tileWidth;
        uint32_t tileHeight;
        size_t tileCount;
    };

    TEST(BitmapTiles, PlacementCases)
    {
        // With 3 tiles on 10x6, index 3 would start the second tile row, so that row stays black.
        // With 9 tiles the third tile row would start at y = 8, below the 6 rows. For 0x0, columns
        // is (0 + 3) / 4 = 0 and there is no pixel to check.
        const PlacementCase cases[] = {
            {{10, 6}, 4, 4, 6},  // both edges clipped
            {{8, 8}, 4, 4, 4},   // exact fit
            {{10, 6}, 4, 4, 3},  // too few tiles: the rest stays black
            {{10, 6}, 4, 4, 9},  // too many tiles: rows below the bitmap are dropped
            {{3, 3}, 4, 4, 1},   // one tile larger than the bitmap
            {{0, 0}, 4, 4, 2},   // nothing to fill
        };
        for (const PlacementCase& placement : cases)
        {
            SCOPED_TRACE(placement.bitmap.ToString() + " with " + std::to_string(placement.tileCount) + " tiles");
            std::vector<InterleavedPixels> tiles;
            for (size_t tile = 1; tile <= placement.tileCount; ++tile)
            {
                tiles.push_back(LabelledTile(static_cast<uint8_t>(tile), placement.tileWidth, placement.tileHeight));
            }
            BitmapImage bitmap(placement.bitmap);
            bitmap.WriteTiles(tiles);
            ExpectTilesPlaced(bitmap, placement.tileWidth, placement.tileHeight, placement.tileCount);
        }
    }

    TEST(BitmapTiles, RefusedListCopiesNothing)
    {
        InterleavedPixels shortTile = LabelledTile(3, 4, 4);
        // Dropping one byte leaves 47 bytes for a 4x4 tile that needs 48.
        shortTile.pixels.pop_back();
        // Each list has a good tile first, so a bitmap still all zero and no log line show the
        // whole list is checked before any tile is written. 2^62 x 2 pixels at three bytes is 3 x
        // 2^63, past 64 bits.
        const std::vector<std::vector<InterleavedPixels>> refused = {
            {LabelledTile(1, 4, 4), LabelledTile(2, 4, 2)},  // a different size
            {LabelledTile(1, 4, 4), LabelledTile(2, 2, 4)},
            {LabelledTile(1, 4, 4), shortTile},              // bytes not matching the size
            {InterleavedPixels{ImageSize{uint64_t{1} << 62, 2}, {}}}, // a byte count that overflows
        };
        for (const std::vector<InterleavedPixels>& tiles : refused)
        {
            BitmapImage bitmap(ImageSize{8, 4});
            const CodecTest::LoggedRun run = CodecTest::RunLogged([&] { bitmap.WriteTiles(tiles); });
            EXPECT_EQ(run.error, "Invalid tile size");
            EXPECT_TRUE(run.lines.empty());
            // 8 x 4 pixels at three bytes each is 96.
            EXPECT_EQ(bitmap.GetData(), std::vector<uint8_t>(96, 0));
        }
    }

    TEST(BitmapTiles, EmptyListDoesNothing)
    {
        BitmapImage bitmap(ImageSize{2, 2});
        const CodecTest::LoggedRun run = CodecTest::RunLogged([&] { bitmap.WriteTiles({}); });
        EXPECT_FALSE(run.failed);
        EXPECT_TRUE(run.lines.empty());
        EXPECT_EQ(bitmap.GetData(), std::vector<uint8_t>(12, 0));
    }

    // A bitmap whose pixels hold their own coordinates: (x, y, x + y).
    BitmapImage CoordinateBitmap(uint32_t width, uint32_t height)
    {
        // The third byte is x * 7 + y cut to 8 bits; the bytes reach the bitmap through WriteTiles
        // as one tile of the bitmap's size.
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3);
        uint8_t* pixel = bytes.data();
        for (uint32_t y = 0; y < height; ++y)
        {
            for (uint32_t x = 0; x < width; ++x, pixel += 3)
            {
                pixel[0] = static_cast<uint8_t>(x);
                pixel[1] = static_cast<uint8_t>(y);
                pixel[2] = static_cast<uint8_t>(x * 7 + y);
            }
        }
        BitmapImage bitmap(ImageSize{width, height});
        // One tile the bitmap's size, placed at 0,0, copies the bytes in unchanged.
        bitmap.WriteTiles({InterleavedPixels{ImageSize{width, height}, bytes}});
        return bitmap;
    }

    struct Rotation
    {
        const char* name;
        HEIC::Turn turn;
        bool swapsDimensions;
        // Where source pixel (x, y) of a width x height picture lands, as (column, row).
        std::pair<uint64_t, uint64_t> (*destination)(uint64_t x, uint64_t y, uint64_t width, uint64_t height);
    };

    // The 90-degree turn sends source (x, y) to column height - 1 - y, row x: in 3x2 the
    // bottom-left pixel (0, 1) goes to column 0, row 0. The 270-degree turn sends (x, y) to column
    // y, row width - 1 - x.
    const Rotation rotations[] = {
        {"90", HEIC::Turn::Clockwise90, true,
         [](uint64_t x, uint64_t y, uint64_t, uint64_t height) { return std::make_pair(height - 1 - y, x); }},
        {"180", HEIC::Turn::Clockwise180, false,
         [](uint64_t x, uint64_t y, uint64_t width, uint64_t height) {
             return std::make_pair(width - 1 - x, height - 1 - y);
         }},
        {"270", HEIC::Turn::Clockwise270, true,
         [](uint64_t x, uint64_t y, uint64_t width, uint64_t) { return std::make_pair(y, width - 1 - x); }},
    };

    // Sizes around the rotation's block size as well as small and one-pixel-thin ones.
    TEST(BitmapRotation, EveryPixelLandsWhereItBelongs)
    {
        const ImageSize sizes[] = {{3, 2}, {1, 5}, {5, 1}, {64, 64}, {67, 45}, {130, 129}};
        for (const Rotation& rotation : rotations)
        {
            for (const ImageSize& size : sizes)
            {
                SCOPED_TRACE(std::string(rotation.name) + " " + size.ToString());
                const BitmapImage source =
                    CoordinateBitmap(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height));
                // The copy leaves source unrotated to compare against.
                BitmapImage rotated = source;
                rotated.Rotate(rotation.turn);
                const ImageSize expectedSize = rotation.swapsDimensions ? ImageSize{size.height, size.width} : size;
                ASSERT_EQ(rotated.GetSize(), expectedSize);
                ASSERT_EQ(rotated.GetData().size(), source.GetData().size());
                for (uint64_t y = 0; y < size.height; ++y)
                {
                    for (uint64_t x = 0; x < size.width; ++x)
                    {
                        const auto [column, row] = rotation.destination(x, y, size.width, size.height);
                        const uint8_t* from = source.GetData().data() + (y * size.width + x) * 3;
                        // Rows of the result are expectedSize.width pixels long, which differs
                        // from the source width after a quarter turn.
                        const uint8_t* to = rotated.GetData().data() + (row * expectedSize.width + column) * 3;
                        ASSERT_EQ(std::vector<uint8_t>(to, to + 3), std::vector<uint8_t>(from, from + 3))
                            << "pixel " << x << "," << y;
                    }
                }
            }
        }
    }

    TEST(BitmapRotation, WorkedExamplesOnThreeByTwo)
    {
        // Pixel (x, y) of CoordinateBitmap starts with x, y.
        struct Example
        {
            HEIC::Turn turn;
            ImageSize size;
            uint8_t topLeftX, topLeftY;
        };
        // Traced through the table above: Clockwise270 sends (2, 0) to column 0, row 3 - 1 - 2 =
        // 0, and Clockwise180 sends (2, 1) to (3 - 1 - 2, 2 - 1 - 1) = (0, 0).
        const Example examples[] = {
            {HEIC::Turn::Clockwise90, {2, 3}, 0, 1},  // the source's bottom-left pixel
            {HEIC::Turn::Clockwise270, {2, 3}, 2, 0}, // the source's top-right pixel
            {HEIC::Turn::Clockwise180, {3, 2}, 2, 1}, // the source's bottom-right pixel
        };
        for (const Example& example : examples)
        {
            BitmapImage bitmap = CoordinateBitmap(3, 2);
            bitmap.Rotate(example.turn);
            EXPECT_EQ(bitmap.GetSize(), example.size);
            EXPECT_EQ(bitmap.GetData()[0], example.topLeftX);
            EXPECT_EQ(bitmap.GetData()[1], example.topLeftY);
        }
    }

    TEST(BitmapRotation, EmptyBitmapStaysEmpty)
    {
        for (const Rotation& rotation : rotations)
        {
            BitmapImage bitmap;
            // A default bitmap stays 0x0 under each of the three turns.
            bitmap.Rotate(rotation.turn);
            EXPECT_EQ(bitmap.GetSize(), (ImageSize{0, 0}));
            EXPECT_TRUE(bitmap.GetData().empty());
        }
    }
}

namespace
{
    // A tile converted straight from a decoder's frame, whose rows lie apart (padded strides,
    // planes in separate places), gives the bitmap that the same planes packed give, in every
    // chroma format and depth and under a turn and a mirror.
    TEST(BitmapImageFromFrame, PlanesWithStridesConvertAsPackedPlanes)
    {
        using HEIC::ChromaFormat;
        struct Case
        {
            ChromaFormat chroma;
            uint32_t bitDepth;
            uint32_t outputDepth;
            HEIC::Orientation orientation;
        };
        // Fields are chroma format, input bit depth, output depth and orientation; the cases mix
        // input depths of 8, 10 and 12 with outputs of 8 and 16 bits, and Monochrome gives grey
        // output.
        const Case cases[] = {
            {ChromaFormat::YUV420, 8, 8, {}},
            {ChromaFormat::YUV422, 10, 16, {}},
            {ChromaFormat::YUV422, 10, 8, {false, HEIC::Turn::Clockwise90}},
            {ChromaFormat::YUV444, 12, 16, {true, HEIC::Turn::Clockwise180}},
            {ChromaFormat::Monochrome, 10, 16, {true, HEIC::Turn::None}},
        };
        std::mt19937 random(7);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.chroma)) + " " + std::to_string(c.bitDepth));
            HEIC::PictureFormat format;
            format.chroma = c.chroma;
            format.bitDepth = c.bitDepth;
            const ImageSize size{10, 6};
            const bool grey = c.chroma == ChromaFormat::Monochrome;
            const HEIC::PixelLayout layout{grey ? HEIC::ColourModel::Grey : HEIC::ColourModel::RGB, c.outputDepth,
                                           false};
            const HEIC::SampleConversion::SampleConverter converter(format, layout);

            // Packed planes of random samples of the depth, and the same planes spread out.
            DecodedPicture packed{size, std::vector<uint8_t>(format.PictureBytes(size))};
            const uint32_t sampleBytes = format.BytesPerSample();
            for (std::size_t index = 0; index < packed.planes.size(); index += sampleBytes)
            {
                // The mask keeps each sample within bitDepth bits; with two bytes per sample the
                // low byte comes first.
                const uint32_t sample = random() & ((1u << c.bitDepth) - 1);
                packed.planes[index] = static_cast<uint8_t>(sample);
                if (sampleBytes == 2)
                {
                    packed.planes[index + 1] = static_cast<uint8_t>(sample >> 8);
                }
            }
            std::vector<std::vector<uint8_t>> spread(3);
            HEIC::DecodedPlanesView view;
            view.size = size;
            // from walks the packed buffer row after row and plane after plane, so the packed
            // layout is taken to be each plane's rows back to back.
            const uint8_t* from = packed.planes.data();
            // A Monochrome frame has only plane 0, and the view's chroma entries are not filled
            // in.
            for (int plane = 0; plane < (grey ? 1 : 3); ++plane)
            {
                const uint64_t rowBytes = (plane == 0 ? size.width : format.ChromaWidth(size.width)) * sampleBytes;
                const uint64_t rows = plane == 0 ? size.height : format.ChromaHeight(size.height);
                // Padding of 5 + plane bytes gives each plane a different stride, and the 0xEE
                // filler would change the output if any padding byte were read.
                const uint64_t stride = rowBytes + 5 + plane;
                spread[plane].assign(rows * stride, 0xEE);
                for (uint64_t row = 0; row < rows; ++row, from += rowBytes)
                {
                    std::copy(from, from + rowBytes, spread[plane].begin() + static_cast<std::ptrdiff_t>(row * stride));
                }
                view.planes[plane] = spread[plane].data();
                view.strides[plane] = stride;
            }

            const ImageSize bitmapSize = HEIC::OrientedSize(size, c.orientation);
            // The placement covers the whole tile at 0,0, and each bitmap takes the size
            // OrientedSize gives for the case's orientation.
            const BitmapImage::TilePlacement placement{0, 0, size.width, size.height};
            BitmapImage expected(bitmapSize, layout.BytesPerPixel());
            expected.ConvertTileInPlace(packed, converter, format, layout, placement, c.orientation);
            BitmapImage fromFrame(bitmapSize, layout.BytesPerPixel());
            // The same ConvertTileInPlace call takes either the packed DecodedPicture or the
            // strided view, so the two bitmaps differ only in how rows are found.
            fromFrame.ConvertTileInPlace(view, converter, format, layout, placement, c.orientation);
            EXPECT_EQ(fromFrame.GetData(), expected.GetData());
        }
    }
}
