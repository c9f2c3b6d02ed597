// JPEG outputs of PQ and HLG pictures with keepHDR: Ultra HDR files whose primary image is the
// tone-mapped picture of the output without keepHDR and whose gain map, applied as a viewer
// applies it, gives back the HDR picture's light where the SDR picture alone is clipped.

#include "heic/conversion/Converter.hpp"
#include "heic/conversion/ToneMappedGainMap.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/HDREquations.hpp"
#include "tests/fixtures/HDRPictures.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/ProfileReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/fixtures/UltraHDRReading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using namespace HDREquations;
    using HEICTest::TemporaryFolder;

    // Grey patches of known display light, 8 pixels wide each (two gain map pixels), with a
    // 1000 cd/m2 mastering display: the brightest patches are all SDR white once tone-mapped.
    const std::vector<double> patchLights = {0, 1, 20, 100, 203, 400, 700, 1000};
    constexpr uint32_t patchWidth = 8, width = 64, height = 32;
    constexpr double masteringPeak = 1000;
    constexpr double referenceWhite = 203;

    // BT.2100 HLG: the grey of display light on a display of masteringPeak (system gamma 1.2)
    // as a signal, and that signal's display light.
    double HLGSignal(double light)
    {
        const double a = 0.17883277, b = 1 - 4 * a, c = 0.5 - a * std::log(4 * a);
        const double scene = std::pow(light / masteringPeak, 1 / 1.2);
        return scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
    }

    double HLGLight(double signal)
    {
        return masteringPeak * std::pow(HLGSceneLight(signal), 1.2);
    }

    struct Transfer
    {
        const char* name;
        uint16_t codePoint;
        std::function<double(double)> signal;
        std::function<double(double)> light;
    };

    uint16_t Code(const Transfer& transfer, double light)
    {
        return static_cast<uint16_t>(std::lround(transfer.signal(light) * 1023));
    }

    // The light the 10-bit code of a patch stands for.
    double CodedLight(const Transfer& transfer, double light)
    {
        return transfer.light(Code(transfer, light) / 1023.0);
    }

    // The patches in transfer, with xmp (when not empty) as the picture's XMP item.
    std::string WritePatches(const TemporaryFolder& folder, const Transfer& transfer, const std::string& xmp = {})
    {
        const auto picture = HEICTest::MakeSamplePicture(
            width, height, HEIC::ChromaFormat::YUV444, 10, [&](uint32_t x, uint32_t) {
                return std::array<uint16_t, 3>{Code(transfer, patchLights[x / patchWidth]), 512, 512};
            });
        const HEICTest::AV1Image coded = HEICTest::EncodeAV1(picture);
        HEICTest::ByteWriter mdcv;
        for (const uint16_t value : {8500, 39850, 6550, 2300, 35400, 14600, 15635, 16450})
        {
            mdcv.UInt16(value);
        }
        mdcv.UInt32(static_cast<uint32_t>(masteringPeak * 10000)).UInt32(50);
        HEICTest::HEICWriter writer;
        writer.SetBrands("avif", {"mif1", "avif"});
        const HEIC::ItemID image = HEICTest::AddAV1Image(
            writer, width, height, coded,
            {HEICTest::COLRNclxBox(9, transfer.codePoint, 9, true), HEICTest::MakeBox("mdcv", mdcv.Data())});
        writer.SetPrimary(image);
        if (!xmp.empty())
        {
            const HEIC::ItemID item = writer.AddItem("mime", ByteVector(xmp.begin(), xmp.end()));
            HEICTest::ItemInfo info;
            info.contentType = "application/rdf+xml";
            writer.SetItemInfo(item, info);
            writer.AddReference("cdsc", item, {image});
        }
        const std::string path = folder / (std::string(transfer.name) + ".avif");
        writer.WriteTo(path);
        return path;
    }

    using Output = ConvertedFile;

    Output Convert(const TemporaryFolder& folder, const std::string& source, bool keepHDR, HEIC::OutputFormat format,
                   const std::string& name)
    {
        HEIC::ConversionOptions options;
        options.format = format;
        options.keepHDR = keepHDR;
        return ConvertAndRead(source, folder / name, options);
    }

    // The number an hdrgm attribute of the gain map's XMP packet gives.
    double GainMapProperty(const ByteVector& gainMap, const std::string& name)
    {
        const std::string text(gainMap.begin(), gainMap.end());
        const std::string key = "hdrgm:" + name + "=\"";
        const std::size_t at = text.find(key);
        if (at == std::string::npos)
        {
            ADD_FAILURE() << "no " << name << " in the gain map's XMP data";
            return 0;
        }
        return std::stod(text.substr(at + key.size()));
    }

    // The Ultra HDR reconstruction, relative to SDR white: the gain map's stored value
    // (0 to 1) decoded to a log2 gain and applied to the SDR light.
    double ReconstructedLight(double sdrLight, double storedValue, const ByteVector& gainMap)
    {
        const double minimum = GainMapProperty(gainMap, "GainMapMin");
        const double maximum = GainMapProperty(gainMap, "GainMapMax");
        const double gamma = GainMapProperty(gainMap, "Gamma");
        const double offsetSDR = GainMapProperty(gainMap, "OffsetSDR");
        const double offsetHDR = GainMapProperty(gainMap, "OffsetHDR");
        const double logGain = minimum + (maximum - minimum) * std::pow(storedValue, 1 / gamma);
        return (sdrLight + offsetSDR) * std::exp2(logGain) - offsetHDR;
    }

    double SDRLuminance(const uint8_t* pixel)
    {
        return 0.2126 * LinearFromSRGB(pixel[0] / 255.0) + 0.7152 * LinearFromSRGB(pixel[1] / 255.0) +
               0.0722 * LinearFromSRGB(pixel[2] / 255.0);
    }
}

