/*
 * Encodes bitmaps with HEIC::PNGEncoder and reads the bytes back with the CodecTest PNG helpers.
 * The tests check the log lines, the header fields, the chunk sequence, and an exact pixel match,
 * since PNG is lossless. Failure cases check the exception text, whether out was cleared, and how
 * many log lines libpng produced before giving up.
 */
#include "heic/encoders/PNGEncoder.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <gtest/gtest.h>

#include <png.h>

#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    // Uses the default PixelLayout, which the one-pixel test shows comes out as 8-bit RGB without
    // interlacing.
    std::vector<uint8_t> Encode(const std::vector<uint8_t>& pixels, ImageSize size)
    {
        std::vector<uint8_t> out;
        HEIC::PNGEncoder().EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size), out);
        return out;
    }

    TEST(PNGEncoder, OnePixelImageLogsItsSteps)
    {
        std::vector<uint8_t> out;
        const CodecTest::LoggedRun run = CodecTest::RunLogged([&] {
            HEIC::PNGEncoder().EncodeRows(ImageSize{1, 1}, HEIC::PixelLayout{},
                                          HEIC::RowsOfBitmap({10, 20, 30}, ImageSize{1, 1}), out);
        });
        ASSERT_FALSE(run.failed) << run.error;
        // Unlike the JPEG encoder, no scanline count is logged, and the size line quotes the bytes
        // returned.
        const std::vector<std::string> expected{"Creating a 1x1 PNG file",
                                                "PNG data is " + std::to_string(out.size()) + " bytes"};
        EXPECT_EQ(run.lines, expected);

        const CodecTest::DecodedPNG decoded = CodecTest::ReadPNG(out);
        EXPECT_EQ(decoded.width, 1u);
        EXPECT_EQ(decoded.height, 1u);
        EXPECT_EQ(decoded.bitDepth, 8);
        EXPECT_EQ(decoded.colourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(decoded.interlaceType, PNG_INTERLACE_NONE);
        EXPECT_EQ(decoded.pixels, (std::vector<uint8_t>{10, 20, 30}));
    }

    // Large enough for several IDAT chunks; odd sizes catch row-stride mistakes.
    TEST(PNGEncoder, HoldsOnlyHeaderDataAndEndChunksAndEveryPixel)
    {
        // A 301-pixel row is 903 bytes, not a multiple of 4, and the 1x64 image has single-pixel
        // rows.
        const ImageSize sizes[] = {{301, 207}, {2, 3}, {1, 64}};
        for (const ImageSize& size : sizes)
        {
            SCOPED_TRACE(size.ToString());
            const auto width = static_cast<uint32_t>(size.width);
            const auto height = static_cast<uint32_t>(size.height);
            const std::vector<uint8_t> picture = HEICTest::NaturalPicture(width, height);
            const std::vector<uint8_t> png = Encode(picture, size);

            // Any chunk between IHDR and IEND other than IDAT, such as an ancillary chunk, fails
            // the check.
            const std::vector<std::string> chunks = CodecTest::ReadPNGChunkTypes(png);
            ASSERT_GE(chunks.size(), 3u);
            EXPECT_EQ(chunks.front(), "IHDR");
            EXPECT_EQ(chunks.back(), "IEND");
            for (size_t index = 1; index + 1 < chunks.size(); ++index)
            {
                EXPECT_EQ(chunks[index], "IDAT");
            }

            const CodecTest::DecodedPNG decoded = CodecTest::ReadPNG(png);
            EXPECT_EQ(decoded.width, width);
            EXPECT_EQ(decoded.height, height);
            EXPECT_EQ(decoded.pixels, picture);
        }
    }

    TEST(PNGEncoder, LargePictureSpansSeveralDataChunks)
    {
        const std::vector<std::string> chunks =
            CodecTest::ReadPNGChunkTypes(Encode(HEICTest::NaturalPicture(301, 207), ImageSize{301, 207}));
        // More than three chunks means at least two IDAT chunks.
        EXPECT_GT(chunks.size(), 3u);
    }

    struct EncodeFailure
    {
        const char* name;
        ImageSize size;
        size_t pixelBytes;
        std::string error;
        size_t logLines;
    };

    // Each leaves out empty and, under the sanitizers, no libpng structure behind.
    TEST(PNGEncoder, FailuresAreReportedAsExceptions)
    {
        const std::string badSize = "Invalid image dimensions or data size";
        // A 4x4 RGB bitmap needs 48 bytes, and 2^62 x 4 x 3 overflows 64 bits; these are refused
        // before libpng is called and log nothing. The zero sizes and the 1000001-pixel width have
        // matching byte counts, so they reach libpng's header check, whose default width limit is
        // 1000000.
        const EncodeFailure failures[] = {
            {"one byte short", {4, 4}, 47, badSize, 0},
            {"one byte long", {4, 4}, 49, badSize, 0},
            {"byte count overflowing", {uint64_t{1} << 62, 4}, 0, badSize, 0},
            // The creation line, then libpng's warning about the header and its error.
            {"zero width", {0, 5}, 0, "Unknown PNG error", 3},
            {"zero height", {5, 0}, 0, "Unknown PNG error", 3},
            {"beyond the library's width limit", {1000001, 1}, 3000003, "Unknown PNG error", 3},
        };
        for (const EncodeFailure& failure : failures)
        {
            SCOPED_TRACE(failure.name);
            std::vector<uint8_t> out{1, 2, 3};
            const CodecTest::LoggedRun run = CodecTest::RunLogged([&] {
                HEIC::PNGEncoder().EncodeRows(
                    failure.size, HEIC::PixelLayout{},
                    HEIC::RowsOfBitmap(std::vector<uint8_t>(failure.pixelBytes, 0), failure.size), out);
            });
            EXPECT_EQ(run.error, failure.error);
            // A bitmap of the wrong size is refused before the encoder is asked: out is not touched.
            EXPECT_EQ(out, failure.error == badSize ? std::vector<uint8_t>({1, 2, 3}) : std::vector<uint8_t>());
            // Expects three lines for libpng failures and none for bitmap size errors; the last
            // libpng line is its header complaint.
            ASSERT_EQ(run.lines.size(), failure.logLines);
            if (failure.logLines > 0)
            {
                EXPECT_EQ(run.lines.back(), "Invalid IHDR data");
            }
        }
    }
}
