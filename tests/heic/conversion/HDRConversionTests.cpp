// HDR pictures through the whole converter: a 10-bit AVIF of PQ greys (coded losslessly with
// libaom, with "nclx", "mdcv" and "clli") tone-mapped by default and kept with --hdr, and the
// HDR sample against the SDR grade its publisher made of the same frame.

#include "heic/conversion/Converter.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/HDREquations.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/fixtures/UltraHDRReading.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using namespace HDREquations;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::OutputFormat;

    // The greys' light in cd/m2, one a column, from black to PQ's top.
    const std::vector<double> lights = {0, 0.1, 1, 5, 20, 60, 100, 203, 400, 1000, 2000, 4000, 10000, 0, 0, 0};
    constexpr uint32_t width = 16, height = 16;
    constexpr double masteringPeak = 4000;

    uint16_t Code(double light, int bitDepth = 10)
    {
        return static_cast<uint16_t>(std::lround(PQSignal(light) * ((1 << bitDepth) - 1)));
    }

    // What the curve from the mastering peak makes of a grey of light coded at bitDepth bits.
    double Expected(double light, int bitDepth = 10)
    {
        const double maximum = (1 << bitDepth) - 1;
        const double coded = PQLight(std::round(Code(light, bitDepth) * 65535.0 / maximum) / 65535);
        return SRGB(MethodA(coded / masteringPeak, masteringPeak));
    }

    // The AVIF: BT.2020 primaries, PQ, full range, a 4000 cd/m2 mastering display and a
    // content light level that does not count beside it.
    std::string WritePQGreys(const TemporaryFolder& folder, int bitDepth = 10)
    {
        const auto grey = static_cast<uint16_t>(1 << (bitDepth - 1));
        const auto picture = HEICTest::MakeSamplePicture(
            width, height, HEIC::ChromaFormat::YUV444, bitDepth, [=](uint32_t x, uint32_t)
            { return std::array<uint16_t, 3>{Code(lights[x], bitDepth), grey, grey}; });
        const HEICTest::AV1Image coded = HEICTest::EncodeAV1(picture);
        HEICTest::ByteWriter mdcv;
        for (const uint16_t value : {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450})
        {
            mdcv.UInt16(value);
        }
        mdcv.UInt32(static_cast<uint32_t>(masteringPeak * 10000)).UInt32(50);
        HEICTest::ByteWriter clli;
        clli.UInt16(1500).UInt16(300);
        HEICTest::HEICWriter writer;
        writer.SetBrands("avif", {"mif1", "avif"});
        writer.SetPrimary(HEICTest::AddAV1Image(writer, width, height, coded,
                                                {HEICTest::COLRNclxBox(9, 16, 9, true),
                                                 HEICTest::MakeBox("mdcv", mdcv.Data()),
                                                 HEICTest::MakeBox("clli", clli.Data())}));
        const std::string path = folder / ("greys" + std::to_string(bitDepth) + ".avif");
        writer.WriteTo(path);
        return path;
    }

    ConversionRun ConvertOne(const std::string& source, const std::string& destination,
                             const HEIC::ConversionOptions& options)
    {
        HEIC::Converter converter;
        return RunConverter(converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
    }

    HEIC::ConversionOptions Options(Format format, bool keepHDR, unsigned int depth = 16)
    {
        HEIC::ConversionOptions options;
        options.format = format;
        options.keepHDR = keepHDR;
        options.maximumBitDepth = depth;
        return options;
    }

    // The chunks of a PNG file by type, in file order.
    std::vector<std::pair<std::string, ByteVector>> PNGChunks(const ByteVector& png)
    {
        std::vector<std::pair<std::string, ByteVector>> chunks;
        for (std::size_t at = 8; at + 12 <= png.size();)
        {
            const std::size_t length = static_cast<std::size_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
            chunks.emplace_back(std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8),
                                ByteVector(png.begin() + static_cast<long>(at) + 8,
                                           png.begin() + static_cast<long>(at + 8 + length)));
            at += 12 + length;
        }
        return chunks;
    }

    std::optional<ByteVector> ChunkOf(const ByteVector& png, const std::string& type)
    {
        for (const auto& [name, data] : PNGChunks(png))
        {
            if (name == type)
            {
                return data;
            }
        }
        return std::nullopt;
    }

    // The cICP chunk comes before the image data, as PNG readers require.
    void ExpectCodePointsBeforeImageData(const ByteVector& png, const ByteVector& expected)
    {
        const auto chunks = PNGChunks(png);
        const auto cicp = std::find_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.first == "cICP"; });
        const auto idat = std::find_if(chunks.begin(), chunks.end(), [](const auto& chunk) { return chunk.first == "IDAT"; });
        ASSERT_NE(cicp, chunks.end());
        EXPECT_LT(cicp - chunks.begin(), idat - chunks.begin());
        EXPECT_EQ(cicp->second, expected);
    }
}

