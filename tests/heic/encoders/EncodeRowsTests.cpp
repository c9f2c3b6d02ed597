/*
 * Checks that feeding JPEG and PNG encoders through a row source gives the same bytes and log
 * lines as handing them a whole bitmap. Each row must be asked for exactly once, in order.
 * Encoding captures one logged run: the output, the log lines, any error and the rows the counting
 * source was asked for. A source that throws at a chosen row must end the encoding with empty
 * output and leave the next encoding unaffected. The same holds for JPEG fed YCbCr 4:2:0 planes,
 * whose output must match that of the same picture expanded into Y, Cb, Cr triples.
 */
#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/PNGEncoder.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    // Three bytes per pixel. The largest value is 250 + 4 = 254, so nothing wraps.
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
        // Filled only by the counting sources; it stays empty when RowsOfBitmap is used.
        std::vector<uint64_t> rowsAsked;
    };

    // A row source over pixels that notes the rows asked for, and fails at failAt.
    HEIC::BitmapRowSource Rows(const std::vector<uint8_t>& pixels, ImageSize size, std::vector<uint64_t>& asked,
                               uint64_t failAt = UINT64_MAX)
    {
        // The row is recorded before the throw, so the failing row is the last entry in asked.
        // pixels and asked are captured by reference and must outlive the source.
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

    // A YCbCr 4:2:0 picture in planes, and the same picture as Y, Cb, Cr triples with each chroma
    // sample over its 2x2 block.
    struct PlanarPicture
    {
        // Rounds up so an odd last column gets its own chroma sample: width 37 gives 19.
        uint64_t chromaWidth = 0;
        std::vector<uint8_t> luma;
        std::vector<uint8_t> blue;
        std::vector<uint8_t> red;
        std::vector<uint8_t> triples;
    };

    PlanarPicture RandomPlanes(ImageSize size, uint32_t seed)
    {
        std::mt19937 random(seed);
        PlanarPicture picture;
        picture.chromaWidth = (size.width + 1) / 2;
        // For example, 37x21 gives 19 * 11 = 209 chroma samples per plane.
        const uint64_t chromaSamples = picture.chromaWidth * ((size.height + 1) / 2);
        for (uint64_t index = 0; index < size.width * size.height; ++index)
        {
            // Luma stays within 198 + 39 = 237. Cb stays in 96..159 and Cr within 128 + 49 + 8 =
            // 185, so all fit a byte.
            picture.luma.push_back(static_cast<uint8_t>(index % 199 + random() % 40));
        }
        for (uint64_t index = 0; index < chromaSamples; ++index)
        {
            picture.blue.push_back(static_cast<uint8_t>(96 + random() % 64));
            picture.red.push_back(static_cast<uint8_t>(128 + index % 50 + random() % 9));
        }
        for (uint64_t y = 0; y < size.height; ++y)
        {
            for (uint64_t x = 0; x < size.width; ++x)
            {
                // Pixel (x, y) takes the chroma sample at row y / 2 and column x / 2. For 37x21,
                // pixel (36, 20) maps to 10 * 19 + 18 = 208, the last sample.
                const uint64_t chroma = (y / 2) * picture.chromaWidth + x / 2;
                picture.triples.push_back(picture.luma[y * size.width + x]);
                picture.triples.push_back(picture.blue[chroma]);
                picture.triples.push_back(picture.red[chroma]);
            }
        }
        return picture;
    }

    HEIC::PlanarRowSource PlanarRows(const PlanarPicture& picture, ImageSize size, std::vector<uint64_t>& asked,
                                     uint64_t failAt)
    {
        // Luma rows 2k and 2k + 1 get the same chroma pointers, the 2x2 sharing that the triples
        // repeat.
        return [&picture, size, &asked, failAt](uint64_t row)
        {
            asked.push_back(row);
            if (row == failAt)
            {
                throw std::runtime_error("row unavailable");
            }
            const uint64_t chroma = (row / 2) * picture.chromaWidth;
            return HEIC::PlanarRow{picture.luma.data() + row * size.width, picture.blue.data() + chroma,
                                   picture.red.data() + chroma};
        };
    }

    // Exif data and a profile of two segments, so that everything before the frame is written too.
    void AddSegments(HEIC::JPEGEncoder& encoder)
    {
        // 70000 bytes exceed what one JPEG marker segment can hold, so the profile must be split.
        encoder.SetExifData({'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42});
        encoder.SetICCProfile(std::vector<uint8_t>(70000, 7));
    }

    // A fresh encoder is built inside each logged run, so no state carries over between runs.
    Encoding EncodePlanarJPEG(const PlanarPicture& picture, ImageSize size, uint32_t quality,
                              uint64_t failAt = UINT64_MAX)
    {
        Encoding result;
        const auto run = CodecTest::RunLogged(
            [&]
            {
                HEIC::JPEGEncoder encoder(quality);
                AddSegments(encoder);
                encoder.EncodePlanes(size, HEIC::PixelLayout{HEIC::ColourModel::YCbCr},
                                     PlanarRows(picture, size, result.rowsAsked, failAt), result.bytes);
            });
        result.lines = run.lines;
        result.error = run.error;
        return result;
    }

    // colourModel 1 selects YCbCr and any other value RGB. byRows picks the counting, possibly
    // failing source over RowsOfBitmap.
    Encoding EncodeJPEG(const std::vector<uint8_t>& pixels, ImageSize size, int colourModel, bool byRows,
                        uint64_t failAt = UINT64_MAX, uint32_t quality = 90)
    {
        Encoding result;
        const auto run = CodecTest::RunLogged(
            [&]
            {
                HEIC::JPEGEncoder encoder(quality);
                AddSegments(encoder);
                if (byRows)
                {
                    encoder.EncodeRows(
                        size, HEIC::PixelLayout{colourModel == 1 ? HEIC::ColourModel::YCbCr : HEIC::ColourModel::RGB},
                        Rows(pixels, size, result.rowsAsked, failAt), result.bytes);
                }
                else
                {
                    encoder.EncodeRows(
                        size, HEIC::PixelLayout{colourModel == 1 ? HEIC::ColourModel::YCbCr : HEIC::ColourModel::RGB},
                        HEIC::RowsOfBitmap(pixels, size), result.bytes);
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
                    HEIC::PNGEncoder().EncodeRows(size, HEIC::PixelLayout{},
                                                  Rows(pixels, size, result.rowsAsked, failAt), result.bytes);
                }
                else
                {
                    HEIC::PNGEncoder().EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size),
                                                  result.bytes);
                }
            });
        result.lines = run.lines;
        result.error = run.error;
        return result;
    }

    // The exact sequence every successful run must have asked for: 0, 1, ..., height - 1.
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
        // Includes a single pixel and odd sizes; the width doubles as the random seed.
        for (const ImageSize size : {ImageSize{1, 1}, ImageSize{37, 21}, ImageSize{300, 200}})
        {
            SCOPED_TRACE(size.ToString());
            const std::vector<uint8_t> pixels = RandomPixels(size, static_cast<uint32_t>(size.width));
            for (const int colourModel : {0, 1})
            {
                const Encoding whole = EncodeJPEG(pixels, size, colourModel, false);
                const Encoding rows = EncodeJPEG(pixels, size, colourModel, true);
                // An assert, so a failed whole-bitmap run stops before its empty bytes are
                // compared.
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
        // Fails at row 20 of 48. The error text must pass through, and no row after 20 may be
        // asked for.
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

    TEST(EncodeRows, PlanesGiveTheBytesAndLinesOfTheirTriples)
    {
        // Sizes on and off the edges of the library's 16x16 blocks, odd ones whose last column or
        // row has a chroma block of its own, and one taller than a block row only by one row.
        const ImageSize sizes[] = {{1, 1},   {2, 2},  {1, 17},  {17, 1},   {16, 16},  {33, 47},
                                   {37, 21}, {18, 2}, {64, 17}, {300, 200}, {511, 33}};
        // Each size gets its own seed from width * 7 + height.
        for (const ImageSize size : sizes)
        {
            SCOPED_TRACE(size.ToString());
            const PlanarPicture picture = RandomPlanes(size, static_cast<uint32_t>(size.width * 7 + size.height));
            // Quality 100 and 20 are run beside the default 90, so both the highest and a low
            // quality setting are compared.
            for (const uint32_t quality : {90u, 100u, 20u})
            {
                SCOPED_TRACE("quality " + std::to_string(quality));
                const Encoding triples = EncodeJPEG(picture.triples, size, 1, false, UINT64_MAX, quality);
                const Encoding planes = EncodePlanarJPEG(picture, size, quality);
                ASSERT_EQ(triples.error, "");
                ASSERT_EQ(planes.error, "");
                // The planes must give the bytes of the triples exactly, not just a similar
                // picture.
                EXPECT_TRUE(planes.bytes == triples.bytes);
                EXPECT_EQ(planes.lines, triples.lines);
                EXPECT_EQ(planes.rowsAsked, AllRows(size.height));
            }
        }
    }

    TEST(EncodeRows, APlanarRowSourceFailureEndsTheEncodingWithNothingWritten)
    {
        const ImageSize size{64, 48};
        const PlanarPicture picture = RandomPlanes(size, 5);
        // Row 21 is odd, so it shares its chroma row with row 20, which was already delivered.
        const Encoding failed = EncodePlanarJPEG(picture, size, 90, 21);
        EXPECT_EQ(failed.error, "row unavailable");
        EXPECT_TRUE(failed.bytes.empty());
        EXPECT_EQ(failed.rowsAsked.back(), 21u);
        // Both sides use quality 90, so equal bytes show that the failed run left nothing behind.
        EXPECT_TRUE(EncodePlanarJPEG(picture, size, 90).bytes == EncodeJPEG(picture.triples, size, 1, false).bytes);
    }
}
