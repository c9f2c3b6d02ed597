// HDR pictures through the whole converter: a 10-bit AVIF of PQ greys (coded losslessly with
// libaom, with "nclx", "mdcv" and "clli") tone-mapped by default and kept with --hdr, and the
// HDR sample against the SDR grade its publisher made of the same frame.

#include "heic/conversion/Converter.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/HDREquations.hpp"
#include "tests/fixtures/HDRPictures.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/ProfileReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/fixtures/UltraHDRReading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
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

    // Greys coded losslessly, column x of light lightOf(x) in PQ at bitDepth bits, neutral
    // chroma (none for 4:0:0).
    HEICTest::AV1Image PQGreysAV1(HEIC::ChromaFormat chroma, int bitDepth, const std::function<double(uint32_t)>& lightOf)
    {
        const auto grey = static_cast<uint16_t>(1 << (bitDepth - 1));
        const auto picture = HEICTest::MakeSamplePicture(
            width, height, chroma, bitDepth, [&](uint32_t x, uint32_t)
            { return std::array<uint16_t, 3>{Code(lightOf(x), bitDepth), grey, grey}; });
        return HEICTest::EncodeAV1(picture);
    }

    // A mastering display of BT.2020 primaries and a peak of masteringPeak, and a content
    // light level that does not count beside it.
    std::vector<ByteVector> MasteringBoxes()
    {
        HEICTest::ByteWriter mdcv;
        for (const uint16_t value : {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450})
        {
            mdcv.UInt16(value);
        }
        mdcv.UInt32(static_cast<uint32_t>(masteringPeak * 10000)).UInt32(50);
        HEICTest::ByteWriter clli;
        clli.UInt16(1500).UInt16(300);
        return {HEICTest::MakeBox("mdcv", mdcv.Data()), HEICTest::MakeBox("clli", clli.Data())};
    }

    // BT.2020 primaries, PQ, full range.
    ByteVector PQColour()
    {
        return HEICTest::COLRNclxBox(9, 16, 9, true);
    }

    // The AVIF of the greys in lights: PQ colour and the mastering boxes.
    std::string WritePQGreys(const TemporaryFolder& folder, int bitDepth = 10,
                             HEIC::ChromaFormat chroma = HEIC::ChromaFormat::YUV444)
    {
        const HEICTest::AV1Image coded = PQGreysAV1(chroma, bitDepth, [](uint32_t x) { return lights[x]; });
        std::vector<ByteVector> properties = MasteringBoxes();
        properties.insert(properties.begin(), PQColour());
        HEICTest::HEICWriter writer;
        writer.SetBrands("avif", {"mif1", "avif"});
        writer.SetPrimary(HEICTest::AddAV1Image(writer, width, height, coded, properties));
        const std::string path = folder / ("greys" + std::to_string(bitDepth) + "-" +
                                           std::to_string(static_cast<int>(chroma)) + ".avif");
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
// the same in 8-bit PNG and JPEG files as in 16-bit PNG files (finer), none of them with code
// points; the BT.2020 source goes out in Display P3 with its profile, where greys are what
// they are in sRGB.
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
        EXPECT_TRUE(ChunkOf(*png, "iCCP"));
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

// Colours of a wide-gamut PQ source (BT.2020, or Display P3) tone-mapped into Display P3: a
// primary at full saturation and a colour P3 holds but BT.709 does not at the values the
// equations give in P3, the latter not pulled towards grey; every format that carries a
// profile carries Display P3's (as Little CMS reads its colorant tags: P3's primaries, D65,
// the sRGB curve). With sRGB asked for, the BT.709 values and no profile; greys the same.
TEST(HDRConversion, WideGamutColoursGoOutInDisplayP3WithItsProfile)
{
    struct Source
    {
        uint16_t primaries;
        Chromaticities chromaticities;
    };
    const Source sources[] = {{9, bt2020Primaries}, {12, displayP3Primaries}};
    for (const Source& wide : sources)
    {
        SCOPED_TRACE("nclx primaries " + std::to_string(wide.primaries));
        TemporaryFolder folder;
        // Four patches of four columns, in the source's primaries, cd/m2: its red at full
        // saturation, P3's green with a little red and blue, a grey at HDR reference white, its
        // green at full saturation.
        const Triple p3Green = Apply(Conversion(displayP3Primaries, wide.chromaticities), {15, 150, 15});
        const std::vector<Triple> patches = {{100, 0, 0}, p3Green, {203, 203, 203}, {0, 100, 0}};
        const auto signals = [&](uint32_t x, uint32_t)
        {
            const Triple& light = patches[x / 4];
            return std::array<double, 3>{PQSignal(light[0]), PQSignal(light[1]), PQSignal(light[2])};
        };
        HEICTest::HDRPictureSettings settings;
        settings.primaries = wide.primaries;
        const std::string source = folder / "colours.avif";
        HEICTest::WriteHDRPicture(source, settings, signals);

        const auto expected = [&](std::size_t patch, const Chromaticities& output, bool* outside = nullptr)
        {
            const std::array<double, 3> coded = HEICTest::CodedSignals(signals(static_cast<uint32_t>(patch * 4), 0));
            return ToneMappedColour({PQLight(coded[0]), PQLight(coded[1]), PQLight(coded[2])}, settings.masteringPeak,
                                    wide.chromaticities, output, outside);
        };
        HEIC::ConversionOptions options = Options(Format::PNG, false, 8);
        const ConversionRun p3Run = ConvertOne(source, folder / "p3.png", options);
        ASSERT_EQ(p3Run.error, "");
        options.sRGB = true;
        const ConversionRun sRGBRun = ConvertOne(source, folder / "srgb.png", options);
        ASSERT_EQ(sRGBRun.error, "");
        const ByteVector p3Bytes = ReadFileBytes(folder / "p3.png");
        const ByteVector sRGBBytes = ReadFileBytes(folder / "srgb.png");
        const PNGSamples p3 = ReadPNGSamples(p3Bytes);
        const PNGSamples sRGB = ReadPNGSamples(sRGBBytes);
        for (std::size_t patch = 0; patch < patches.size(); ++patch)
        {
            SCOPED_TRACE("patch " + std::to_string(patch));
            bool outsideP3 = false;
            const Triple inP3 = expected(patch, displayP3Primaries, &outsideP3);
            const Triple inBT709 = expected(patch, bt709Primaries);
            for (int channel = 0; channel < 3; ++channel)
            {
                const uint64_t x = patch * 4 + 1;
                EXPECT_NEAR(p3.At(x, 7, channel), 255 * inP3[channel], 2.0) << "channel " << channel;
                EXPECT_NEAR(sRGB.At(x, 7, channel), 255 * inBT709[channel], 2.0) << "channel " << channel;
            }
            if (patch == 1)
            {
                EXPECT_FALSE(outsideP3);
            }
            if (patch == 2)
            {
                EXPECT_EQ(p3.At(9, 7, 1), sRGB.At(9, 7, 1));
            }
        }
        EXPECT_FALSE(ChunkOf(sRGBBytes, "iCCP"));

        const ByteVector profile = ProfileTest::PNGProfile(p3Bytes);
        ASSERT_FALSE(profile.empty());
        const ProfileTest::ProfileColorants colorants = ProfileTest::ReadColorants(profile);
        for (std::size_t colour = 0; colour < 3; ++colour)
        {
            EXPECT_NEAR(colorants.xy[colour][0], displayP3Primaries[colour][0], 0.002) << "colorant " << colour;
            EXPECT_NEAR(colorants.xy[colour][1], displayP3Primaries[colour][1], 0.002) << "colorant " << colour;
        }
        EXPECT_NEAR(colorants.xy[3][0], d65[0], 0.002);
        EXPECT_NEAR(colorants.xy[3][1], d65[1], 0.002);
        for (const double signal : {0.02, 0.2, 0.5, 0.8, 1.0})
        {
            EXPECT_NEAR(ProfileTest::RedCurve(profile, signal), LinearFromSRGB(signal), 0.002) << signal;
        }

        // The other formats carry the same profile.
        ASSERT_EQ(ConvertOne(source, folder / "p3.jpg", Options(Format::JPEG, false)).error, "");
        EXPECT_EQ(ExtractICCProfile(ReadJPEGSegments(ReadFileBytes(folder / "p3.jpg"))), profile);
        ASSERT_EQ(ConvertOne(source, folder / "p3.webp", Options(Format::WebP, false)).error, "");
        EXPECT_EQ(OutputTest::ReadWebP(ReadFileBytes(folder / "p3.webp")).chunks["ICCP"], profile);
        ASSERT_EQ(ConvertOne(source, folder / "p3.tiff", Options(Format::TIFF, false)).error, "");
        EXPECT_EQ(OutputTest::ReadTIFF(ReadFileBytes(folder / "p3.tiff")).iccProfile, profile);
    }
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

// A monochrome PQ picture is the same greys through the same curve, in RGB pixels; with --hdr
// a 16-bit PNG file keeps its grey samples and code points (a profile of RGB primaries cannot
// describe grey), and a JPEG file becomes an Ultra HDR file as a colour one does.
TEST(HDRConversion, MonochromePQIsToneMappedLikeItsColourTwin)
{
    TemporaryFolder folder;
    const std::string source = WritePQGreys(folder, 10, HEIC::ChromaFormat::Monochrome);
    ASSERT_EQ(ConvertOne(source, folder / "eight.png", Options(Format::PNG, false, 8)).error, "");
    const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "eight.png"));
    ASSERT_EQ(png.channels, 3);
    for (uint32_t x = 0; x < width; ++x)
    {
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_NEAR(png.At(x, 7, channel), 255 * Expected(lights[x]), 1.0) << lights[x] << " cd/m2";
        }
    }

    ASSERT_EQ(ConvertOne(source, folder / "hdr.png", Options(Format::PNG, true)).error, "");
    const ByteVector keptBytes = ReadFileBytes(folder / "hdr.png");
    const PNGSamples kept = ReadPNGSamples(keptBytes);
    ASSERT_EQ(kept.channels, 1);
    ASSERT_EQ(kept.bitDepth, 16);
    for (uint32_t x = 0; x < width; ++x)
    {
        EXPECT_EQ(kept.At(x, 4, 0), std::lround(Code(lights[x]) * 65535.0 / 1023)) << lights[x] << " cd/m2";
    }
    ExpectCodePointsBeforeImageData(keptBytes, {9, 16, 0, 1});
    EXPECT_FALSE(ChunkOf(keptBytes, "iCCP"));

    ASSERT_EQ(ConvertOne(source, folder / "hdr.jpg", Options(Format::JPEG, true)).error, "");
    const ByteVector jpeg = ReadFileBytes(folder / "hdr.jpg");
    EXPECT_FALSE(SecondImage(jpeg).empty());
    EXPECT_NEAR(DecodeJPEG(jpeg).At(8, 8)[0], 255 * Expected(lights[8]), 3.0);
}

