/*
 * Tests the HEVC test decoder against streams that HEICTest::EncodeHEVC produces: the shape of the
 * encoded stream, the decoded size and log lines, the pixels that come back, and how decoded tiles
 * fill, clip and rotate inside a BitmapImage. Most tests encode a picture, wrap it in a
 * CodedStream with a nominal size, decode it, and then compare sizes or sample colours. The tile
 * tests share one set of four decoded tiles that is built once. The failure tests run each bad
 * stream through CodecTest::RunLogged, then check the error text, the number of log lines and that
 * the output was reset.
 */
#include "tests/fixtures/HEVCDecoder.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/HEVCItemParts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    using HEIC::CodedStream;
    using HEIC::DecodedPicture;
    using HEIC::InterleavedPixels;
    using HEIC::ImageSize;
    using HEICTest::RGBColour;

    // The cast keeps only the low byte, so the ramp wraps every 64 pixels. For example, (20, 45)
    // gives (80, 180, 128), and x = 64 comes back to red 0.
    HEICTest::PixelFunction Gradient()
    {
        return [](uint32_t x, uint32_t y) {
            return RGBColour{static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), 128};
        };
    }

    // Goes through the decoder's YUV 4:2:0 output and then BitmapImage's conversion, so the result
    // holds three interleaved bytes per pixel.
    InterleavedPixels DecodeToRGB(const CodedStream& coded)
    {
        DecodedPicture yuv;
        HEICTest::HEVCDecoder().Decode(coded, yuv);
        InterleavedPixels rgb;
        HEIC::BitmapImage::ConvertYUV420pToRGB(yuv, rgb);
        return rgb;
    }

    // Lossy coding and the chroma subsampling move colours a little; flat areas and smooth
    // gradients stay well within this.
    constexpr int lossyTolerance = 12;

    void ExpectColourNear(const std::vector<uint8_t>& pixels, uint64_t width, uint64_t x, uint64_t y,
                          RGBColour expected)
    {
        // Pixels are packed three bytes each, row after row. For example, (1, 1) in a 64-wide
        // picture starts at byte (64 + 1) * 3 = 195.
        const uint8_t* pixel = pixels.data() + (y * width + x) * 3;
        EXPECT_NEAR(pixel[0], expected.red, lossyTolerance) << "red at " << x << "," << y;
        EXPECT_NEAR(pixel[1], expected.green, lossyTolerance) << "green at " << x << "," << y;
        EXPECT_NEAR(pixel[2], expected.blue, lossyTolerance) << "blue at " << x << "," << y;
    }

    // The other suites build HEIC items from these streams: one access unit, parameter sets
    // first, the same bytes for the same picture.
    TEST(HEVCEncodingFixture, GivesOneAccessUnitWithItsParameterSets)
    {
        // The stream is Annex B, so it must open with the four-byte start code 0 0 0 1.
        const std::vector<uint8_t> annexB = HEICTest::EncodeHEVC(64, 64, Gradient());
        ASSERT_GE(annexB.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(annexB.begin(), annexB.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));

        std::vector<uint8_t> types;
        for (const auto& nalUnit : HEICTest::SplitAnnexBIntoNALUnits(annexB))
        {
            types.push_back(HEICTest::NALUnitType(nalUnit));
        }
        ASSERT_GE(types.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(types.begin(), types.begin() + 3),
                  (std::vector<uint8_t>{HEICTest::NALType::VPS, HEICTest::NALType::SPS, HEICTest::NALType::PPS}));
        // Every unit after the three parameter sets must be an IRAP slice, with a NAL type from 16
        // to 21.
        for (size_t index = 3; index < types.size(); ++index)
        {
            EXPECT_GE(types[index], 16) << "an intra (IRAP) slice";
            EXPECT_LE(types[index], 21) << "an intra (IRAP) slice";
        }
        // Encoding the same picture a second time must give identical bytes, so other suites can
        // compare streams byte for byte.
        EXPECT_EQ(HEICTest::EncodeHEVC(64, 64, Gradient()), annexB);
    }

    TEST(HEVCDecoder, DecodesARealStreamToItsNominalSizeAndLogsBothLines)
    {
        struct Case
        {
            uint32_t width, height;
            const char* decodedLine;
        };
        // Each decoded size is width * height * 3 / 2 bytes of 8-bit 4:2:0 planes. For example, 64
        // * 64 * 1.5 = 6144.
        const Case cases[] = {
            {64, 64, "Decoded size is 6144 bytes"},
            {512, 512, "Decoded size is 393216 bytes"}, // a phone photo's tile
            {96, 32, "Decoded size is 4608 bytes"},
        };
        for (const Case& size : cases)
        {
            SCOPED_TRACE(size.decodedLine);
            const ImageSize nominal{size.width, size.height};
            const CodedStream coded{HEIC::Codec::HEVC, nominal, HEICTest::EncodeHEVC(size.width, size.height, Gradient())};
            DecodedPicture decoded;
            // RunLogged collects the log lines and any error, so a failure is reported here
            // instead of escaping the loop.
            const CodecTest::LoggedRun run =
                CodecTest::RunLogged([&] { HEICTest::HEVCDecoder().Decode(coded, decoded); });

            ASSERT_FALSE(run.failed) << run.error;
            EXPECT_EQ(decoded.size, nominal);
            EXPECT_EQ(decoded.planes.size(), uint64_t{size.width} * size.height * 3 / 2);
            // The first line reports the coded stream's byte count and the second reports the size
            // of the decoded planes, in that order.
            const std::vector<std::string> expectedLines{
                "Initializing the H265 codec - Packet size is " + std::to_string(coded.bytes.size()) + " bytes",
                size.decodedLine,
            };
            EXPECT_EQ(run.lines, expectedLines);
        }
    }

    TEST(HEVCDecoder, GivesBackTheEncodedPixels)
    {
        const InterleavedPixels rgb =
            DecodeToRGB(CodedStream{HEIC::Codec::HEVC, ImageSize{64, 64}, HEICTest::EncodeHEVC(64, 64, Gradient())});
        ASSERT_EQ(rgb.pixels.size(), 64u * 64u * 3u);
        // The sample points stay one pixel inside the edges, where chroma subsampling smears
        // least.
        for (const uint32_t y : {1u, 17u, 32u, 62u})
        {
            for (const uint32_t x : {1u, 20u, 45u, 62u})
            {
                ExpectColourNear(rgb.pixels, 64, x, y, Gradient()(x, y));
            }
        }
    }

    TEST(HEVCDecoder, LosslessStreamDecodesToTheExactPlanes)
    {
        const DecodedPicture picture = HEICTest::MakeYUV420Picture(48, 32, Gradient());
        const CodedStream coded{HEIC::Codec::HEVC, picture.size,
                                HEICTest::EncodeHEVC(picture, HEICTest::HEVCSettings{8, true})};
        DecodedPicture decoded;
        HEICTest::HEVCDecoder().Decode(coded, decoded);
        EXPECT_EQ(decoded, picture);
    }

    TEST(HEVCDecoder, OneDecoderServesManyCalls)
    {
        // A single decoder object decodes pictures of changing sizes in turn; each result must
        // still match its own picture.
        HEICTest::HEVCDecoder decoder;
        for (const uint32_t size : {32u, 64u, 16u})
        {
            const DecodedPicture picture = HEICTest::MakeYUV420Picture(size, size, RGBColour{200, 30, 90});
            DecodedPicture decoded;
            decoder.Decode(CodedStream{HEIC::Codec::HEVC, picture.size, HEICTest::EncodeHEVC(picture)}, decoded);
            EXPECT_EQ(decoded.size, picture.size);
            EXPECT_EQ(decoded.planes.size(), picture.planes.size());
        }
    }

    // Four differently coloured tiles, decoded one by one, placed and rotated as the
    // converter does with a grid image.
    constexpr RGBColour tileColours[4] = {{220, 30, 30}, {30, 200, 40}, {40, 50, 210}, {240, 240, 240}};

    const std::vector<InterleavedPixels>& DecodedTiles()
    {
        // A function-local static, so the four tiles are encoded and decoded once and shared by
        // every HEVCTiles test. They stay in the order of tileColours.
        static const std::vector<InterleavedPixels> tiles = []
        {
            std::vector<InterleavedPixels> decoded;
            for (const RGBColour& colour : tileColours)
            {
                const DecodedPicture picture = HEICTest::MakeYUV420Picture(64, 64, colour);
                decoded.push_back(DecodeToRGB(CodedStream{HEIC::Codec::HEVC, picture.size, HEICTest::EncodeHEVC(picture)}));
            }
            return decoded;
        }();
        return tiles;
    }

    TEST(HEVCTiles, FillTheGridInReadingOrder)
    {
        // The 128x128 grid holds exactly two by two tiles of 64x64 each.
        HEIC::BitmapImage bitmap(ImageSize{128, 128});
        bitmap.WriteTiles(DecodedTiles());
        for (int tile = 0; tile < 4; ++tile)
        {
            // Tiles fill row by row. Tile 3, for example, has left = 64 and top = 64, the
            // bottom-right quadrant.
            const uint64_t left = (tile % 2) * 64;
            const uint64_t top = (tile / 2) * 64;
            // Points on each tile's diagonal: its top-left corner, its middle and its last pixel.
            for (const uint64_t offset : {0u, 31u, 63u})
            {
                ExpectColourNear(bitmap.GetData(), 128, left + offset, top + offset, tileColours[tile]);
            }
        }
    }

    TEST(HEVCTiles, AreClippedAtTheImageEdges)
    {
        // At 100x90, the right-hand tiles keep only columns 64 to 99 and the bottom tiles only
        // rows 64 to 89. The last column and row must still show the right tile.
        HEIC::BitmapImage bitmap(ImageSize{100, 90});
        bitmap.WriteTiles(DecodedTiles());
        EXPECT_EQ(bitmap.GetSize(), (ImageSize{100, 90}));
        ExpectColourNear(bitmap.GetData(), 100, 99, 0, tileColours[1]);
        ExpectColourNear(bitmap.GetData(), 100, 0, 89, tileColours[2]);
        ExpectColourNear(bitmap.GetData(), 100, 99, 89, tileColours[3]);
    }

    struct RotationCase
    {
        const char* name;
        HEIC::Turn turn;
        int topLeftTile; // the tile that ends up in the top-left quadrant
        int topRightTile;
    };

    TEST(HEVCTiles, RotateAsWholePictures)
    {
        // Quadrants are numbered as in reading order. A clockwise quarter turn brings the
        // bottom-left tile (2) to the top-left and the old top-left tile (0) to the top-right. A
        // half turn brings 3 and 2 there, and three quarters bring 1 and 3.
        const RotationCase cases[] = {
            {"90", HEIC::Turn::Clockwise90, 2, 0},
            {"180", HEIC::Turn::Clockwise180, 3, 2},
            {"270", HEIC::Turn::Clockwise270, 1, 3},
        };
        for (const RotationCase& rotation : cases)
        {
            SCOPED_TRACE(rotation.name);
            HEIC::BitmapImage bitmap(ImageSize{128, 128});
            bitmap.WriteTiles(DecodedTiles());
            bitmap.Rotate(rotation.turn);
            // The points (10, 10) and (117, 10) lie well inside the top-left and top-right
            // quadrants.
            ExpectColourNear(bitmap.GetData(), 128, 10, 10, tileColours[rotation.topLeftTile]);
            ExpectColourNear(bitmap.GetData(), 128, 117, 10, tileColours[rotation.topRightTile]);
        }
    }

    // The VPS, SPS and PPS without the slice that follows them.
    std::vector<uint8_t> ParameterSetsOnly(const std::vector<uint8_t>& annexB)
    {
        // The loop looks for the three-byte pattern 0 0 1. The NAL type sits in bits 1 to 6 of the
        // next byte, and types below 32 are coded slices, so the stream is cut just before the
        // first slice.
        for (size_t i = 0; i + 3 < annexB.size(); ++i)
        {
            const bool startCode = annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1;
            if (startCode && ((annexB[i + 3] >> 1) & 0x3F) < 32)
            {
                return std::vector<uint8_t>(annexB.begin(), annexB.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // If there is no slice, the test fails and the whole stream comes back unchanged.
        ADD_FAILURE() << "no slice in the stream";
        return annexB;
    }

    std::vector<uint8_t> Garbage()
    {
        // A fixed 500-byte pattern, the same on every run, so the garbage case can be repeated.
        std::vector<uint8_t> bytes(500);
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = static_cast<uint8_t>(i * 7919 % 251);
        }
        return bytes;
    }

    struct FailureCase
    {
        const char* name;
        ImageSize size;
        std::vector<uint8_t> stream;
        std::string error;
        // If true, the decoder gets as far as logging a decoded size, so two log lines are
        // expected instead of one.
        bool logsDecodedSize;
    };

    // Every failure leaves the output reset; the sanitizer build checks that no library object
    // outlives any of them.
    TEST(HEVCDecoder, FailuresLeaveTheOutputResetAndTellWhy)
    {
        // Both streams are 64x64. The failing cases pair them with a wrong nominal size or a wrong
        // bit depth.
        const std::vector<uint8_t> eightBit = HEICTest::EncodeHEVC(64, 64, Gradient());
        const std::vector<uint8_t> tenBit = HEICTest::EncodeHEVC(64, 64, Gradient(), HEICTest::HEVCSettings{10, false});
        // Streams that hold no whole slice are damaged before they reach the library.
        const std::string damaged = "Coded image data is damaged";
        // The first three cases fail before any decoding, so they log one line. The rest decode
        // and then reject the size, so they log two.
        const FailureCase cases[] = {
            {"garbage", {64, 64}, Garbage(), damaged, false},
            {"empty stream", {64, 64}, {}, damaged, false},
            {"parameter sets only", {64, 64}, ParameterSetsOnly(eightBit), damaged, false},
            {"smaller nominal size", {32, 32}, eightBit, "Invalid data size", true},
            {"transposed nominal size", {32, 128}, eightBit, "Invalid data size", true},
            {"10-bit picture", {64, 64}, tenBit, "Invalid data size", true},
            // Twice the pixels at half the bits: the byte count alone would match.
            {"10-bit picture, byte count matching", {64, 128}, tenBit, "Invalid data size", true},
        };
        for (const FailureCase& failure : cases)
        {
            SCOPED_TRACE(failure.name);
            // The output starts as a non-empty 7x7 picture, so the test can see that the failure
            // reset it.
            DecodedPicture output{ImageSize{7, 7}, std::vector<uint8_t>(10, 1)};
            const CodecTest::LoggedRun run =
                CodecTest::RunLogged([&] { HEICTest::HEVCDecoder().Decode({HEIC::Codec::HEVC, failure.size, failure.stream}, output); });
            EXPECT_EQ(run.error, failure.error);
            EXPECT_EQ(output.size, (ImageSize{0, 0}));
            EXPECT_TRUE(output.planes.empty());
            ASSERT_FALSE(run.lines.empty());
            EXPECT_EQ(run.lines.size(), failure.logsDecodedSize ? 2u : 1u);
        }
    }
}
