#include "heic/JPEGEncoder.hpp"
#include "heic/PNGEncoder.hpp"
#include "tests/heic/CodecTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    std::vector<uint8_t> RandomPixels(ImageSize size, uint32_t seed)
    {
        std::mt19937 random(seed);
        std::vector<uint8_t> bytes(size.width * size.height * 3);
        for (std::size_t index = 0; index < bytes.size(); ++index)
        {
            // Smooth enough to compress like a picture, noisy enough to touch every coefficient.
            bytes[index] = static_cast<uint8_t>((index / 3) % 251 + random() % 5);
        }
        return bytes;
    }

    struct Encoding
    {
        std::vector<uint8_t> bytes;
        std::vector<std::string> lines;
        std::string error;
        std::vector<uint64_t> rowsAsked;
    };

    // A row source over pixels that notes the rows asked for, and fails at failAt.
    HEIC::JPEGEncoder::RowSource Rows(const std::vector<uint8_t>& pixels, ImageSize size, std::vector<uint64_t>& asked,
                                      uint64_t failAt = UINT64_MAX)
    {
        return [&pixels, size, &asked, failAt](uint64_t row)
        {
            asked.push_back(row);
            if (row == failAt)
            {
                throw std::runtime_error("row unavailable");
            }
            return pixels.data() + row * size.width * 3;
        };
    }

    Encoding EncodeJPEG(const std::vector<uint8_t>& pixels, ImageSize size, int colourModel, bool byRows,
                        uint64_t failAt = UINT64_MAX)
    {
        Encoding result;
        const auto run = CodecTest::RunLogged(
            [&]
            {
                HEIC::JPEGEncoder encoder(90);
                encoder.SetExifData({'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42});
                encoder.SetICCProfile(std::vector<uint8_t>(70000, 7));
                if (byRows)
                {
                    encoder.EncodeRows(size, colourModel, Rows(pixels, size, result.rowsAsked, failAt), result.bytes);
                }
                else
                {
                    encoder.Encode(pixels, size, colourModel, result.bytes);
                }
            });
        result.lines = run.lines;
        result.error = run.error;
        return result;
    }

    Encoding EncodePNG(const std::vector<uint8_t>& pixels, ImageSize size, bool byRows, uint64_t failAt = UINT64_MAX)
    {
        Encoding result;
        const auto run = CodecTest::RunLogged(
            [&]
            {
                if (byRows)
                {
                    HEIC::PNGEncoder().EncodeRows(size, Rows(pixels, size, result.rowsAsked, failAt), result.bytes);
                }
                else
                {
                    HEIC::PNGEncoder().Encode(pixels, size, result.bytes);
                }
            });
        result.lines = run.lines;
        result.error = run.error;
        return result;
    }

    std::vector<uint64_t> AllRows(uint64_t height)
    {
        std::vector<uint64_t> rows(height);
        for (uint64_t row = 0; row < height; ++row)
        {
            rows[row] = row;
        }
        return rows;
    }

    TEST(EncodeRows, GivesTheBytesAndLinesOfEncodeAskingForEachRowOnceInOrder)
    {
        for (const ImageSize size : {ImageSize{1, 1}, ImageSize{37, 21}, ImageSize{300, 200}})
        {
            SCOPED_TRACE(size.ToString());
            const std::vector<uint8_t> pixels = RandomPixels(size, static_cast<uint32_t>(size.width));
            for (const int colourModel : {0, 1})
            {
                const Encoding whole = EncodeJPEG(pixels, size, colourModel, false);
                const Encoding rows = EncodeJPEG(pixels, size, colourModel, true);
                ASSERT_EQ(whole.error, "");
                EXPECT_FALSE(whole.bytes.empty());
                EXPECT_TRUE(rows.bytes == whole.bytes) << "JPEG, colour model " << colourModel;
                EXPECT_EQ(rows.lines, whole.lines);
                EXPECT_EQ(rows.rowsAsked, AllRows(size.height));
            }
            const Encoding whole = EncodePNG(pixels, size, false);
            const Encoding rows = EncodePNG(pixels, size, true);
            ASSERT_EQ(whole.error, "");
            EXPECT_TRUE(rows.bytes == whole.bytes) << "PNG";
            EXPECT_EQ(rows.lines, whole.lines);
            EXPECT_EQ(rows.rowsAsked, AllRows(size.height));
        }
    }

    TEST(EncodeRows, ARowSourceFailureEndsTheEncodingWithNothingWritten)
    {
        const ImageSize size{64, 48};
        const std::vector<uint8_t> pixels = RandomPixels(size, 3);
        const Encoding jpeg = EncodeJPEG(pixels, size, 0, true, 20);
        EXPECT_EQ(jpeg.error, "row unavailable");
        EXPECT_TRUE(jpeg.bytes.empty());
        EXPECT_EQ(jpeg.rowsAsked.back(), 20u);

        const Encoding png = EncodePNG(pixels, size, true, 20);
        EXPECT_EQ(png.error, "row unavailable");
        EXPECT_TRUE(png.bytes.empty());
        EXPECT_EQ(png.rowsAsked.back(), 20u);

        // The failure leaves nothing behind: the next encoding is whole.
        EXPECT_TRUE(EncodeJPEG(pixels, size, 0, true).bytes == EncodeJPEG(pixels, size, 0, false).bytes);
    }
}