TEST(ToneMappedUltraHDR, PatchesOfKnownLightComeBackFromThePrimaryAndItsGainMap)
{
    const Transfer transfers[] = {{"pq", 16, PQSignal, PQLight}, {"hlg", 18, HLGSignal, HLGLight}};
    for (const Transfer& transfer : transfers)
    {
        SCOPED_TRACE(transfer.name);
        TemporaryFolder folder;
        const std::string source = WritePatches(folder, transfer);
        const Output sdr = Convert(folder, source, false, HEIC::OutputFormat::JPEG, "sdr.jpg");
        const Output hdr = Convert(folder, source, true, HEIC::OutputFormat::JPEG, "hdr.jpg");
        ASSERT_EQ(sdr.run.error, "");
        ASSERT_EQ(hdr.run.error, "");
        EXPECT_EQ(MPFHeaderPosition(sdr.bytes), 0u);

        const DecodedImage primary = DecodeJPEG(hdr.bytes);
        const DecodedImage plain = DecodeJPEG(sdr.bytes);
        EXPECT_EQ(primary.pixels, plain.pixels);
        const ByteVector gainMap = SecondImage(hdr.bytes);
        ASSERT_FALSE(gainMap.empty());
        EXPECT_EQ(JPEGComponentCount(gainMap), 1);
        const DecodedImage map = DecodeJPEG(gainMap);
        ASSERT_EQ(map.width, width / 4);
        ASSERT_EQ(map.height, height / 4);
        EXPECT_EQ(GainMapProperty(gainMap, "HDRCapacityMin"), 0);
        EXPECT_NEAR(GainMapProperty(gainMap, "HDRCapacityMax"), std::log2(masteringPeak / referenceWhite), 1e-6);

        for (std::size_t patch = 0; patch < patchLights.size(); ++patch)
        {
            SCOPED_TRACE(patchLights[patch]);
            const uint64_t x = patch * patchWidth + patchWidth / 2, y = height / 2;
            const double sdrLight = SDRLuminance(primary.At(x, y));
            const double expected = CodedLight(transfer, patchLights[patch]);
            const double light = ReconstructedLight(sdrLight, map.At(x / 4, y / 4)[0] / 255.0, gainMap) * referenceWhite;
            EXPECT_NEAR(light, expected, 0.1 * expected + 0.5);
            if (patchLights[patch] >= 700)
            {
                // The SDR picture alone is clipped at its white.
                EXPECT_LT(sdrLight * referenceWhite, 0.5 * expected);
            }
        }
    }
}