namespace
{
    constexpr uint32_t canvasWidth = 40;

    // The light of the second layer's columns: the greys right to left.
    double SecondLayerLight(uint32_t x)
    {
        return lights[width - 1 - x];
    }

    // The 16-bit PQ code of the overlay's fill colour: a 203 cd/m2 grey.
    uint16_t FillCode()
    {
        return static_cast<uint16_t>(std::lround(PQSignal(203) * 65535));
    }

    // An overlay of two PQ layers side by side on a canvas of 40 x 16 whose last 8 columns show
    // the fill colour (of fillAlpha); the first layer has the mastering display, the overlay no
    // colour properties of its own. secondTransfer is the second layer's transfer code point.
    std::string WritePQOverlay(const TemporaryFolder& folder, uint16_t fillAlpha, uint16_t secondTransfer = 16)
    {
        HEICTest::HEICWriter writer;
        writer.SetBrands("avif", {"mif1", "avif"});
        std::vector<ByteVector> firstProperties = MasteringBoxes();
        firstProperties.insert(firstProperties.begin(), PQColour());
        const HEIC::ItemID first = HEICTest::AddAV1Image(
            writer, width, height, PQGreysAV1(HEIC::ChromaFormat::YUV444, 10, [](uint32_t x) { return lights[x]; }),
            firstProperties);
        const HEIC::ItemID second = HEICTest::AddAV1Image(
            writer, width, height, PQGreysAV1(HEIC::ChromaFormat::YUV444, 10, SecondLayerLight),
            {HEICTest::COLRNclxBox(9, secondTransfer, 9, true)});
        const uint16_t fill = FillCode();
        writer.SetPrimary(writer.AddOverlay(canvasWidth, height, {fill, fill, fill, fillAlpha},
                                            {{first, 0, 0}, {second, static_cast<int32_t>(width), 0}}));
        const std::string path =
            folder / ("overlay" + std::to_string(fillAlpha) + "-" + std::to_string(secondTransfer) + ".avif");
        writer.WriteTo(path);
        return path;
    }

