/*
 * Tests the WebP encoder by encoding synthetic pictures through row sources and reading the output
 * back with a test WebP reader. Lossless files must decode to exactly the RGBA the samples imply,
 * with alpha only when the layout has it. Lossy files must shrink as quality falls and stay above
 * 30 dB PSNR. Metadata must land in its own chunks of an extended file in both modes. Every
 * rejected size or layout, and a row source that throws, must end with a readable error and an
 * empty output vector.
 */
#include "heic/encoders/WebPEncoder.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    // The returned source keeps a reference to samples, so the vector must outlive it; row r
    // starts r * rowBytes bytes in. For example, 37 pixels of 4 channels at 16 bits give rowBytes
    // = 37 * 4 * 2 = 296.
    HEIC::BitmapRowSource RowsOf(const std::vector<uint8_t>& samples, uint64_t rowBytes)
    {
        return [&samples, rowBytes](uint64_t row) { return samples.data() + row * rowBytes; };
    }

    // What a lossless file must decode to: R, G, B, A of the samples' upper bytes, grey repeated,
    // alpha 255 when there is none.
    std::vector<uint8_t> ExpectedRGBA(const std::vector<uint8_t>& samples, uint32_t channels, uint32_t bitDepth)
    {
        // step is the byte width of one sample: 1 at 8 bits and 2 at 16 bits. Each channel is read
        // from its first byte only, so the second byte of a 16-bit sample never reaches the
        // expectation.
        const uint32_t step = bitDepth / 8;
        std::vector<uint8_t> rgba;
        // Each pass consumes one pixel of channels * step bytes, for example 8 bytes for 4
        // channels at 16 bits.
        for (std::size_t pixel = 0; pixel < samples.size(); pixel += channels * step)
        {
            const auto sample = [&](uint32_t channel) { return samples[pixel + channel * step]; };
            // One and two channels are grey, and two and four channels carry alpha in their last
            // channel. So grey-alpha gives (g, g, g, a) and RGB gives (r, g, b, 255).
            const bool grey = channels <= 2;
            rgba.push_back(sample(0));
            rgba.push_back(grey ? sample(0) : sample(1));
            rgba.push_back(grey ? sample(0) : sample(2));
            rgba.push_back(channels == 2 || channels == 4 ? sample(channels - 1) : 255);
        }
        return rgba;
    }

    struct LayoutCase
    {
        uint32_t channels;
        uint32_t bitDepth;
    };

    TEST(WebPEncoder, LosslessFilesKeepEverySampleAndTheAlpha)
    {
        const ImageSize size{37, 23};
        // Covers grey, grey with alpha, RGB and RGBA at 8 bits, plus RGB and RGBA at 16 bits.
        const LayoutCase cases[] = {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {3, 16}, {4, 16}};
        for (const LayoutCase& layout : cases)
        {
            SCOPED_TRACE(std::to_string(layout.channels) + " channels, " + std::to_string(layout.bitDepth) + " bits");
            const std::vector<uint8_t> samples = OutputTest::LayoutTestSamples(size, layout.channels, layout.bitDepth);
            std::vector<uint8_t> out;
            // The second constructor argument is true here and false in the lossy test, matching
            // the lossless flag the reader reports.
            HEIC::WebPEncoder(90, true).EncodeRows(
                size, OutputTest::LayoutWithChannels(layout.channels, layout.bitDepth),
                RowsOf(samples, size.width * layout.channels * layout.bitDepth / 8), out);

            const OutputTest::DecodedWebP decoded = OutputTest::ReadWebP(out);
            EXPECT_EQ(decoded.width, 37);
            EXPECT_EQ(decoded.height, 23);
            EXPECT_TRUE(decoded.lossless);
            EXPECT_EQ(decoded.alpha, layout.channels == 2 || layout.channels == 4);
            // No metadata is set, and the metadata test below expects extended files, so a plain
            // file is expected here.
            EXPECT_FALSE(decoded.extended);
            EXPECT_EQ(decoded.rgba, ExpectedRGBA(samples, layout.channels, layout.bitDepth));
        }
    }

    TEST(WebPEncoder, LossyFilesFollowTheQuality)
    {
        const ImageSize size{160, 120};
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(160, 120);
        // NaturalPicture gives 3 bytes per pixel, which matches the default PixelLayout used with
        // RowsOfBitmap.
        const auto encode = [&](uint32_t quality)
        {
            std::vector<uint8_t> out;
            HEIC::WebPEncoder(quality, false)
                .EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(picture, size), out);
            return out;
        };
        const std::vector<uint8_t> high = encode(95);
        const std::vector<uint8_t> low = encode(10);
        EXPECT_LT(low.size(), high.size());
        // A quality above 100 must give exactly the bytes of quality 100.
        EXPECT_EQ(encode(150), encode(100));

        const OutputTest::DecodedWebP decoded = OutputTest::ReadWebP(high);
        EXPECT_FALSE(decoded.lossless);
        EXPECT_FALSE(decoded.alpha);
        // The reader yields 4 bytes per pixel: 160 * 120 * 3 = 57600 input bytes become 76800 RGBA
        // bytes.
        ASSERT_EQ(decoded.rgba.size(), picture.size() / 3 * 4);
        std::vector<uint8_t> rgb;
        // Drops every fourth byte, the alpha, so PSNR compares like-sized RGB buffers.
        for (std::size_t index = 0; index < decoded.rgba.size(); index += 4)
        {
            rgb.insert(rgb.end(), decoded.rgba.begin() + static_cast<std::ptrdiff_t>(index),
                       decoded.rgba.begin() + static_cast<std::ptrdiff_t>(index) + 3);
        }
        EXPECT_GT(OutputTest::PSNR(picture, rgb), 30.0);
    }

    TEST(WebPEncoder, MetadataGoesIntoItsChunks)
    {
        // A 3000-byte profile of one repeated byte; only its passage into the ICCP chunk unchanged
        // is checked.
        const std::vector<uint8_t> icc(3000, 0x5A);
        const std::vector<uint8_t> exif = OutputTest::CameraExif(6);
        const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        HEIC::PictureMetadata metadata;
        metadata.iccProfile = icc;
        metadata.exif = exif;
        metadata.xmp.assign(xmpText.begin(), xmpText.end());

        // Both modes must switch to the extended format once metadata is set.
        for (const bool lossless : {false, true})
        {
            SCOPED_TRACE(lossless ? "lossless" : "lossy");
            HEIC::WebPEncoder encoder(80, lossless);
            encoder.SetMetadata(metadata);
            std::vector<uint8_t> out;
            encoder.EncodeRows({31, 17}, HEIC::PixelLayout{},
                               HEIC::RowsOfBitmap(HEICTest::NaturalPicture(31, 17), {31, 17}), out);

            const OutputTest::DecodedWebP decoded = OutputTest::ReadWebP(out);
            EXPECT_TRUE(decoded.extended);
            EXPECT_EQ(decoded.width, 31);
            EXPECT_EQ(decoded.chunks.at("ICCP"), icc);
            // The chunk holds the TIFF data without the identifier of a JPEG segment.
            EXPECT_EQ(decoded.chunks.at("EXIF"), std::vector<uint8_t>(exif.begin() + 6, exif.end()));
            // The XMP chunk identifier is four characters, ending in a space.
            EXPECT_EQ(decoded.chunks.at("XMP "), std::vector<uint8_t>(metadata.xmp.begin(), metadata.xmp.end()));
        }
    }

    TEST(WebPEncoder, LogsTheFileItMakes)
    {
        std::vector<uint8_t> out;
        const CodecTest::LoggedRun run = CodecTest::RunLogged([&] {
            // A single pixel of three bytes, so the log shows the smallest size; the second line
            // must report the final output size.
            HEIC::WebPEncoder(50, true).EncodeRows({1, 1}, HEIC::PixelLayout{},
                                                   HEIC::RowsOfBitmap({10, 20, 30}, {1, 1}), out);
        });
        ASSERT_FALSE(run.failed) << run.error;
        EXPECT_EQ(run.lines, (std::vector<std::string>{"Creating a 1x1 lossless WebP file",
                                                       "WebP data is " + std::to_string(out.size()) + " bytes"}));
    }

    TEST(WebPEncoder, TheLargestSideWebPAllowsIsEncoded)
    {
        // One row wider than this is rejected in the next test, so this pins the limit from the
        // accepted side.
        const ImageSize size{HEIC::WebPEncoder::MaximumSide, 2};
        const std::vector<uint8_t> samples = OutputTest::LayoutTestSamples(size, 3, 8);
        std::vector<uint8_t> out;
        HEIC::WebPEncoder(75, false).EncodeRows(size, OutputTest::LayoutWithChannels(3, 8),
                                                RowsOf(samples, size.width * 3), out);
        const OutputTest::DecodedWebP decoded = OutputTest::ReadWebP(out);
        EXPECT_EQ(decoded.width, 16383);
        EXPECT_EQ(decoded.height, 2);
    }

    // name feeds SCOPED_TRACE, and error is the exact message expected from ErrorOf.
    struct Failure
    {
        const char* name;
        ImageSize size;
        HEIC::PixelLayout layout;
        std::string error;
    };

    // Each leaves out empty, asks for no row it need not, and under the sanitizers leaves no
    // library object behind.
    TEST(WebPEncoder, FailuresAreClearMessages)
    {
        // 16384 exceeds the limit by one in each direction. Zero width passes the size limit and
        // fails with a different message. The layout cases reject the bit depth.
        const Failure failures[] = {
            {"one pixel wider than WebP allows",
             {16384, 1},
             {},
             "Image is too large for WebP: 16384x1 (at most 16383 pixels a side)"},
            {"one pixel taller than WebP allows",
             {1, 16384},
             {},
             "Image is too large for WebP: 1x16384 (at most 16383 pixels a side)"},
            {"a photo far beyond it",
             {20000, 15000},
             {},
             "Image is too large for WebP: 20000x15000 (at most 16383 pixels a side)"},
            {"zero width", {0, 5}, {}, "WebP encoding failed: invalid picture size"},
            // Lossy files take 8-bit Y, Cb, Cr samples (WebPYCbCrTests.cpp), never deeper ones.
            {"16-bit YCbCr samples", {2, 2}, {HEIC::ColourModel::YCbCr, 16}, "Invalid WebP pixel layout"},
            {"12-bit samples", {2, 2}, {HEIC::ColourModel::RGB, 12}, "Invalid WebP pixel layout"},
        };
        for (const Failure& failure : failures)
        {
            SCOPED_TRACE(failure.name);
            // 16 * 3 * 2 = 96 bytes, one row of 16 pixels of three 16-bit samples. It is never
            // read, because no row may be asked for.
            const std::vector<uint8_t> row(16 * 3 * 2, 0);
            uint64_t rowsAsked = 0;
            // out starts non-empty, so the check below shows that the encoder clears it on
            // failure.
            std::vector<uint8_t> out{1, 2, 3};
            const std::string error = CodecTest::ErrorOf([&] {
                HEIC::WebPEncoder(75, false).EncodeRows(
                    failure.size, failure.layout,
                    [&](uint64_t) {
                        ++rowsAsked;
                        return row.data();
                    },
                    out);
            });
            EXPECT_EQ(error, failure.error);
            EXPECT_TRUE(out.empty());
            // Every failure must be found before the first row is requested.
            EXPECT_EQ(rowsAsked, 0u);
        }
    }

    TEST(WebPEncoder, ARowThatCannotBeHadEndsTheEncoding)
    {
        // One row of 8 pixels at 3 bytes each.
        const std::vector<uint8_t> row(8 * 3, 100);
        std::vector<uint8_t> out{1};
        const std::string error = CodecTest::ErrorOf([&] {
            HEIC::WebPEncoder(75, false).EncodeRows(
                {8, 8}, OutputTest::LayoutWithChannels(3, 8),
                [&](uint64_t y) -> const uint8_t* {
                    if (y == 5)
                    {
                        // The source's own message must come through unchanged as the error.
                        throw std::runtime_error("Tile 3 cannot be decoded");
                    }
                    return row.data();
                },
                out);
        });
        EXPECT_EQ(error, "Tile 3 cannot be decoded");
        // out held a byte before, so it must be emptied even when rows 0 to 4 were already taken.
        EXPECT_TRUE(out.empty());
    }
}