// By default every output is SDR: each grey where the curve from the mastering peak puts it,
// the same in 8-bit PNG and JPEG files as in 16-bit PNG files (finer), none of them with a
// profile or code points, since sRGB is what viewers assume.
TEST(HDRConversion, PQGreysAreToneMappedFromTheMasteringPeak)
{
    TemporaryFolder folder;
    const std::string source = WritePQGreys(folder);
    const auto expected = [](double light) { return Expected(light); };

    ASSERT_EQ(ConvertOne(source, folder / "eight.png", Options(Format::PNG, false, 8)).error, "");
    const ByteVector eightBytes = ReadFileBytes(folder / "eight.png");
    const PNGSamples eight = ReadPNGSamples(eightBytes);
    ASSERT_EQ(eight.bitDepth, 8);
    ASSERT_EQ(ConvertOne(source, folder / "wide.png", Options(Format::PNG, false)).error, "");
    const ByteVector wideBytes = ReadFileBytes(folder / "wide.png");
    const PNGSamples wide = ReadPNGSamples(wideBytes);
    ASSERT_EQ(wide.bitDepth, 16);
    for (uint32_t x = 0; x < width; ++x)
    {
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_NEAR(eight.At(x, 5, channel), 255 * expected(lights[x]), 1.0) << lights[x] << " cd/m2";
            EXPECT_NEAR(wide.At(x, 5, channel) / 65535.0, expected(lights[x]), 1.5 / 255) << lights[x] << " cd/m2";
        }
    }
    // Below the mastering peak (not MaxCLL's 1500) greys stay below white; from it on, white.
    EXPECT_LT(eight.At(10, 0, 0), 250);
    EXPECT_EQ(eight.At(11, 0, 0), 255);
    for (const ByteVector* png : {&eightBytes, &wideBytes})
    {
        EXPECT_FALSE(ChunkOf(*png, "cICP"));
        EXPECT_FALSE(ChunkOf(*png, "iCCP"));
    }

    // --hdr asks nothing of formats that cannot hold HDR, nor of 8-bit files; a JPEG file keeps
    // the same picture, with a gain map as its second image.
    ASSERT_EQ(ConvertOne(source, folder / "plain.jpg", Options(Format::JPEG, false)).error, "");
    ASSERT_EQ(ConvertOne(source, folder / "kept.jpg", Options(Format::JPEG, true)).error, "");
    const ByteVector kept = ReadFileBytes(folder / "kept.jpg");
    EXPECT_EQ(DecodeJPEG(ReadFileBytes(folder / "plain.jpg")).pixels, DecodeJPEG(kept).pixels);
    EXPECT_FALSE(SecondImage(kept).empty());
    const DecodedImage jpeg = DecodeJPEG(ReadFileBytes(folder / "plain.jpg"));
    EXPECT_NEAR(jpeg.At(7, 8)[1], 255 * expected(203), 3.0);
    ASSERT_EQ(ConvertOne(source, folder / "kept8.png", Options(Format::PNG, true, 8)).error, "");
    EXPECT_EQ(ReadFileBytes(folder / "kept8.png"), eightBytes);
}