    // Column x of the composed canvas, in cd/m2 as coded.
    double CanvasLight(uint32_t x)
    {
        if (x < width)
        {
            return PQLight(std::round(Code(lights[x]) * 65535.0 / 1023) / 65535);
        }
        if (x < 2 * width)
        {
            return PQLight(std::round(Code(SecondLayerLight(x - width)) * 65535.0 / 1023) / 65535);
        }
        return PQLight(FillCode() / 65535.0);
    }
}

// The layers of an overlay are composed in their transfer, fill colour included, and the
// composed picture is tone-mapped from the first layer's mastering peak; --hdr keeps it.
TEST(HDRConversion, OverlayOfPQLayersIsToneMappedWhole)
{
    TemporaryFolder folder;
    const std::string source = WritePQOverlay(folder, 0xFFFF);
    ASSERT_EQ(ConvertOne(source, folder / "sdr.png", Options(Format::PNG, false, 8)).error, "");
    const PNGSamples sdr = ReadPNGSamples(ReadFileBytes(folder / "sdr.png"));
    ASSERT_EQ(sdr.width, canvasWidth);
    ASSERT_EQ(sdr.channels, 3);
    for (uint32_t x = 0; x < canvasWidth; ++x)
    {
        const double expected = SRGB(MethodA(CanvasLight(x) / masteringPeak, masteringPeak));
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_NEAR(sdr.At(x, 9, channel), 255 * expected, 1.0) << "column " << x;
        }
    }

    ASSERT_EQ(ConvertOne(source, folder / "hdr.png", Options(Format::PNG, true)).error, "");
    const ByteVector keptBytes = ReadFileBytes(folder / "hdr.png");
    const PNGSamples kept = ReadPNGSamples(keptBytes);
    ASSERT_EQ(kept.bitDepth, 16);
    EXPECT_EQ(kept.At(3, 0, 1), std::lround(Code(lights[3]) * 65535.0 / 1023));
    EXPECT_EQ(kept.At(20, 0, 1), std::lround(Code(SecondLayerLight(4)) * 65535.0 / 1023));
    EXPECT_EQ(kept.At(35, 0, 1), FillCode());
    ExpectCodePointsBeforeImageData(keptBytes, {9, 16, 0, 1});
    EXPECT_TRUE(ChunkOf(keptBytes, "iCCP"));

    ASSERT_EQ(ConvertOne(source, folder / "hdr.jpg", Options(Format::JPEG, true)).error, "");
    EXPECT_FALSE(SecondImage(ReadFileBytes(folder / "hdr.jpg")).empty());
}

