// Gain maps of one coding per colour channel (ISO 21496-1 "tmap" items whose flags say so) kept
// in Ultra HDR JPEG files: the second image is a colour JPEG of the map's own channels, its
// hdrgm XMP and ISO 21496-1 metadata carry the three codings, and a viewer's per-channel
// reconstruction gives back the HDR rendition the source describes. Read back with libjpeg,
// exiftool and the metadata layouts themselves.

#include "heic/conversion/Converter.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/GainMapFixtures.hpp"
#include "tests/fixtures/HDREquations.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/fixtures/UltraHDRReading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::TemporaryFolder;

    // The gain map's four quadrants: every channel differs from the others in each of them, so
    // no grey (one channel for all three) could stand for any.
    constexpr Quadrants mapColours{{200, 60, 120}, {40, 220, 90}, {100, 140, 240}, {250, 30, 10}};

    // One channel's coding as the source gives it, and as the fixture writes it.
    struct Coding
    {
        double minimum, maximum, gamma;
        HEICTest::ISOChannelFields fields;
    };

    Coding MakeCoding(int32_t minimumHalves, int32_t maximumHalves, uint32_t gammaQuarters)
    {
        Coding coding{minimumHalves / 2.0, maximumHalves / 2.0, gammaQuarters / 4.0, {}};
        coding.fields.minimum = {minimumHalves, 2};
        coding.fields.maximum = {maximumHalves, 2};
        coding.fields.gamma = {gammaQuarters, 4};
        return coding;
    }

    // Red 0 to 2 stops at gamma 1, green -1 to 3 at gamma 2, blue 0.5 to 1.5 at gamma 0.5: each
    // offset 1/64 in both renditions (the fixture's default).
    const std::array<Coding, 3> threeCodings = {MakeCoding(0, 4, 4), MakeCoding(-2, 6, 8), MakeCoding(1, 3, 2)};
    constexpr double offset = 1.0 / 64;

    std::vector<HEICTest::ISOChannelFields> FieldsOf(const std::array<Coding, 3>& codings)
    {
        return {codings[0].fields, codings[1].fields, codings[2].fields};
    }

    // A 64x48 picture of four quadrants turned a quarter anticlockwise (48x64 upright), with a
    // 32x24 gain map (coded as given, with the given properties) that a "tmap" item describes
    // with the given flags and channel fields; cutBytes shortens the payload.
    void WritePhoto(const std::string& path, const ByteVector& gainMapHEVC, uint8_t flags,
                    const std::vector<HEICTest::ISOChannelFields>& channels, std::size_t cutBytes = 0,
                    const std::vector<ByteVector>& gainMapProperties = {})
    {
        HEICTest::HEICWriter writer;
        const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {HEICTest::IROTBox(1)});
        writer.SetPrimary(image);
        const auto gainMap = writer.AddHEVCImage(32, 24, gainMapHEVC, gainMapProperties);
        HEICTest::ISOGainMapFields fields;
        fields.flags = flags;
        fields.alternateHeadroom = {3, 1};
        fields.channels = channels;
        ByteVector payload{0};
        const ByteVector metadata = HEICTest::ISOGainMapBytes(fields);
        payload.insert(payload.end(), metadata.begin(), metadata.end() - static_cast<std::ptrdiff_t>(cutBytes));
        writer.AddReference("dimg", writer.AddItem("tmap", payload), {image, gainMap});
        writer.WriteTo(path);
    }

    // The map's quadrants coded 4:4:4 with the BT.709 matrix in video range (16 to 235 for
    // luma, 16 to 240 for chroma), losslessly.
    ByteVector VideoRange709QuadrantsHEVC()
    {
        const auto fill = [](uint32_t x, uint32_t y) {
            const HEICTest::RGBColour colour = x < 16 ? (y < 12 ? mapColours.topLeft : mapColours.bottomLeft)
                                                      : (y < 12 ? mapColours.topRight : mapColours.bottomRight);
            const double red = colour.red / 255.0, green = colour.green / 255.0, blue = colour.blue / 255.0;
            const double luma = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
            const auto sample = [](double value) { return static_cast<uint16_t>(std::lround(value)); };
            return std::array<uint16_t, 3>{sample(16 + 219 * luma), sample(128 + 224 * (blue - luma) / 1.8556),
                                           sample(128 + 224 * (red - luma) / 1.5748)};
        };
        HEICTest::HEVCSettings settings;
        settings.lossless = true;
        settings.fullRange = false;
        settings.matrixCoefficients = 1;
        return HEICTest::EncodeHEVC(HEICTest::MakeSamplePicture(32, 24, HEIC::ChromaFormat::YUV444, 8, fill), settings);
    }

    // The sampling factors (horizontal << 4 | vertical) of each component of the file's frame.
    std::vector<uint8_t> SamplingFactors(const ByteVector& jpeg)
    {
        for (const JPEGSegment& segment : ReadJPEGSegments(jpeg))
        {
            if (segment.marker == 0xC0 || segment.marker == 0xC1 || segment.marker == 0xC2)
            {
                std::vector<uint8_t> factors;
                for (std::size_t component = 0; component < segment.payload.at(5); ++component)
                {
                    factors.push_back(segment.payload.at(6 + 3 * component + 1));
                }
                return factors;
            }
        }
        return {};
    }

    // The three numbers of an hdrgm property written as an rdf:Seq in the file's XMP data.
    std::vector<double> XMPSequence(const ByteVector& jpeg, const std::string& name)
    {
        const std::string text(jpeg.begin(), jpeg.end());
        const std::size_t start = text.find("<hdrgm:" + name + ">");
        const std::size_t end = text.find("</hdrgm:" + name + ">");
        std::vector<double> values;
        if (start == std::string::npos || end == std::string::npos)
        {
            return values;
        }
        for (std::size_t item = text.find("<rdf:li>", start); item < end; item = text.find("<rdf:li>", item + 1))
        {
            values.push_back(std::stod(text.substr(item + 8)));
        }
        return values;
    }

    // The ISO 21496-1 metadata of the gain map image's APP2 segment, read as the standard lays
    // it out: its flags byte, then each channel's minimum, maximum and gamma.
    struct ISOMetadata
    {
        uint8_t flags = 0;
        std::vector<std::array<double, 3>> channels;
    };

    ISOMetadata ReadISOMetadata(const ByteVector& jpeg)
    {
        const std::string name("urn:iso:std:iso:ts:21496:-1", 28);
        for (const JPEGSegment& segment : ReadJPEGSegments(jpeg))
        {
            const ByteVector& bytes = segment.payload;
            if (segment.marker != 0xE2 || bytes.size() < name.size() ||
                !std::equal(name.begin(), name.end(), bytes.begin()))
            {
                continue;
            }
            const auto at32 = [&](std::size_t at) {
                return uint32_t{bytes.at(at)} << 24 | uint32_t{bytes.at(at + 1)} << 16 |
                       uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
            };
            const auto fraction = [&](std::size_t at) {
                return static_cast<int32_t>(at32(at)) / static_cast<double>(at32(at + 4));
            };
            ISOMetadata metadata;
            const std::size_t flagsAt = name.size() + 4;
            metadata.flags = bytes.at(flagsAt);
            const std::size_t count = (metadata.flags & 0x80) != 0 ? 3 : 1;
            for (std::size_t channel = 0; channel < count; ++channel)
            {
                const std::size_t first = flagsAt + 1 + 16 + channel * 40;
                metadata.channels.push_back({fraction(first), fraction(first + 8), fraction(first + 16)});
            }
            return metadata;
        }
        return {};
    }

    // exiftool's "-s -n" value of a tag of the file; empty when it has none.
    std::string ExiftoolValue(const std::string& path, const std::string& tag)
    {
        const ProcessResult result = RunProcess("/usr/bin/env", {"exiftool", "-s", "-n", "-XMP-hdrgm:all", path});
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
        {
            const std::size_t colon = line.find(" : ");
            if (colon != std::string::npos && line.compare(0, tag.size() + 1, tag + " ") == 0)
            {
                return line.substr(colon + 3);
            }
        }
        return {};
    }

    std::vector<double> NumbersIn(const std::string& list)
    {
        std::vector<double> numbers;
        std::istringstream items(list);
        for (std::string item; std::getline(items, item, ',');)
        {
            numbers.push_back(std::stod(item));
        }
        return numbers;
    }

    // The Ultra HDR reconstruction of one channel in linear light relative to SDR white: the
    // stored value (0 to 1) decoded to a log2 gain by the channel's coding and applied to the
    // SDR light.
    double ReconstructedLight(double sdrLight, double storedValue, double minimum, double maximum, double gamma)
    {
        const double logGain = minimum + (maximum - minimum) * std::pow(storedValue, 1 / gamma);
        return (sdrLight + offset) * std::exp2(logGain) - offset;
    }

    std::array<uint8_t, 3> Channels(const HEICTest::RGBColour& colour)
    {
        return {colour.red, colour.green, colour.blue};
    }

    class ColourGainMapTest : public ::testing::Test
    {
    protected:
        TemporaryFolder folder;
    };

    TEST_F(ColourGainMapTest, ThreeChannelGainMapIsKeptAsAColourImageWithEachChannelsCoding)
    {
        // The map's own matrix and range, whatever transfer its "nclx" names: a gain map is data.
        const ByteVector nclx709PQ = HEICTest::COLRNclxBox(1, 16, 1, false);
        const struct
        {
            const char* what;
            ByteVector map;
            std::vector<ByteVector> mapProperties;
            unsigned maximumSize; // 0 for none
            uint64_t width, height;
        } cases[] = {
            {"4:2:0 BT.601 full range", QuadrantPictureHEVC(32, 24, mapColours), {}, 0, 24, 32},
            {"4:2:0 BT.601 full range, shrunk", QuadrantPictureHEVC(32, 24, mapColours), {}, 32, 12, 16},
            {"4:4:4 BT.709 video range, PQ", VideoRange709QuadrantsHEVC(), {nclx709PQ}, 0, 24, 32},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.what);
            const std::string source = folder / (std::string(c.what) + ".heic");
            WritePhoto(source, c.map, 0x80, FieldsOf(threeCodings), 0, c.mapProperties);
            HEIC::ConversionOptions options;
            options.maximumSize = c.maximumSize;
            const std::string name = folder / c.what;
            const ConvertedFile plain = ConvertAndRead(source, name + " plain.jpg", options);
            const ConvertedFile hdr = ConvertAndRead(source, name + " hdr.jpg", WithHDR(options));
            ASSERT_EQ(hdr.run.error, "") << c.what;
            EXPECT_TRUE(Logged(hdr.run, "kept as the Ultra HDR gain map")) << c.what;

            // The primary image is the picture without HDR, to the byte.
            const ByteVector gainMap = SecondImage(hdr.bytes);
            ASSERT_FALSE(gainMap.empty()) << c.what;
            const ByteVector primary(hdr.bytes.begin(), hdr.bytes.end() - static_cast<std::ptrdiff_t>(gainMap.size()));
            EXPECT_EQ(DecodeJPEG(primary).pixels, DecodeJPEG(plain.bytes).pixels) << c.what;

            // A colour JPEG at full chroma resolution, the map's quadrants turned with the
            // picture (its top right now top left) and shrunk in proportion.
            EXPECT_EQ(JPEGComponentCount(gainMap), 3) << c.what;
            EXPECT_EQ(SamplingFactors(gainMap), (std::vector<uint8_t>{0x11, 0x11, 0x11})) << c.what;
            const DecodedImage map = DecodeJPEG(gainMap);
            ASSERT_EQ(map.width, c.width);
            ASSERT_EQ(map.height, c.height);
            ExpectQuadrants(map, {mapColours.topRight, mapColours.bottomRight, mapColours.topLeft,
                                  mapColours.bottomLeft},
                            8);

            // Both metadata forms carry the three codings.
            for (const auto& [name, member] : {std::pair{"GainMapMin", &Coding::minimum},
                                               std::pair{"GainMapMax", &Coding::maximum},
                                               std::pair{"Gamma", &Coding::gamma}})
            {
                const std::vector<double> values = XMPSequence(gainMap, name);
                ASSERT_EQ(values.size(), 3u) << name;
                for (std::size_t channel = 0; channel < 3; ++channel)
                {
                    EXPECT_DOUBLE_EQ(values[channel], threeCodings[channel].*member) << name << channel;
                }
            }
            const ISOMetadata iso = ReadISOMetadata(gainMap);
            EXPECT_EQ(iso.flags & 0x80, 0x80);
            ASSERT_EQ(iso.channels.size(), 3u);
            for (std::size_t channel = 0; channel < 3; ++channel)
            {
                EXPECT_NEAR(iso.channels[channel][0], threeCodings[channel].minimum, 1e-6);
                EXPECT_NEAR(iso.channels[channel][1], threeCodings[channel].maximum, 1e-6);
                EXPECT_NEAR(iso.channels[channel][2], threeCodings[channel].gamma, 1e-6);
            }
        }
    }

    TEST_F(ColourGainMapTest, ExiftoolReadsTheThreeChannelCodingsAsSequences)
    {
        if (std::system("command -v exiftool >/dev/null 2>&1") != 0)
        {
            GTEST_SKIP() << "exiftool is not installed";
        }
        const std::string source = folder / "photo.heic";
        WritePhoto(source, QuadrantPictureHEVC(32, 24, mapColours), 0x80, FieldsOf(threeCodings));
        const ConvertedFile hdr = ConvertAndRead(source, folder / "hdr.jpg", WithHDR());
        ASSERT_EQ(hdr.run.error, "");
        HEICTest::WriteFileBytes(folder / "gainmap.jpg", SecondImage(hdr.bytes));
        const struct
        {
            const char* tag;
            double Coding::*member;
        } cases[] = {{"GainMapMin", &Coding::minimum}, {"GainMapMax", &Coding::maximum}, {"Gamma", &Coding::gamma}};
        for (const auto& c : cases)
        {
            const std::vector<double> values = NumbersIn(ExiftoolValue(folder / "gainmap.jpg", c.tag));
            ASSERT_EQ(values.size(), 3u) << c.tag;
            for (std::size_t channel = 0; channel < 3; ++channel)
            {
                EXPECT_DOUBLE_EQ(values[channel], threeCodings[channel].*(c.member)) << c.tag << channel;
            }
        }
    }

    // What a viewer makes of the file, channel by channel, is the HDR rendition the source
    // describes: the SDR light of the primary image, times the gain the source's map and its
    // codings give each channel.
    TEST_F(ColourGainMapTest, EachChannelsReconstructionGivesBackTheSourcesHDRLight)
    {
        const std::string source = folder / "photo.heic";
        WritePhoto(source, QuadrantPictureHEVC(32, 24, mapColours), 0x80, FieldsOf(threeCodings));
        const ConvertedFile hdr = ConvertAndRead(source, folder / "hdr.jpg", WithHDR());
        ASSERT_EQ(hdr.run.error, "");
        const ByteVector gainMap = SecondImage(hdr.bytes);
        ASSERT_FALSE(gainMap.empty());
        const DecodedImage primary = DecodeJPEG(hdr.bytes);
        const DecodedImage map = DecodeJPEG(gainMap);
        const std::vector<double> minimum = XMPSequence(gainMap, "GainMapMin");
        const std::vector<double> maximum = XMPSequence(gainMap, "GainMapMax");
        const std::vector<double> gamma = XMPSequence(gainMap, "Gamma");
        ASSERT_EQ(minimum.size(), 3u);
        ASSERT_EQ(maximum.size(), 3u);
        ASSERT_EQ(gamma.size(), 3u);

        // Each map quadrant's centre in the turned 24x32 map, and the source's colour there.
        const struct
        {
            uint64_t x, y;
            HEICTest::RGBColour stored;
        } places[] = {{6, 8, mapColours.topRight},
                      {18, 8, mapColours.bottomRight},
                      {6, 24, mapColours.topLeft},
                      {18, 24, mapColours.bottomLeft}};
        constexpr double toleranceStops = 0.15;
        for (const auto& place : places)
        {
            const std::array<uint8_t, 3> stored = Channels(place.stored);
            std::array<double, 3> sourceStops{};
            for (std::size_t channel = 0; channel < 3; ++channel)
            {
                const double sdr = HDREquations::LinearFromSRGB(primary.At(2 * place.x, 2 * place.y)[channel] / 255.0);
                const Coding& coding = threeCodings[channel];
                const double expected =
                    ReconstructedLight(sdr, stored[channel] / 255.0, coding.minimum, coding.maximum, coding.gamma);
                const double reconstructed = ReconstructedLight(sdr, map.At(place.x, place.y)[channel] / 255.0,
                                                                minimum[channel], maximum[channel], gamma[channel]);
                EXPECT_NEAR(std::log2(reconstructed / expected), 0, toleranceStops)
                    << "channel " << channel << " at " << place.x << ", " << place.y;
                sourceStops[channel] = std::log2((expected + offset) / (sdr + offset));
            }
            // One gain shared by the three channels could not give all three back.
            const auto [least, most] = std::minmax_element(sourceStops.begin(), sourceStops.end());
            EXPECT_GT(*most - *least, 4 * toleranceStops) << place.x << ", " << place.y;
        }
    }

    // A grey map with a coding per channel, and a colour map with one coding, are read as the
    // map's samples allow.
    TEST_F(ColourGainMapTest, GreyMapsWithThreeCodingsAndColourMapsWithOneAreReadSoundly)
    {
        const Coding shared = MakeCoding(0, 4, 4);
        const struct
        {
            const char* what;
            bool colourMap;
            uint8_t flags;
            std::vector<HEICTest::ISOChannelFields> channels;
            int components;
            bool sequences;
            const char* logged;
        } cases[] = {
            {"grey map, three codings", false, 0x80, FieldsOf(threeCodings), 3, true, "coded differently"},
            {"grey map, three equal codings", false, 0x80, {shared.fields, shared.fields, shared.fields}, 1, false,
             "coded alike: kept as one channel"},
            {"colour map, one coding", true, 0x00, {shared.fields}, 1, false, "Decoding the gain map from item ID"},
        };
        for (const auto& c : cases)
        {
            const std::string source = folder / (std::string(c.what) + ".heic");
            const ByteVector mapHEVC =
                c.colourMap ? QuadrantPictureHEVC(32, 24, mapColours) : HEICTest::HalvesPlaneHEVC(32, 24);
            WritePhoto(source, mapHEVC, c.flags, c.channels);
            const ConvertedFile hdr = ConvertAndRead(source, folder / (std::string(c.what) + ".jpg"), WithHDR());
            ASSERT_EQ(hdr.run.error, "") << c.what;
            EXPECT_TRUE(Logged(hdr.run, c.logged)) << c.what;
            const ByteVector gainMap = SecondImage(hdr.bytes);
            ASSERT_FALSE(gainMap.empty()) << c.what;
            EXPECT_EQ(JPEGComponentCount(gainMap), c.components) << c.what;
            EXPECT_EQ(XMPSequence(gainMap, "GainMapMax").size(), c.sequences ? 3u : 0u) << c.what;
            EXPECT_EQ((ReadISOMetadata(gainMap).flags & 0x80) != 0, c.sequences) << c.what;
            const DecodedImage map = DecodeJPEG(gainMap);
            ASSERT_EQ(map.width, 24u) << c.what;
            ASSERT_EQ(map.height, 32u) << c.what;
            if (c.colourMap)
            {
                // The luma of each quadrant's colour, as the one channel.
                const HEICTest::RGBColour topRight = mapColours.topRight;
                const double luma = 0.299 * topRight.red + 0.587 * topRight.green + 0.114 * topRight.blue;
                EXPECT_NEAR(map.At(6, 8)[0], luma, 8) << c.what;
                continue;
            }
            // The grey halves, bright on top after the turn, the same in every channel.
            for (std::size_t channel = 0; channel < 3; ++channel)
            {
                EXPECT_GT(map.At(12, 4)[channel], 240) << c.what << channel;
                EXPECT_LT(map.At(12, 28)[channel], 15) << c.what << channel;
            }
        }
    }

    TEST_F(ColourGainMapTest, DamagedThreeChannelMetadataLeavesTheGainMapOutWithALogLine)
    {
        const std::string source = folder / "photo.heic";
        WritePhoto(source, QuadrantPictureHEVC(32, 24, mapColours), 0x80, FieldsOf(threeCodings), 10);
        const ConvertedFile plain = ConvertAndRead(source, folder / "plain.jpg", {});
        const ConvertedFile hdr = ConvertAndRead(source, folder / "hdr.jpg", WithHDR());
        ASSERT_EQ(hdr.run.error, "");
        EXPECT_EQ(hdr.bytes, plain.bytes);
        EXPECT_TRUE(Logged(hdr.run, "left out: gain map metadata is cut short"));
    }
}
