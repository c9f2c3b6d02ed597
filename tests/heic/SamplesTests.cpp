// The converter on real files made by other software. Skipped where the samples are absent.

#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>

namespace
{
    using namespace ConverterTest;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::Converter::OutputFormat;

    std::string SamplePath(const std::string& name)
    {
        return std::string(HEIC_SAMPLES_DIR) + "/" + name;
    }

    struct SampleCase
    {
        const char* file;
        Format format;
        bool keepEXIF;
        // Expected outcome: the output's size, or the error.
        uint64_t width, height;
        const char* error;
        // JPEG segments that must be present.
        bool exif, icc;
    };

    // The test name's suffix: the file, the format and the Exif choice.
    std::string CaseName(const SampleCase& sample)
    {
        std::string name = sample.file;
        for (char& c : name)
        {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name + (sample.format == Format::PNG ? "_PNG" : "_JPEG") + (sample.keepEXIF ? "_KeepExif" : "_NoExif");
    }

    // Shows the case by name where GoogleTest prints the parameter, instead of its raw bytes.
    void PrintTo(const SampleCase& sample, std::ostream* os)
    {
        *os << CaseName(sample);
    }

    class SampleConversionTest : public testing::TestWithParam<SampleCase>
    {
    };

    TEST_P(SampleConversionTest, GivesTheExpectedImageOrError)
    {
        const SampleCase& sample = GetParam();
        const std::string source = SamplePath(sample.file);
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        const std::string output = folder / (sample.format == Format::PNG ? "out.png" : "out.jpg");
        const ConversionRun run = Convert({{source, output}}, sample.format, 90, sample.keepEXIF);

        if (sample.error != nullptr)
        {
            EXPECT_EQ(run.error, sample.error);
            EXPECT_TRUE(folder.EntryNames().empty());
            return;
        }
        ASSERT_EQ(run.error, "");
        const ByteVector bytes = ReadFileBytes(output);
        const DecodedImage image = sample.format == Format::PNG ? DecodePNG(bytes) : DecodeJPEG(bytes);
        EXPECT_EQ(image.width, sample.width);
        EXPECT_EQ(image.height, sample.height);
        if (sample.format == Format::JPEG)
        {
            const auto segments = ReadJPEGSegments(bytes);
            bool hasExif = false;
            for (const auto& segment : segments)
            {
                hasExif = hasExif || (segment.marker == 0xE1 && segment.payload.size() > 6 &&
                                      ByteVector(segment.payload.begin(), segment.payload.begin() + 6) ==
                                          ByteVector{'E', 'x', 'i', 'f', 0, 0});
            }
            EXPECT_EQ(hasExif, sample.exif);
            EXPECT_EQ(!ExtractICCProfile(segments).empty(), sample.icc);
        }
    }

    INSTANTIATE_TEST_SUITE_P(
        Samples, SampleConversionTest,
        testing::Values(SampleCase{"iphone7.heic", Format::JPEG, true, 4032, 3024, nullptr, true, true},
                        SampleCase{"iphone7.heic", Format::PNG, true, 4032, 3024, nullptr, false, false},
                        SampleCase{"portrait_rotated.heic", Format::JPEG, false, 3024, 4032, nullptr, false, true},
                        SampleCase{"portrait_rotated.heic", Format::JPEG, true, 4032, 3024, nullptr, true, true},
                        SampleCase{"portrait_rotated.heic", Format::PNG, true, 3024, 4032, nullptr, false, false},
                        SampleCase{"iphone_xmp.heic", Format::JPEG, true, 4032, 3024, nullptr, true, true},
                        SampleCase{"iphone_xmp.heic", Format::JPEG, false, 3024, 4032, nullptr, false, true},
                        SampleCase{"autumn_1440x960.heic", Format::JPEG, true, 1440, 960, nullptr, false, false},
                        SampleCase{"grid_960x640.heic", Format::JPEG, true, 960, 640, nullptr, false, false},
                        SampleCase{"RGB_8__29x100.heif", Format::PNG, true, 29, 100, nullptr, false, false},
                        SampleCase{"overlay_1000x680.heic", Format::JPEG, true, 0, 0, "No HEVC data", false, false},
                        SampleCase{"L_8__128x128.heif", Format::JPEG, true, 0, 0, "Invalid data size", false, false},
                        SampleCase{"RGB_10__128x128.heif", Format::PNG, true, 0, 0, "Invalid data size", false, false},
                        SampleCase{"truncated.heic", Format::JPEG, true, 0, 0, "File is not a valid HEIC file", false, false},
                        SampleCase{"corrupted.heic", Format::JPEG, true, 0, 0, "File is not a valid HEIC file", false, false},
                        SampleCase{"empty.heic", Format::JPEG, true, 0, 0,
                                   "Invalid read - Not enough data available", false, false}),
        [](const testing::TestParamInfo<SampleCase>& info) { return CaseName(info.param); });

    TEST(SampleJPEGTest, JPEGUnderAHEICNameIsCopiedByteForByte)
    {
        const std::string source = SamplePath("jpeg_named.heic");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ASSERT_EQ(Convert({{source, folder / "copy.jpg"}}, Format::JPEG).error, "");
        EXPECT_EQ(ReadFileBytes(folder / "copy.jpg"), ReadFileBytes(source));

        ASSERT_EQ(Convert({{source, folder / "decoded.png"}}, Format::PNG).error, "");
        const DecodedImage original = DecodeJPEG(ReadFileBytes(source));
        const DecodedImage decoded = DecodePNG(ReadFileBytes(folder / "decoded.png"));
        EXPECT_EQ(decoded.width, original.width);
        EXPECT_EQ(decoded.height, original.height);
    }

    TEST(SampleThumbnailTest, PhonePhotoThumbnailIs320By240)
    {
        const std::string source = SamplePath("iphone7.heic");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ASSERT_EQ(ExtractThumbnail(source, folder / "thumb.jpg", Format::JPEG).error, "");
        const DecodedImage thumbnail = DecodeJPEG(ReadFileBytes(folder / "thumb.jpg"));
        EXPECT_EQ(thumbnail.width, 320u);
        EXPECT_EQ(thumbnail.height, 240u);
    }
}
