/*
 * Drives HEIC::JPEGEncoder through small helpers that turn a packed bitmap into a row source and
 * collect the output bytes. Each result is then checked with the CodecTest readers: decoded size
 * and pixels, the log lines, and the raw marker segments. The segment tests look at each segment's
 * length field and payload. That pins down how the ICC profile is split across APP2 segments, how
 * Exif fills one APP1 segment, and the order of both after JFIF. Failure tests check the exception
 * text and whether the output vector was cleared or left alone.
 */
#include "heic/encoders/JPEGEncoder.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    // Any colourModel other than 1 selects RGB, so the default 0 encodes as RGB. Taking the
    // encoder by reference lets a test set Exif, ICC or chroma options first, or reuse one encoder
    // for several encodes.
    std::vector<uint8_t> Encode(HEIC::JPEGEncoder& encoder, const std::vector<uint8_t>& pixels, ImageSize size,
                                int32_t colourModel = 0)
    {
        std::vector<uint8_t> out;
        encoder.EncodeRows(size,
                           HEIC::PixelLayout{colourModel == 1 ? HEIC::ColourModel::YCbCr : HEIC::ColourModel::RGB},
                           HEIC::RowsOfBitmap(pixels, size), out);
        return out;
    }

    // Builds a fresh encoder for each call, so two calls with the same arguments can be compared
    // byte for byte.
    std::vector<uint8_t> Encode(uint32_t quality, const std::vector<uint8_t>& pixels, ImageSize size)
    {
        HEIC::JPEGEncoder encoder(quality);
        return Encode(encoder, pixels, size);
    }

    // Averages the absolute per-byte difference over a's size. A size mismatch is reported as a
    // test failure, but the loop still stops at the shorter vector, and an empty a gives 0 rather
    // than dividing by zero. For a = {10, 20} and b = {13, 16}: (3 + 4) / 2 = 3.5.
    double MeanAbsoluteDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        EXPECT_EQ(a.size(), b.size());
        double total = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        {
            total += std::abs(int(a[i]) - int(b[i]));
        }
        return a.empty() ? 0 : total / static_cast<double>(a.size());
    }

    // Byte i is (i * 31 + i / 256) modulo 256, so within block k of 256 bytes each byte is 31 * j
    // + k. Each block is therefore shifted by one from the block before, and a chunk reassembled
    // at the wrong offset would not compare equal.
    std::vector<uint8_t> Profile(size_t size)
    {
        std::vector<uint8_t> profile(size);
        for (size_t i = 0; i < size; ++i)
        {
            profile[i] = static_cast<uint8_t>(i * 31 + i / 256);
        }
        return profile;
    }

    // Keeps the segments with one marker in file order, so index 0 is the first such segment in
    // the file.
    std::vector<CodecTest::JPEGSegment> SegmentsWithMarker(const std::vector<CodecTest::JPEGSegment>& segments,
                                                           uint8_t marker)
    {
        std::vector<CodecTest::JPEGSegment> found;
        for (const CodecTest::JPEGSegment& segment : segments)
        {
            if (segment.marker == marker)
            {
                found.push_back(segment);
            }
        }
        return found;
    }

    TEST(JPEGEncoder, OnePixelImageLogsItsSteps)
    {
        std::vector<uint8_t> out;
        // RunLogged captures the log lines written inside the lambda. out lives outside it so that
        // the expected third line can quote the final byte count.
        const CodecTest::LoggedRun run = CodecTest::RunLogged([&] {
            HEIC::JPEGEncoder(90).EncodeRows(ImageSize{1, 1}, HEIC::PixelLayout{},
                                             HEIC::RowsOfBitmap({200, 100, 50}, ImageSize{1, 1}), out);
        });
        ASSERT_FALSE(run.failed) << run.error;
        // A single-row image gives exactly one scanline line, and the size line must match the
        // number of bytes actually returned.
        const std::vector<std::string> expected{"Creating a 1x1 JPEG file", "Wrote 1 JPEG scanlines",
                                                "JPEG data is " + std::to_string(out.size()) + " bytes"};
        EXPECT_EQ(run.lines, expected);
        const CodecTest::DecodedJPEG decoded = CodecTest::ReadJPEG(out);
        EXPECT_EQ(decoded.width, 1u);
        EXPECT_EQ(decoded.height, 1u);
        // The default PixelLayout comes out as a three-component frame.
        EXPECT_EQ(decoded.components, 3);
    }

    TEST(JPEGEncoder, PictureReadsBackCloseToTheOriginal)
    {
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(97, 61);
        const std::vector<uint8_t> jpeg = Encode(90, picture, ImageSize{97, 61});
        const CodecTest::DecodedJPEG decoded = CodecTest::ReadJPEG(jpeg);
        EXPECT_EQ(decoded.width, 97u);
        EXPECT_EQ(decoded.height, 61u);
        // Quality 90 is lossy, so the check is a mean difference under 4 levels per sample rather
        // than equality.
        EXPECT_LT(MeanAbsoluteDifference(decoded.pixels, picture), 4.0);
    }

    TEST(JPEGEncoder, QualityAbove100IsTakenAs100)
    {
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(40, 30);
        // 150 must give the same bytes as 100 while 99 must differ, which shows that values above
        // 100 are clamped rather than ignored.
        EXPECT_EQ(Encode(150, picture, ImageSize{40, 30}), Encode(100, picture, ImageSize{40, 30}));
        EXPECT_NE(Encode(99, picture, ImageSize{40, 30}), Encode(100, picture, ImageSize{40, 30}));
    }

    TEST(JPEGEncoder, YCbCrTriplesAreTakenWithoutConversion)
    {
        // Every pixel Y 81, Cb 90, Cr 240: a red that the RGB equations give as (238, 14, 14).
        std::vector<uint8_t> ycbcr(16 * 16 * 3);
        for (size_t index = 0; index < ycbcr.size(); index += 3)
        {
            ycbcr[index] = 81;
            ycbcr[index + 1] = 90;
            ycbcr[index + 2] = 240;
        }
        HEIC::JPEGEncoder encoder(95);
        // One encoder serves both runs. Read as YCbCr, the bytes decode to the red named above;
        // read as RGB, the decoder hands back the bytes themselves, within 3 levels of loss.
        const CodecTest::DecodedJPEG asYCbCr = CodecTest::ReadJPEG(Encode(encoder, ycbcr, ImageSize{16, 16}, 1));
        const CodecTest::DecodedJPEG asRGB = CodecTest::ReadJPEG(Encode(encoder, ycbcr, ImageSize{16, 16}, 0));
        EXPECT_NEAR(asYCbCr.pixels[0], 238, 3);
        EXPECT_NEAR(asYCbCr.pixels[1], 14, 3);
        EXPECT_NEAR(asYCbCr.pixels[2], 14, 3);
        EXPECT_NEAR(asRGB.pixels[0], 81, 3);
        EXPECT_NEAR(asRGB.pixels[1], 90, 3);
        EXPECT_NEAR(asRGB.pixels[2], 240, 3);
    }

    // The sampling factors (horizontal << 4 | vertical) of each component of the frame.
    std::vector<uint8_t> SamplingFactors(const std::vector<uint8_t>& jpeg)
    {
        // Reads the baseline frame header (marker 0xC0). Its payload holds precision, height and
        // width, then the component count at byte 5, then three bytes per component, of which the
        // second is the sampling byte. Returns an empty vector when no such frame is found.
        for (const CodecTest::JPEGSegment& segment : CodecTest::ReadJPEGSegments(jpeg))
        {
            if (segment.marker == 0xC0)
            {
                std::vector<uint8_t> factors;
                for (size_t component = 0; component < segment.data.at(5); ++component)
                {
                    factors.push_back(segment.data.at(6 + 3 * component + 1));
                }
                return factors;
            }
        }
        return {};
    }

    TEST(JPEGEncoder, FullResolutionChromaKeepsEachPixelsColour)
    {
        // Columns alternating between a red and a blue of one luma: only chroma at full
        // resolution tells them apart.
        const ImageSize size{16, 16};
        std::vector<uint8_t> stripes(size.width * size.height * 3);
        for (size_t pixel = 0; pixel < size.width * size.height; ++pixel)
        {
            // Even pixel indices are red. With a width of 16, every row starts red, so the columns
            // alternate.
            const bool red = pixel % 2 == 0;
            stripes[3 * pixel] = red ? 200 : 40;
            stripes[3 * pixel + 1] = 60;
            stripes[3 * pixel + 2] = red ? 40 : 200;
        }
        // 0x22 on luma with 0x11 on both chroma components is 2x2 chroma subsampling. Full
        // resolution gives 0x11 on all three components, and grey has only one component.
        const struct
        {
            bool full;
            HEIC::ColourModel colour;
            std::vector<uint8_t> factors;
        } cases[] = {{false, HEIC::ColourModel::RGB, {0x22, 0x11, 0x11}},
                     {true, HEIC::ColourModel::RGB, {0x11, 0x11, 0x11}},
                     {true, HEIC::ColourModel::Grey, {0x11}}};
        for (const auto& c : cases)
        {
            HEIC::JPEGEncoder encoder(95);
            encoder.SetFullResolutionChroma(c.full);
            const bool grey = c.colour == HEIC::ColourModel::Grey;
            // For grey, the first 256 bytes serve as one byte per pixel of the 16x16 image. They
            // only fill the frame, so grey pixels are not compared.
            const std::vector<uint8_t> samples = grey ? std::vector<uint8_t>(stripes.begin(), stripes.begin() + 256)
                                                      : stripes;
            std::vector<uint8_t> jpeg;
            const uint64_t rowBytes = size.width * (grey ? 1 : 3);
            encoder.EncodeRows(
                size, HEIC::PixelLayout{c.colour}, [&](uint64_t y) { return samples.data() + y * rowBytes; }, jpeg);
            EXPECT_EQ(SamplingFactors(jpeg), c.factors) << c.full;
            if (c.colour == HEIC::ColourModel::RGB)
            {
                const double difference = MeanAbsoluteDifference(CodecTest::ReadJPEG(jpeg).pixels, stripes);
                // Halved chroma blends each red and blue pair into one colour, so the mean error
                // stays above 30. At full resolution it stays under 6.
                EXPECT_TRUE(c.full ? difference < 6 : difference > 30) << difference;
            }
        }
    }

    // lengthFields lists the expected JPEG length field of each APP2 segment, in order.
    struct ICCCase
    {
        size_t profileSize;
        std::vector<uint16_t> lengthFields;
    };

    TEST(JPEGEncoder, ICCProfileIsSplitOverNumberedAPP2Segments)
    {
        // Each APP2 length counts its own 2 length bytes, the 12-byte identifier, a sequence byte,
        // a count byte and the payload, so one segment carries at most 65535 - 16 = 65519 profile
        // bytes. A 1-byte profile gives 17. 65520 bytes give one full segment plus one of 17.
        // 65519 * 3 + 100 gives three full segments plus one of 100 + 16 = 116.
        const ICCCase cases[] = {
            {1, {17}},
            {65519, {65535}},
            {65520, {65535, 17}},
            {65519 * 3 + 100, {65535, 65535, 65535, 116}},
        };
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(8, 8);
        for (const ICCCase& iccCase : cases)
        {
            SCOPED_TRACE(iccCase.profileSize);
            const std::vector<uint8_t> profile = Profile(iccCase.profileSize);
            HEIC::JPEGEncoder encoder(80);
            encoder.SetICCProfile(profile);
            const std::vector<uint8_t> jpeg = Encode(encoder, picture, ImageSize{8, 8});

            const auto segments = SegmentsWithMarker(CodecTest::ReadJPEGSegments(jpeg), 0xE2);
            ASSERT_EQ(segments.size(), iccCase.lengthFields.size());
            std::vector<uint8_t> reassembled;
            for (size_t index = 0; index < segments.size(); ++index)
            {
                const CodecTest::JPEGSegment& segment = segments[index];
                EXPECT_EQ(segment.lengthField, iccCase.lengthFields[index]);
                ASSERT_GE(segment.data.size(), 14u);
                EXPECT_EQ(std::string(segment.data.begin(), segment.data.begin() + 12), std::string("ICC_PROFILE\0", 12));
                // Sequence numbers start at 1 and every segment carries the total count, so a
                // reader can join the pieces in order.
                EXPECT_EQ(segment.data[12], index + 1);
                EXPECT_EQ(segment.data[13], segments.size());
                reassembled.insert(reassembled.end(), segment.data.begin() + 14, segment.data.end());
            }
            EXPECT_EQ(reassembled, profile);
            // The image data after the split profile must still decode.
            EXPECT_EQ(CodecTest::ReadJPEG(jpeg).width, 8u);
        }
    }

    TEST(JPEGEncoder, SegmentsFollowJFIFThenICCThenExif)
    {
        // The payload already starts with the Exif identifier, and the segment is expected to hold
        // exactly these 300 bytes, with nothing added by the encoder.
        std::vector<uint8_t> exif{'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
        exif.resize(300, 7);
        HEIC::JPEGEncoder encoder(90);
        encoder.SetExifData(exif);
        // A 70000-byte profile needs two APP2 segments (65519 + 4481 bytes), which is why two 0xE2
        // markers are expected.
        encoder.SetICCProfile(Profile(70000));
        const std::vector<uint8_t> jpeg = Encode(encoder, HEICTest::NaturalPicture(16, 16), ImageSize{16, 16});

        const auto segments = CodecTest::ReadJPEGSegments(jpeg);
        std::vector<uint8_t> markers;
        for (const auto& segment : segments)
        {
            markers.push_back(segment.marker);
        }
        ASSERT_GE(markers.size(), 6u);
        // Start of image, JFIF APP0, the two ICC segments, then the Exif APP1.
        EXPECT_EQ(std::vector<uint8_t>(markers.begin(), markers.begin() + 5),
                  (std::vector<uint8_t>{0xD8, 0xE0, 0xE2, 0xE2, 0xE1}));
        EXPECT_EQ(std::string(segments[1].data.begin(), segments[1].data.begin() + 5), std::string("JFIF\0", 5));
        EXPECT_EQ(segments[4].lengthField, exif.size() + 2);
        EXPECT_EQ(segments[4].data, exif);
        for (size_t index = 5; index < markers.size(); ++index)
        {
            EXPECT_LT(markers[index], 0xE0) << "no application segment after the frame starts";
        }
        // The segment list ends at the start-of-scan marker.
        EXPECT_EQ(markers.back(), 0xDA);
    }

    TEST(JPEGEncoder, LargestExifFitsOneSegment)
    {
        HEIC::JPEGEncoder encoder(90);
        // 65533 payload bytes plus the 2 length bytes reach 65535, the largest value a length
        // field can hold.
        encoder.SetExifData(std::vector<uint8_t>(65533, 1));
        const auto segments = SegmentsWithMarker(
            CodecTest::ReadJPEGSegments(Encode(encoder, HEICTest::NaturalPicture(8, 8), ImageSize{8, 8})), 0xE1);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].lengthField, 65535);
    }

    // pixelBytes is the size of the bitmap handed in, which may differ from width x height x 3. An
    // exifSize or profileSize of 0 gives empty metadata.
    struct EncodeFailure
    {
        const char* name;
        ImageSize size;
        size_t pixelBytes;
        size_t exifSize;
        size_t profileSize;
        std::string error;
    };

    // None of these may end the process; each leaves out empty.
    TEST(JPEGEncoder, FailuresAreReportedAsExceptions)
    {
        const std::string badSize = "Invalid image dimensions or data size";
        // A 4x4 RGB bitmap needs 48 bytes, so 47 and 49 are each one off. 2^62 x 4 x 3 does not
        // fit in 64 bits and must be caught as a size error. The 65501-pixel sides pass the bitmap
        // check but exceed the 65500-pixel limit. 65534 Exif bytes would need a length field of
        // 65536. 65519 x 255 + 1 = 16707346 ICC bytes would need a 256th segment.
        const EncodeFailure failures[] = {
            {"one byte short", {4, 4}, 47, 0, 0, badSize},
            {"one byte long", {4, 4}, 49, 0, 0, badSize},
            {"byte count overflowing", {uint64_t{1} << 62, 4}, 0, 0, 0, badSize},
            {"zero width", {0, 5}, 0, 0, 0, "JPEG conversion failed: Empty JPEG image (DNL not supported)"},
            {"zero height", {5, 0}, 0, 0, 0, "JPEG conversion failed: Empty JPEG image (DNL not supported)"},
            {"too wide", {65501, 1}, 65501 * 3, 0, 0,
             "JPEG conversion failed: Maximum supported image dimension is 65500 pixels"},
            {"too tall", {1, 65501}, 65501 * 3, 0, 0,
             "JPEG conversion failed: Maximum supported image dimension is 65500 pixels"},
            {"Exif too large", {2, 2}, 12, 65534, 0,
             "JPEG conversion failed: Exif data of 65534 bytes does not fit in one segment of 65533 bytes"},
            {"ICC profile too large", {2, 2}, 12, 0, 65519 * 255 + 1,
             "JPEG conversion failed: ICC profile of 16707346 bytes does not fit in 255 segments"},
        };
        for (const EncodeFailure& failure : failures)
        {
            SCOPED_TRACE(failure.name);
            HEIC::JPEGEncoder encoder(90);
            encoder.SetExifData(std::vector<uint8_t>(failure.exifSize, 1));
            encoder.SetICCProfile(std::vector<uint8_t>(failure.profileSize, 2));
            // out starts non-empty so the test can tell an untouched vector from a cleared one.
            std::vector<uint8_t> out{1, 2, 3};
            EXPECT_EQ(CodecTest::ErrorOf([&] {
                          encoder.EncodeRows(
                              failure.size, HEIC::PixelLayout{},
                              HEIC::RowsOfBitmap(std::vector<uint8_t>(failure.pixelBytes, 0), failure.size), out);
                      }),
                      failure.error);
            // A bitmap of the wrong size is refused before the encoder is asked: out is not touched.
            EXPECT_EQ(out, failure.error == badSize ? std::vector<uint8_t>({1, 2, 3}) : std::vector<uint8_t>());
        }
    }

    TEST(JPEGEncoder, SizeMismatchLogsNothing)
    {
        const CodecTest::LoggedRun run = CodecTest::RunLogged(
            [] {
                std::vector<uint8_t> out;
                // 11 bytes for a 2x2 RGB picture that needs 12. The refusal comes before the
                // creation log line, so nothing is logged.
                HEIC::JPEGEncoder(90).EncodeRows(ImageSize{2, 2}, HEIC::PixelLayout{},
                                                 HEIC::RowsOfBitmap(std::vector<uint8_t>(11), ImageSize{2, 2}), out);
            });
        EXPECT_EQ(run.error, "Invalid image dimensions or data size");
        EXPECT_TRUE(run.lines.empty());
    }
}