// A BT.2020 source's primary image is in Display P3 (with its profile): the gain map weighs
// the primary's light by P3's primaries, so that coloured patches come back at the HDR
// picture's luminance (by BT.2020's weights) from the primary's colours as a viewer reads them.
TEST(ToneMappedUltraHDR, ColouredPatchesComeBackFromADisplayP3Primary)
{
    // cd/m2 in BT.2020: its red, green and blue at full saturation, P3's green, a bright red
    // and a bright blue beyond SDR white, a grey; 8 pixels a patch.
    const std::vector<Triple> patches = {{100, 0, 0}, {0, 100, 0}, {0, 0, 300},
                                         Apply(Conversion(displayP3Primaries, bt2020Primaries), {15, 150, 15}),
                                         {800, 60, 60}, {50, 50, 900}, {400, 400, 400}, {0, 0, 0}};
    const auto signals = [&](uint32_t x, uint32_t)
    {
        const Triple& light = patches[x / patchWidth];
        return std::array<double, 3>{PQSignal(light[0]), PQSignal(light[1]), PQSignal(light[2])};
    };
    TemporaryFolder folder;
    HEICTest::HDRPictureSettings settings;
    settings.width = width;
    settings.height = height;
    settings.masteringPeak = masteringPeak;
    const std::string source = folder / "colours.avif";
    HEICTest::WriteHDRPicture(source, settings, signals);
    const Output hdr = Convert(folder, source, true, HEIC::OutputFormat::JPEG, "hdr.jpg");
    ASSERT_EQ(hdr.run.error, "");
    const ByteVector profile = ExtractICCProfile(ReadJPEGSegments(hdr.bytes));
    ASSERT_FALSE(profile.empty());
    EXPECT_NEAR(ProfileTest::ReadColorants(profile).xy[1][0], displayP3Primaries[1][0], 0.002);

    const DecodedImage primary = DecodeJPEG(hdr.bytes);
    const ByteVector gainMap = SecondImage(hdr.bytes);
    ASSERT_FALSE(gainMap.empty());
    const DecodedImage map = DecodeJPEG(gainMap);
    const Triple sdrWeights = RGBToXYZ(displayP3Primaries)[1];
    const Triple hdrWeights = RGBToXYZ(bt2020Primaries)[1];
    for (std::size_t patch = 0; patch < patches.size(); ++patch)
    {
        SCOPED_TRACE("patch " + std::to_string(patch));
        const uint64_t x = patch * patchWidth + patchWidth / 2, y = height / 2;
        double sdrLight = 0;
        double expected = 0;
        const std::array<double, 3> coded = HEICTest::CodedSignals(signals(static_cast<uint32_t>(x), 0));
        for (int channel = 0; channel < 3; ++channel)
        {
            sdrLight += sdrWeights[channel] * LinearFromSRGB(primary.At(x, y)[channel] / 255.0);
            expected += hdrWeights[channel] * PQLight(coded[channel]);
        }
        const double light = ReconstructedLight(sdrLight, map.At(x / 4, y / 4)[0] / 255.0, gainMap) * referenceWhite;
        EXPECT_NEAR(light, expected, 0.03 * expected + 0.5);
    }
}

// Other formats keep their behaviour with keepHDR: a 16-bit PNG file keeps the samples, an
// 8-bit WebP file is tone-mapped; neither gets a second image.
TEST(ToneMappedUltraHDR, OnlyJPEGOutputsGetAGainMap)
{
    TemporaryFolder folder;
    const std::string source = WritePatches(folder, {"pq", 16, PQSignal, PQLight});
    for (const auto& [format, name] : {std::pair{HEIC::OutputFormat::PNG, "out.png"}, {HEIC::OutputFormat::WebP, "out.webp"}})
    {
        SCOPED_TRACE(name);
        const Output hdr = Convert(folder, source, true, format, std::string("hdr-") + name);
        ASSERT_EQ(hdr.run.error, "");
        EXPECT_EQ(MPFHeaderPosition(hdr.bytes), 0u);
        EXPECT_TRUE(std::none_of(hdr.run.log.begin(), hdr.run.log.end(), [](const std::string& line) {
            return line.find("Ultra HDR") != std::string::npos;
        }));
    }
}

