// AVIF files made by other software through the converter: their outputs checked sample by
// sample against the equations applied to the planes that libdav1d gives back here. Skipped
// where the samples are absent.

#include "heic/file/File.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
    using namespace ConverterTest;
    using HEIC::ChromaFormat;
    using HEICTest::SamplePicture;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::Converter::OutputFormat;

    std::string SamplePath(const std::string& name)
    {
        return std::string(HEIC_SAMPLES_DIR) + "/" + name;
    }

    HEIC::ColourMatrix MatrixOf(int code)
    {
        return code == 1 ? HEIC::ColourMatrix::BT709 : code == 9 ? HEIC::ColourMatrix::BT2020 : HEIC::ColourMatrix::BT601;
    }

    struct AVIFSample
    {
        const char* file;
        uint64_t width, height; // the output
        ChromaFormat chroma;
        uint8_t rotation; // "irot" angle of the primary item
    };

    void PrintTo(const AVIFSample& sample, std::ostream* os)
    {
        *os << sample.file;
    }

    class AVIFSampleTest : public testing::TestWithParam<AVIFSample>
    {
    };

    TEST_P(AVIFSampleTest, PNGSamplesFollowTheEquationsOnTheDecodedPlanes)
    {
        const AVIFSample& sample = GetParam();
        const std::string source = SamplePath(sample.file);
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }

        // The primary item's planes as this test decodes them, and the colour they are taken in:
        // the file's "nclx", or else what the sequence header says.
        HEIC::PictureFormat format;
        SamplePicture planes;
        {
            const HEIC::File file(source);
            const HEIC::ItemID primary = file.GetPrimaryItemID();
            ASSERT_EQ(file.GetItemType(primary), "av01");
            std::vector<uint8_t> payload;
            file.GetItemData(primary, payload);
            bool fullRange = false;
            int matrix = 2;
            planes = HEICTest::DecodeAV1(payload, &fullRange, &matrix);
            if (const auto nclx = file.GetColourInformation(primary, "nclx"))
            {
                fullRange = nclx->IsFullRange();
                matrix = nclx->GetMatrixCoefficients();
            }
            format.chroma = planes.chroma;
            format.bitDepth = static_cast<uint32_t>(planes.bitDepth);
            format.matrix = MatrixOf(matrix);
            format.fullRange = fullRange;
        }
        ASSERT_EQ(planes.chroma, sample.chroma);

        TemporaryFolder folder;
        const std::string output = folder / "out.png";
        ASSERT_EQ(Convert({{source, output}}, Format::PNG).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(output));
        ASSERT_EQ(png.width, sample.width);
        ASSERT_EQ(png.height, sample.height);
        const int depth = planes.bitDepth > 8 ? 16 : 8;
        ASSERT_EQ(png.bitDepth, depth);
        ASSERT_EQ(png.channels, sample.chroma == ChromaFormat::Monochrome ? 1 : 3);

        const uint64_t columnShift = sample.chroma == ChromaFormat::YUV444 ? 0 : 1;
        const uint64_t rowShift = sample.chroma == ChromaFormat::YUV420 ? 1 : 0;
        for (uint64_t y = 0; y < png.height; ++y)
        {
            for (uint64_t x = 0; x < png.width; ++x)
            {
                // Angle 3 turns the picture a quarter clockwise: output (x, y) shows picture
                // pixel (y, height - 1 - x).
                const uint64_t sourceX = sample.rotation == 3 ? y : x;
                const uint64_t sourceY = sample.rotation == 3 ? planes.height - 1 - x : y;
                const uint16_t luma = planes.planes[0][sourceY * planes.width + sourceX];
                uint16_t cb = 0;
                uint16_t cr = 0;
                if (sample.chroma != ChromaFormat::Monochrome)
                {
                    const uint64_t index =
                        (sourceY >> rowShift) * format.ChromaWidth(planes.width) + (sourceX >> columnShift);
                    cb = planes.planes[1][index];
                    cr = planes.planes[2][index];
                }
                const auto reference = HEIC::SampleConversion::SampleConverter::ConvertOne(
                    format, static_cast<uint32_t>(depth), luma, cb, cr);
                for (int channel = 0; channel < png.channels; ++channel)
                {
                    ASSERT_EQ(png.At(x, y, channel), reference.values[channel])
                        << "pixel " << x << "," << y << " channel " << channel;
                }
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P(Samples, AVIFSampleTest,
                             testing::Values(AVIFSample{"avif_8bit_420.avif", 1204, 800, ChromaFormat::YUV420, 0},
                                             AVIFSample{"avif_bt709_video_range.avif", 2048, 858,
                                                        ChromaFormat::YUV420, 0},
                                             AVIFSample{"avif_monochrome.avif", 1280, 720, ChromaFormat::Monochrome, 0},
                                             AVIFSample{"avif_rotate90.avif", 1080, 1920, ChromaFormat::YUV420, 3}),
                             [](const testing::TestParamInfo<AVIFSample>& info)
                             {
                                 std::string name = std::filesystem::path(info.param.file).stem().string();
                                 return name;
                             });

    // The PNG written for avif_alpha.avif: its size and colour type, read from the header chunk
    // (which comes first in every PNG file), whether or not it has an alpha channel.
    struct PNGHeader
    {
        uint32_t width = 0, height = 0;
        int colourType = -1;
    };

    PNGHeader ConvertAlphaSample(const std::string& source, TemporaryFolder& folder)
    {
        const std::string output = folder / "out.png";
        EXPECT_EQ(Convert({{source, output}}, Format::PNG).error, "");
        const ByteVector png = ReadFileBytes(output);
        PNGHeader header;
        if (png.size() < 26)
        {
            ADD_FAILURE() << "no PNG header";
            return header;
        }
        const auto u32 = [&](size_t at)
        { return (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) | png[at + 3]; };
        header.width = u32(16);
        header.height = u32(20);
        header.colourType = png[25];
        return header;
    }

    TEST(AVIFAlphaSample, ConvertsToPNGOfItsSize)
    {
        const std::string source = SamplePath("avif_alpha.avif");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        const PNGHeader header = ConvertAlphaSample(source, folder);
        EXPECT_EQ(header.width, 3840u);
        EXPECT_EQ(header.height, 2160u);
    }

    // The alpha plane, an AV1-coded auxiliary image, is kept in the PNG (colour type 6, RGB
    // with alpha).
    TEST(AVIFAlphaSample, KeepsItsAlphaInPNG)
    {
        const std::string source = SamplePath("avif_alpha.avif");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        EXPECT_EQ(ConvertAlphaSample(source, folder).colourType, 6);
    }
}
