// AVIF files made by other software through the converter: their outputs checked sample by
// sample against the equations applied to the planes that libdav1d gives back here. Skipped
// where the samples are absent.

#include "heic/file/File.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
        // An HDR picture, converted with its HDR kept (otherwise it is tone-mapped).
        bool keepHDR = false;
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
        HEIC::ConversionOptions options;
        options.format = HEIC::OutputFormat::PNG;
        options.keepHDR = sample.keepHDR;
        HEIC::Converter converter;
        ASSERT_EQ(RunConverter(converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(output), options); })
                      .error,
                  "");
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
                                             AVIFSample{"avif_rotate90.avif", 1080, 1920, ChromaFormat::YUV420, 3},
                                             AVIFSample{"hdr_pq_bt2020.avif", 2048, 858, ChromaFormat::YUV420, 0, true}),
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

    // quebec_3layer_op2.avif holds three spatial layers (360x182, 718x366, 1436x730); its
    // "a1op" chooses operating point 2, which decodes the base layer only, and its "lsel" names
    // no layer in particular. It must show that layer whole, as the picture published with it.
    TEST(AVIFLayeredSample, ShowsTheBaseLayerItsOperatingPointDecodes)
    {
        const std::string source = SamplePath("quebec_3layer_op2.avif");
        const std::string reference = SamplePath("quebec_3layer_op2_layer0.png");
        if (!std::filesystem::exists(source) || !std::filesystem::exists(reference))
        {
            GTEST_SKIP() << source << " or its expected picture is not available";
        }
        TemporaryFolder folder;
        const std::string output = folder / "quebec.png";
        ASSERT_EQ(Convert({{source, output}}, Format::PNG).error, "");
        const PNGSamples shown = ReadPNGSamples(ReadFileBytes(output));
        const PNGSamples expected = ReadPNGSamples(ReadFileBytes(reference));
        ASSERT_EQ(shown.width, 360u);
        ASSERT_EQ(shown.height, 182u);
        ASSERT_EQ(expected.width, 360u);
        ASSERT_EQ(expected.channels, 3);
        ASSERT_EQ(shown.channels, 3);
        // The reference is 16-bit, the output 8-bit: both on the 8-bit scale. Colour conversion
        // rounds differently by a step or two; another layer's corner differs by far more.
        const auto eightBit = [](const PNGSamples& png, uint64_t x, uint64_t y, int c)
        { return png.bitDepth == 16 ? (png.At(x, y, c) + 128) / 257 : png.At(x, y, c); };
        int firstRowMaximum = 0;
        double squares = 0;
        for (uint64_t y = 0; y < 182; ++y)
        {
            for (uint64_t x = 0; x < 360; ++x)
            {
                for (int c = 0; c < 3; ++c)
                {
                    const int difference = std::abs(eightBit(shown, x, y, c) - eightBit(expected, x, y, c));
                    squares += difference * difference;
                    if (y == 0)
                    {
                        firstRowMaximum = std::max(firstRowMaximum, difference);
                    }
                }
            }
        }
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / (360.0 * 182 * 3), 1e-9));
        EXPECT_LE(firstRowMaximum, 3);
        EXPECT_GE(psnr, 40.0);
    }

    // The same coded layers under other layer properties: without "a1op" the whole stream's
    // highest layer, "lsel" any layer the operating point decodes, each at its own size; a
    // layer whose size is not the item's, or one the stream does not have, fails.
    TEST(AVIFLayeredSample, OperatingPointAndLayerChooseThePictureShown)
    {
        const std::string source = SamplePath("quebec_3layer_op2.avif");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        const ByteVector file = ReadFileBytes(source);
        const std::string av1cType = "av1C";
        const auto at = std::search(file.begin(), file.end(), av1cType.begin(), av1cType.end());
        ASSERT_NE(at, file.end());
        const auto boxStart = at - 4;
        const uint32_t boxSize = (uint32_t{boxStart[0]} << 24) | (uint32_t{boxStart[1]} << 16) |
                                 (uint32_t{boxStart[2]} << 8) | boxStart[3];
        const ByteVector av1C(boxStart, boxStart + boxSize);
        ByteVector payload;
        {
            const HEIC::File sample(source);
            sample.GetItemData(sample.GetPrimaryItemID(), payload);
        }

        const auto a1op = [](uint8_t point) { return HEICTest::MakeBox("a1op", {point}); };
        const auto lsel = [](uint16_t layer)
        { return HEICTest::MakeBox("lsel", {static_cast<uint8_t>(layer >> 8), static_cast<uint8_t>(layer)}); };
        const struct
        {
            const char* name;
            std::vector<ByteVector> properties;
            uint32_t width, height;
            std::string error;
        } cases[] = {
            {"no layer properties: the highest layer", {}, 1436, 730, ""},
            {"operating point 2: the base layer", {a1op(2)}, 360, 182, ""},
            {"operating point 0, any layer", {a1op(0), lsel(0xFFFF)}, 1436, 730, ""},
            {"layer 1", {lsel(1)}, 718, 366, ""},
            {"layer 0 of operating point 0", {a1op(0), lsel(0)}, 360, 182, ""},
            {"layer 2 of operating point 2, which decodes one layer", {a1op(2), lsel(2)}, 1436, 730, "Error receiving"},
            {"operating point 2 with the highest layer's size", {a1op(2)}, 1436, 730, "Invalid data size"},
        };
        TemporaryFolder folder;
        std::optional<ByteVector> baseLayer;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            HEICTest::HEICWriter writer;
            writer.SetBrands("avif", {"mif1", "avif", "miaf"});
            std::vector<ByteVector> properties = {av1C, HEICTest::ISPEBox(c.width, c.height)};
            properties.insert(properties.end(), c.properties.begin(), c.properties.end());
            writer.SetPrimary(writer.AddItem("av01", payload, properties));
            writer.WriteTo(folder / "layers.avif");
            const std::string output = folder / "layers.png";
            std::filesystem::remove(output);
            const ConversionRun run = Convert({{folder / "layers.avif", output}}, Format::PNG);
            if (!c.error.empty())
            {
                EXPECT_NE(run.error.find(c.error), std::string::npos) << run.error;
                continue;
            }
            ASSERT_EQ(run.error, "");
            const PNGSamples png = ReadPNGSamples(ReadFileBytes(output));
            EXPECT_EQ(png.width, c.width);
            EXPECT_EQ(png.height, c.height);
            if (c.width == 360)
            {
                // The base layer is the same picture whichever operating point decodes it.
                const ByteVector bytes = ReadFileBytes(output);
                if (baseLayer)
                {
                    EXPECT_EQ(bytes, *baseLayer);
                }
                baseLayer = bytes;
            }
        }
    }
}