// The gain map is a quarter of the output's size a side, at least one pixel, and each value is
// the log2 ratio of the two renditions' light relative to SDR white, offsets included.
namespace
{
    constexpr char xmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";
    constexpr char extendedXMPIdentifier[] = "http://ns.adobe.com/xmp/extension/";

    // The photo's own XMP data of about 100 KB: 400 notes of about 250 bytes, each a property
    // smaller than the Ultra HDR directory, so that moving the largest properties out first
    // would move the directory.
    std::string LargeXMP()
    {
        std::string notes;
        for (int index = 0; index < 400; ++index)
        {
            notes += " brv:Note" + std::to_string(index) + "=\"" + std::to_string(index) + std::string(240, 'x') + "\"";
        }
        return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
               R"(<rdf:Description rdf:about="" xmlns:brv="http://example.com/brivant/notes/")" +
               notes + R"(/></rdf:RDF></x:xmpmeta>)";
    }

    // The text of the APP1 segments of one kind: the standard packet (the first segment), or
    // the extended packet put together by its pieces' offsets.
    struct XMPSegments
    {
        int standardCount = 0;
        std::string standard;
        std::string extended;
    };

    XMPSegments ReadXMPSegments(const ByteVector& jpeg)
    {
        XMPSegments xmp;
        const auto startsWith = [](const ByteVector& payload, const char* identifier, std::size_t length) {
            return payload.size() >= length && std::equal(identifier, identifier + length, payload.begin());
        };
        for (const JPEGSegment& segment : ReadJPEGSegments(jpeg))
        {
            if (segment.marker != 0xE1)
            {
                continue;
            }
            const ByteVector& payload = segment.payload;
            if (startsWith(payload, xmpIdentifier, sizeof xmpIdentifier))
            {
                if (xmp.standardCount++ == 0)
                {
                    xmp.standard.assign(payload.begin() + sizeof xmpIdentifier, payload.end());
                }
            }
            else if (startsWith(payload, extendedXMPIdentifier, sizeof extendedXMPIdentifier))
            {
                const std::size_t header = sizeof extendedXMPIdentifier + 32;
                const auto field = [&](std::size_t at) {
                    return static_cast<std::size_t>(payload[at]) << 24 | payload[at + 1] << 16 | payload[at + 2] << 8 |
                           payload[at + 3];
                };
                xmp.extended.resize(field(header));
                std::copy(payload.begin() + static_cast<long>(header + 8), payload.end(),
                          xmp.extended.begin() + static_cast<long>(field(header + 4)));
            }
        }
        return xmp;
    }
}

// A photo's own XMP data too large for one segment: its notes move to the extended packet, but
// the Ultra HDR version and directory stay in the first (standard) packet, the only one Ultra
// HDR readers look at, and every note is still there.
TEST(ToneMappedUltraHDR, DirectoryStaysInTheStandardXMPPacketBesideLargeXMP)
{
    TemporaryFolder folder;
    const std::string xmp = LargeXMP();
    ASSERT_GT(xmp.size(), 100000u);
    const std::string source = WritePatches(folder, {"pq", 16, PQSignal, PQLight}, xmp);
    const Output output = Convert(folder, source, true, HEIC::OutputFormat::JPEG, "large.jpg");
    ASSERT_EQ(output.run.error, "");
    ASSERT_FALSE(SecondImage(output.bytes).empty());

    const XMPSegments segments = ReadXMPSegments(output.bytes);
    EXPECT_EQ(segments.standardCount, 1);
    ASSERT_FALSE(segments.extended.empty());
    EXPECT_NE(segments.standard.find("HasExtendedXMP"), std::string::npos);
    EXPECT_NE(segments.standard.find("hdrgm:Version=\"1.0\""), std::string::npos);
    EXPECT_NE(segments.standard.find("<Container:Directory>"), std::string::npos);
    EXPECT_NE(segments.standard.find("GainMap"), std::string::npos);
    EXPECT_NE(segments.standard.find(std::to_string(SecondImage(output.bytes).size())), std::string::npos);
    EXPECT_EQ(segments.extended.find("hdrgm:"), std::string::npos);
    EXPECT_EQ(segments.extended.find("Container:"), std::string::npos);
    for (int index = 0; index < 400; ++index)
    {
        const std::string note = "Note" + std::to_string(index) + "=\"" + std::to_string(index) + std::string(240, 'x');
        const std::string element = "Note" + std::to_string(index) + ">" + std::to_string(index) + std::string(240, 'x');
        const auto found = [&](const std::string& text) {
            return text.find(note) != std::string::npos || text.find(element) != std::string::npos;
        };
        EXPECT_TRUE(found(segments.standard) || found(segments.extended)) << "note " << index;
    }
}