// An 8-bit PQ picture is tone-mapped from its samples as well (through 16-bit RGB, which keeps
// all the precision its light has).
TEST(HDRConversion, EightBitPQIsToneMappedToo)
{
    TemporaryFolder folder;
    const std::string source = WritePQGreys(folder, 8);
    ASSERT_EQ(ConvertOne(source, folder / "eight.png", Options(Format::PNG, false, 8)).error, "");
    const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "eight.png"));
    for (uint32_t x = 0; x < width; ++x)
    {
        EXPECT_NEAR(png.At(x, 2, 1), 255 * Expected(lights[x], 8), 1.0) << lights[x] << " cd/m2";
    }
}

// --hdr keeps the samples as decoded in 16-bit PNG files, says what they are in cICP (BT.2020,
// PQ, RGB, full range) and gives readers without HDR a profile to fall back on.
TEST(HDRConversion, KeptHDRGoesOutAsDecodedWithItsCodePoints)
{
    TemporaryFolder folder;
    const std::string source = WritePQGreys(folder);
    ASSERT_EQ(ConvertOne(source, folder / "hdr.png", Options(Format::PNG, true)).error, "");
    const ByteVector bytes = ReadFileBytes(folder / "hdr.png");
    const PNGSamples png = ReadPNGSamples(bytes);
    ASSERT_EQ(png.bitDepth, 16);
    for (uint32_t x = 0; x < width; ++x)
    {
        const auto scaled = static_cast<uint16_t>(std::lround(Code(lights[x]) * 65535.0 / 1023));
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_EQ(png.At(x, 3, channel), scaled) << lights[x] << " cd/m2";
        }
    }
    ExpectCodePointsBeforeImageData(bytes, {9, 16, 0, 1});
    EXPECT_TRUE(ChunkOf(bytes, "iCCP"));

    ASSERT_EQ(ConvertOne(source, folder / "hdr.tiff", Options(Format::TIFF, true)).error, "");
    ASSERT_EQ(ConvertOne(source, folder / "sdr.tiff", Options(Format::TIFF, false)).error, "");
    EXPECT_NE(ReadFileBytes(folder / "hdr.tiff"), ReadFileBytes(folder / "sdr.tiff"));
}

TEST(HDRSample, ToneMappedJPEGComesCloseToThePublishersSDRGrade)
{
    const std::string hdr = std::string(HEIC_SAMPLES_DIR) + "/hdr_pq_bt2020.avif";
    const std::string grade = std::string(HEIC_SAMPLES_DIR) + "/hdr_pq_bt2020_sdr_grade.avif";
    if (!std::filesystem::exists(hdr) || !std::filesystem::exists(grade))
    {
        GTEST_SKIP() << "the HDR samples are not available";
    }
    TemporaryFolder folder;
    ASSERT_EQ(ConvertOne(hdr, folder / "hdr.jpg", Options(Format::JPEG, false)).error, "");
    ASSERT_EQ(ConvertOne(grade, folder / "grade.jpg", Options(Format::JPEG, false)).error, "");
    const DecodedImage mapped = DecodeJPEG(ReadFileBytes(folder / "hdr.jpg"));
    const DecodedImage graded = DecodeJPEG(ReadFileBytes(folder / "grade.jpg"));
    ASSERT_EQ(mapped.pixels.size(), graded.pixels.size());
    double squares = 0;
    for (std::size_t index = 0; index < mapped.pixels.size(); ++index)
    {
        const double difference = double(mapped.pixels[index]) - double(graded.pixels[index]);
        squares += difference * difference;
    }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / double(mapped.pixels.size())));
    RecordProperty("PSNR", std::to_string(psnr));
    EXPECT_GE(psnr, 25.0);

    // Kept: the code points of the sample's nclx, before the image data.
    ASSERT_EQ(ConvertOne(hdr, folder / "hdr.png", Options(Format::PNG, true)).error, "");
    ExpectCodePointsBeforeImageData(ReadFileBytes(folder / "hdr.png"), {9, 16, 0, 1});
}