// Layers that disagree on their transfer: the first layer's decides, and the other is composed
// as its samples are, with a log line naming it.
TEST(HDRConversion, OverlayLayerOfAnotherTransferIsNamedAndTheFirstLayerDecides)
{
    TemporaryFolder folder;
    const std::string source = WritePQOverlay(folder, 0xFFFF, 1);
    const ConversionRun run = ConvertOne(source, folder / "mixed.png", Options(Format::PNG, false, 8));
    ASSERT_EQ(run.error, "");
    EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                        "Overlay input 2 has another transfer than the picture; its samples are taken as they are"),
              run.log.end());
    const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "mixed.png"));
    EXPECT_NEAR(png.At(6, 0, 0), 255 * Expected(lights[6]), 1.0);
}

// A half-transparent fill colour goes out as alpha beside the tone-mapped colour, at the depth
// of the tone-mapped rows.
TEST(HDRConversion, OverlayFillAlphaJoinsTheToneMappedColour)
{
    TemporaryFolder folder;
    const std::string source = WritePQOverlay(folder, 0x8080);
    ASSERT_EQ(ConvertOne(source, folder / "alpha.png", Options(Format::PNG, false, 8)).error, "");
    const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "alpha.png"));
    ASSERT_EQ(png.bitDepth, 8);
    ASSERT_EQ(png.channels, 4);
    EXPECT_EQ(png.At(36, 2, 3), 0x80);
    EXPECT_NEAR(png.At(36, 2, 0), 255 * SRGB(MethodA(CanvasLight(36) / masteringPeak, masteringPeak)), 1.0);
    EXPECT_EQ(png.At(5, 2, 3), 255);
    EXPECT_NEAR(png.At(5, 2, 0), 255 * Expected(lights[5]), 1.0);
}