TEST(ToneMappedGainMap, SizeAndValueOfUniformPictures)
{
    struct Case
    {
        HEIC::ImageSize output, target, expectedSize;
        double light;  // cd/m2 of every channel
        uint8_t sdr;   // sRGB code of every channel
    };
    const Case cases[] = {
        {{64, 32}, {64, 32}, {16, 8}, 1000, 255},
        {{3, 2}, {3, 2}, {1, 1}, 203, 200},
        {{100, 60}, {50, 30}, {12, 7}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.output.ToString() + " to " + c.target.ToString());
        HEIC::HDRSource source;
        source.peakLuminance = 1000;
        HEIC::ToneMappedGainMap map(source, c.output, c.target);
        EXPECT_EQ(map.Size(), c.expectedSize);
        const std::vector<float> light(c.output.width * 3, static_cast<float>(c.light));
        const std::vector<uint8_t> sdr(c.output.width * 3, c.sdr);
        for (uint64_t y = 0; y < c.output.height; ++y)
        {
            map.TakeRow(y, light.data(), sdr.data(), 8);
            map.TakeRow(y, light.data(), sdr.data(), 8);
        }
        const double expected =
            std::log2((c.light / referenceWhite + 1.0 / 64) / (LinearFromSRGB(c.sdr / 255.0) + 1.0 / 64));
        const HEIC::GainMapDescription description = map.Description();
        EXPECT_NEAR(description.channels[0].minimum, expected, 1e-4);
        EXPECT_GT(description.channels[0].maximum, description.channels[0].minimum);
        EXPECT_EQ(description.channels[0].offsetSDR, 1.0 / 64);
        EXPECT_EQ(description.channels[0].offsetHDR, 1.0 / 64);
        const std::vector<uint8_t> values = map.CodedValues();
        EXPECT_EQ(values.size(), c.expectedSize.width * c.expectedSize.height);
        EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](uint8_t value) { return value == 0; }));
    }
}

TEST(ToneMappedUltraHDRSample, PQSampleBecomesAnUltraHDRFileWhosePrimaryIsThePlainJPEG)
{
    const std::string source = std::string(HEIC_SAMPLES_DIR) + "/hdr_pq_bt2020.avif";
    if (!std::filesystem::exists(source))
    {
        GTEST_SKIP() << "sample not present";
    }
    TemporaryFolder folder;
    const Output sdr = Convert(folder, source, false, HEIC::OutputFormat::JPEG, "sdr.jpg");
    const Output hdr = Convert(folder, source, true, HEIC::OutputFormat::JPEG, "hdr.jpg");
    ASSERT_EQ(sdr.run.error, "");
    ASSERT_EQ(hdr.run.error, "");
    const DecodedImage primary = DecodeJPEG(hdr.bytes);
    EXPECT_EQ(primary.pixels, DecodeJPEG(sdr.bytes).pixels);
    const ByteVector gainMap = SecondImage(hdr.bytes);
    ASSERT_FALSE(gainMap.empty());
    const DecodedImage map = DecodeJPEG(gainMap);
    EXPECT_EQ(map.width, std::max<uint64_t>(primary.width / 4, 1));
    EXPECT_EQ(map.height, std::max<uint64_t>(primary.height / 4, 1));
}
