/*
 * Encodes bitmaps with HEIC::TIFFEncoder and reads them back with the OutputTest helpers, checking
 * layout tags, compression, metadata and every sample. Row sources are lambdas over a packed
 * sample buffer, or a callback that throws, so an exception raised while rows are fetched is
 * covered too. Metadata goes in through SetMetadata before EncodeRows. The Exif tests check both
 * the written tags and the log line left when Exif is dropped. Exiv2 is called directly only to
 * see whether XMP namespaces stay registered after encoding.
 */
#include "heic/encoders/TIFFEncoder.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <tiffio.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    // rowBytes counts bytes, so 16-bit samples take two bytes each: a 37-pixel row of 4 channels
    // at 16 bits is 37 x 4 x 2 = 296 bytes.
    std::vector<uint8_t> Encode(HEIC::TIFFEncoder& encoder, ImageSize size, uint32_t channels, uint32_t bitDepth,
                                const std::vector<uint8_t>& samples)
    {
        const uint64_t rowBytes = size.width * channels * bitDepth / 8;
        std::vector<uint8_t> out;
        encoder.EncodeRows(
            size, OutputTest::LayoutWithChannels(channels, bitDepth),
            [&](uint64_t row) { return samples.data() + row * rowBytes; }, out);
        return out;
    }

    // photometric and extraSamples are the tags the file must carry for that channel count. Only
    // the 2- and 4-channel layouts carry an unassociated alpha sample.
    struct LayoutCase
    {
        uint32_t channels;
        uint32_t bitDepth;
        uint16_t photometric;
        std::vector<uint16_t> extraSamples;
    };

    TEST(TIFFEncoder, KeepsEverySampleOfEveryLayout)
    {
        // Odd sizes catch row-length mistakes; the tall one spans several strips.
        const ImageSize sizes[] = {{37, 23}, {1, 1}, {5, 3000}};
        const LayoutCase cases[] = {
            {1, 8, PHOTOMETRIC_MINISBLACK, {}},
            {2, 8, PHOTOMETRIC_MINISBLACK, {EXTRASAMPLE_UNASSALPHA}},
            {3, 8, PHOTOMETRIC_RGB, {}},
            {4, 8, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}},
            {1, 16, PHOTOMETRIC_MINISBLACK, {}},
            {3, 16, PHOTOMETRIC_RGB, {}},
            {4, 16, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}},
        };
        // Every size is tried with every layout, 21 runs in all, each with its own encoder.
        for (const ImageSize& size : sizes)
        {
            for (const LayoutCase& layout : cases)
            {
                SCOPED_TRACE(size.ToString() + ", " + std::to_string(layout.channels) + " channels, " +
                             std::to_string(layout.bitDepth) + " bits");
                const std::vector<uint8_t> samples = OutputTest::LayoutTestSamples(size, layout.channels, layout.bitDepth);
                HEIC::TIFFEncoder encoder;
                const OutputTest::DecodedTIFF decoded =
                    OutputTest::ReadTIFF(Encode(encoder, size, layout.channels, layout.bitDepth, samples));
                EXPECT_EQ(decoded.width, size.width);
                EXPECT_EQ(decoded.height, size.height);
                EXPECT_EQ(decoded.samplesPerPixel, layout.channels);
                EXPECT_EQ(decoded.bitsPerSample, layout.bitDepth);
                EXPECT_EQ(decoded.photometric, layout.photometric);
                EXPECT_EQ(decoded.extraSamples, layout.extraSamples);
                // Every layout is expected with deflate compression, the horizontal predictor and
                // a single directory. Without metadata there is no ICC profile, and the
                // orientation reads as 0.
                EXPECT_EQ(decoded.compression, COMPRESSION_ADOBE_DEFLATE);
                EXPECT_EQ(decoded.predictor, PREDICTOR_HORIZONTAL);
                EXPECT_EQ(decoded.directoryCount, 1);
                EXPECT_TRUE(decoded.iccProfile.empty());
                EXPECT_EQ(decoded.orientation, 0);
                EXPECT_EQ(decoded.samples, samples);
            }
        }
    }

    TEST(TIFFEncoder, ABitmapBecomesAnRGBFileWithItsMetadata)
    {
        // 70000 bytes is more than one JPEG segment could carry; the test expects the profile back
        // whole.
        const std::vector<uint8_t> icc(70000, 0x3C);
        const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        HEIC::PictureMetadata metadata;
        metadata.iccProfile = icc;
        metadata.exif = OutputTest::CameraExif(6);
        metadata.xmp.assign(xmpText.begin(), xmpText.end());

        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(64, 48);
        HEIC::TIFFEncoder encoder;
        encoder.SetMetadata(metadata);
        std::vector<uint8_t> out;
        encoder.EncodeRows({64, 48}, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(picture, {64, 48}), out);

        const OutputTest::DecodedTIFF decoded = OutputTest::ReadTIFF(out);
        EXPECT_EQ(decoded.samples, picture);
        EXPECT_EQ(decoded.photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(decoded.iccProfile, icc);
        EXPECT_EQ(decoded.xmp, std::vector<uint8_t>(metadata.xmp.begin(), metadata.xmp.end()));
        // The Exif tags land in the file's own directory and its Exif directory; the pixels
        // stay as given, the orientation tag says how to show them.
        EXPECT_EQ(decoded.make, "Brivant");
        EXPECT_EQ(decoded.orientation, 6);
        EXPECT_EQ(decoded.dateTimeOriginal, "2024:05:06 07:08:09");
        // The Exif directory is not counted as a second image directory.
        EXPECT_EQ(decoded.directoryCount, 1);
    }

    // Adding the Exif tags reads the file's XMP packet with exiv2, which registers the packet's
    // namespaces for the whole process: the encoder must forget them again, or every photo
    // would make the next packet slower to write.
    TEST(TIFFEncoder, TheNamespacesOfItsXMPAreForgottenOnceTheExifIsAdded)
    {
        const std::string ns = "http://brivant.test/tiff/";
        const std::string xmpText = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                                    "rdf:about=\"\" xmlns:brt=\"" + ns + "\" brt:Place=\"harbour\"/></rdf:RDF></x:xmpmeta>";
        HEIC::PictureMetadata metadata;
        metadata.exif = OutputTest::CameraExif(6);
        metadata.xmp = xmpText;
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(8, 8);
        HEIC::TIFFEncoder encoder;
        encoder.SetMetadata(metadata);
        std::vector<uint8_t> out;
        encoder.EncodeRows({8, 8}, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(picture, {8, 8}), out);

        const OutputTest::DecodedTIFF decoded = OutputTest::ReadTIFF(out);
        EXPECT_EQ(decoded.make, "Brivant");
        EXPECT_EQ(decoded.xmp, std::vector<uint8_t>(xmpText.begin(), xmpText.end()));
        // An empty prefix means exiv2 no longer has a prefix registered for the packet's namespace
        // once encoding is over.
        EXPECT_EQ(Exiv2::XmpProperties::prefix(ns), "");
    }

    TEST(TIFFEncoder, ExifThatCannotBeReadIsLeftOutWithALogLine)
    {
        HEIC::PictureMetadata metadata;
        // This Exif cannot be read; the test expects encoding to carry on without it.
        metadata.exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F};
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(8, 8);
        std::vector<uint8_t> out;
        const CodecTest::LoggedRun run = CodecTest::RunLogged(
            [&]
            {
                HEIC::TIFFEncoder encoder;
                encoder.SetMetadata(metadata);
                encoder.EncodeRows({8, 8}, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(picture, {8, 8}), out);
            });
        ASSERT_FALSE(run.failed) << run.error;
        // Expects three lines: the creation line, one line saying why the Exif was dropped, and
        // the size line. The pixels are still written and no make tag appears.
        ASSERT_EQ(run.lines.size(), 3u);
        EXPECT_EQ(run.lines[0], "Creating a 8x8 8-bit TIFF file");
        EXPECT_EQ(run.lines[1].rfind("Exif data dropped: ", 0), 0u) << run.lines[1];
        EXPECT_EQ(run.lines[2], "TIFF data is " + std::to_string(out.size()) + " bytes");
        const OutputTest::DecodedTIFF decoded = OutputTest::ReadTIFF(out);
        EXPECT_EQ(decoded.samples, picture);
        EXPECT_TRUE(decoded.make.empty());
    }

    // An empty layout is the default PixelLayout, 8-bit RGB as in the other tests.
    struct Failure
    {
        const char* name;
        ImageSize size;
        HEIC::PixelLayout layout;
        std::string error;
    };

    // Each leaves out empty, and under the sanitizers no library object behind.
    TEST(TIFFEncoder, FailuresAreClearMessages)
    {
        // TIFF stores width and height as 32-bit values, so 2^32 = 4294967296 on either side is
        // one past the largest. YCbCr and 10-bit samples are layouts the encoder refuses.
        const Failure failures[] = {
            {"wider than a TIFF file can say",
             {uint64_t{1} << 32, 1},
             {},
             "Image is too large for TIFF: 4294967296x1 (at most 4294967295 pixels a side)"},
            {"taller than a TIFF file can say",
             {1, uint64_t{1} << 32},
             {},
             "Image is too large for TIFF: 1x4294967296 (at most 4294967295 pixels a side)"},
            {"zero width", {0, 4}, {}, "TIFF encoding failed: invalid picture size"},
            {"YCbCr samples", {2, 2}, {HEIC::ColourModel::YCbCr}, "Invalid TIFF pixel layout"},
            {"10-bit samples", {2, 2}, {HEIC::ColourModel::RGB, 10}, "Invalid TIFF pixel layout"},
        };
        for (const Failure& failure : failures)
        {
            SCOPED_TRACE(failure.name);
            const std::vector<uint8_t> row(64, 0);
            std::vector<uint8_t> out{1, 2, 3};
            const std::string error = CodecTest::ErrorOf([&] {
                HEIC::TIFFEncoder().EncodeRows(
                    failure.size, failure.layout, [&](uint64_t) { return row.data(); }, out);
            });
            EXPECT_EQ(error, failure.error);
            // Unlike the JPEG and PNG size refusals, every TIFF failure here clears out, which
            // started as {1, 2, 3}.
            EXPECT_TRUE(out.empty());
        }
    }

    TEST(TIFFEncoder, ARowThatCannotBeHadEndsTheEncoding)
    {
        const std::vector<uint8_t> row(8 * 3, 100);
        std::vector<uint8_t> out{1};
        const std::string error = CodecTest::ErrorOf([&] {
            HEIC::TIFFEncoder().EncodeRows(
                {8, 8}, OutputTest::LayoutWithChannels(3, 8),
                [&](uint64_t y) -> const uint8_t* {
                    // Row 5 of 8 throws after earlier rows were handed over, so the failure comes
                    // in the middle of encoding.
                    if (y == 5)
                    {
                        throw std::runtime_error("Tile 3 cannot be decoded");
                    }
                    return row.data();
                },
                out);
        });
        // The callback's exception reaches the caller with its message unchanged, and out, which
        // held one byte, ends empty.
        EXPECT_EQ(error, "Tile 3 cannot be decoded");
        EXPECT_TRUE(out.empty());
    }
}