// An auxiliary image carries data, not light: a gain map with a PQ "nclx" of its own, of a PQ
// picture, goes out as its samples are.
TEST(HDRConversion, AuxiliaryImageOfAnHDRPictureIsNotToneMapped)
{
    TemporaryFolder folder;
    HEICTest::HEICWriter writer;
    writer.SetBrands("avif", {"mif1", "avif"});
    const auto greys = PQGreysAV1(HEIC::ChromaFormat::YUV444, 10, [](uint32_t x) { return lights[x]; });
    const HEIC::ItemID image = HEICTest::AddAV1Image(writer, width, height, greys, {PQColour()});
    const auto planeOfGreys = PQGreysAV1(HEIC::ChromaFormat::Monochrome, 10, [](uint32_t x) { return lights[x]; });
    const HEIC::ItemID gainMap = HEICTest::AddAV1Image(
        writer, width, height, planeOfGreys,
        {HEICTest::AUXCBox("urn:com:apple:photo:2020:aux:hdrgainmap"), PQColour()});
    writer.LinkAuxiliaryImage(gainMap, image);
    writer.SetPrimary(image);
    const std::string source = folder / "auxiliary.avif";
    writer.WriteTo(source);

    for (const unsigned int depth : {8u, 16u})
    {
        HEIC::ConversionOptions options = Options(Format::PNG, false, depth);
        options.image = HEIC::ImageChoice::Auxiliary;
        options.itemID = gainMap;
        const std::string destination = folder / ("plane" + std::to_string(depth) + ".png");
        ASSERT_EQ(ConvertOne(source, destination, options).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(destination));
        ASSERT_EQ(png.channels, 1);
        const double maximum = depth == 8 ? 255 : 65535;
        for (uint32_t x = 0; x < width; ++x)
        {
            EXPECT_EQ(png.At(x, 1, 0), std::lround(Code(lights[x]) * maximum / 1023)) << depth << " bits, " << x;
        }
    }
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
    // The tone-mapped picture is in Display P3; like with like, it is compared in sRGB, as a
    // viewer shows it through its profile (the grade has none: sRGB).
    const ByteVector mappedBytes = ReadFileBytes(folder / "hdr.jpg");
    DecodedImage mapped = DecodeJPEG(mappedBytes);
    const ByteVector profile = ExtractICCProfile(ReadJPEGSegments(mappedBytes));
    ASSERT_FALSE(profile.empty());
    ProfileTest::ConvertToSRGB(mapped.pixels, profile);
    const DecodedImage graded = DecodeJPEG(ReadFileBytes(folder / "grade.jpg"));
    EXPECT_TRUE(ExtractICCProfile(ReadJPEGSegments(ReadFileBytes(folder / "grade.jpg"))).empty());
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
