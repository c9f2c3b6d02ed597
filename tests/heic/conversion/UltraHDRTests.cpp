// JPEG outputs of gain-map photos with keepHDR: Ultra HDR files whose primary image is the
// output without keepHDR and whose second image, found through the Multi-Picture Format index,
// is the gain map laid out as the picture is. Read back with libjpeg and exiftool.

#include "heic/conversion/Converter.hpp"
#include "heic/conversion/UltraHDROutput.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/GainMapFixtures.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/fixtures/UltraHDRReading.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::TemporaryFolder;

    constexpr char appleGainMapType[] = "urn:com:apple:photo:2020:aux:hdrgainmap";

    // How the fixture's gain map is described.
    enum class GainMapMetadata
    {
        AppleMakerNote,    // Exif with maker-note tags 33 and 48
        AppleXMP,          // the gain map's own XMP HDRGainMapHeadroom
        AppleMissing,      // Exif without a maker note, no XMP
        ISOToneMap,        // a "tmap" item with the picture and the gain map as inputs
        ISOToneMapDamaged, // the same with its payload cut short
        None               // no gain map at all
    };

    // A 64x48 picture of four quadrants turned a quarter anticlockwise (so 48x64 upright), with
    // a 32x24 gain map dark on its left half and bright on its right, described as asked.
    void WriteGainMapPhoto(const std::string& path, GainMapMetadata metadata)
    {
        HEICTest::HEICWriter writer;
        // IROTBox(1) turns the 64x48 picture a quarter anticlockwise, so every output of this
        // fixture is 48x64 upright, as the first test checks.
        const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {HEICTest::IROTBox(1)});
        writer.SetPrimary(image);
        // All three Apple variants attach the gain map as an auxiliary image of the picture. The
        // ISO variants add it as an ordinary image joined to the picture by a "tmap" item. None
        // adds no gain map at all.
        const bool apple = metadata == GainMapMetadata::AppleMakerNote || metadata == GainMapMetadata::AppleXMP ||
                           metadata == GainMapMetadata::AppleMissing;
        // Only the maker-note variant gets the HDR Exif tags; every other variant gets plain Exif,
        // so any headroom has to come from elsewhere.
        writer.AddExif(metadata == GainMapMetadata::AppleMakerNote ? HEICTest::AppleHDRExifTIFF(0.5, 0.005)
                                                                   : HEICTest::MakeExifTIFF(),
                       image);
        if (apple)
        {
            // The Apple gain map type is passed as the auxiliary type, which is how the conversion
            // tells this auxiliary image apart from others such as alpha.
            const auto gainMap = writer.AddAlphaImage(32, 24, HEICTest::HalvesPlaneHEVC(32, 24), image, false, appleGainMapType);
            if (metadata == GainMapMetadata::AppleXMP)
            {
                // The headroom is carried as a "mime" item of type application/rdf+xml, tied to
                // the gain map rather than to the picture by the "cdsc" reference below.
                const std::string xmp =
                    R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
                    R"(<rdf:Description rdf:about="" xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/")"
                    R"( HDRGainMap:HDRGainMapVersion="65536" HDRGainMap:HDRGainMapHeadroom="3.249009585"/>)"
                    R"(</rdf:RDF></x:xmpmeta>)";
                const auto item = writer.AddItem("mime", ByteVector(xmp.begin(), xmp.end()));
                HEICTest::ItemInfo info;
                info.contentType = "application/rdf+xml";
                writer.SetItemInfo(item, info);
                writer.AddReference("cdsc", item, {gainMap});
            }
        }
        if (metadata == GainMapMetadata::ISOToneMap || metadata == GainMapMetadata::ISOToneMapDamaged)
        {
            // Here the gain map is a separate HEVC image, not an auxiliary one; the "dimg"
            // reference from the tone map lists the picture first and the gain map second.
            const auto gainMap = writer.AddHEVCImage(32, 24, HEICTest::HalvesPlaneHEVC(32, 24));
            HEICTest::ISOGainMapFields fields;
            fields.alternateHeadroom = {3, 1};
            fields.channels[0].maximum = {3, 1};
            // The payload is a single 0 byte followed by the serialized gain-map fields, whose
            // alternate headroom and first-channel maximum are both 3/1.
            ByteVector payload{0};
            const ByteVector metadataBytes = HEICTest::ISOGainMapBytes(fields);
            payload.insert(payload.end(), metadataBytes.begin(), metadataBytes.end());
            if (metadata == GainMapMetadata::ISOToneMapDamaged)
            {
                // Dropping the last 10 bytes leaves the fields incomplete, which the conversion
                // must report as "cut short" and then leave the gain map out.
                payload.resize(payload.size() - 10);
            }
            const auto toneMap = writer.AddItem("tmap", payload);
            writer.AddReference("dimg", toneMap, {image, gainMap});
        }
        writer.WriteTo(path);
    }

    using Output = ConvertedFile;

    // Converts the source into folder/name and returns the run (error and log lines) together with
    // the output bytes, as the tests read them below.
    Output Convert(const TemporaryFolder& folder, const std::string& source, const HEIC::ConversionOptions& options,
                   const std::string& name)
    {
        return ConvertAndRead(source, folder / name, options);
    }

    // exiftool's "-s -n" lines as (tag, value) pairs in file order, duplicates kept.
    std::vector<std::pair<std::string, std::string>> ExiftoolTags(const std::string& path,
                                                                  const std::vector<std::string>& groups)
    {
        // -a keeps duplicate tags, so both MPImageStart entries appear; -s prints tag names and
        // not descriptions; -n prints raw numbers instead of formatted values.
        std::vector<std::string> arguments{"exiftool", "-a", "-s", "-n"};
        arguments.insert(arguments.end(), groups.begin(), groups.end());
        arguments.push_back(path);
        // Runs through /usr/bin/env so exiftool is found on PATH. Only stdout is parsed, so a
        // failing run simply yields no tags.
        const ProcessResult result = RunProcess("/usr/bin/env", arguments);
        std::vector<std::pair<std::string, std::string>> tags;
        std::istringstream lines(result.out);
        for (std::string line; std::getline(lines, line);)
        {
            const std::size_t colon = line.find(" : ");
            if (colon == std::string::npos)
            {
                continue;
            }
            std::string tag = line.substr(0, colon);
            tag.erase(tag.find_last_not_of(' ') + 1);
            tags.emplace_back(tag, line.substr(colon + 3));
        }
        return tags;
    }

    // Returns every value of the tag in file order, and is empty when the tag is absent, so the
    // size checks catch both missing and duplicated tags.
    std::vector<std::string> ValuesOf(const std::vector<std::pair<std::string, std::string>>& tags,
                                      const std::string& tag)
    {
        std::vector<std::string> values;
        for (const auto& [name, value] : tags)
        {
            if (name == tag)
            {
                values.push_back(value);
            }
        }
        return values;
    }

    bool HasExiftool()
    {
        // Uses a shell lookup; the exit status is 0 only when exiftool is on PATH.
        return std::system("command -v exiftool >/dev/null 2>&1") == 0;
    }

    // Each test gets its own TemporaryFolder, so output names can repeat across tests.
    class UltraHDRTest : public ::testing::Test
    {
    protected:
        TemporaryFolder folder;
    };

    TEST_F(UltraHDRTest, GainMapPhotoBecomesAnUltraHDRFileThatExiftoolReads)
    {
        if (!HasExiftool())
        {
            GTEST_SKIP() << "exiftool is not installed";
        }
        const std::string source = folder / "photo.heic";
        WriteGainMapPhoto(source, GainMapMetadata::AppleMakerNote);
        // The same source is converted twice, without and with WithHDR(), so the HDR primary can
        // be compared against the plain output.
        const Output plain = Convert(folder, source, {}, "plain.jpg");
        const Output hdr = Convert(folder, source, WithHDR(), "hdr.jpg");
        ASSERT_EQ(hdr.run.error, "");
        ASSERT_EQ(plain.run.error, "");

        // The primary image shows exactly the picture the output without keepHDR shows.
        const DecodedImage primary = DecodeJPEG(hdr.bytes);
        const DecodedImage expected = DecodeJPEG(plain.bytes);
        EXPECT_EQ(primary.width, 48u);
        EXPECT_EQ(primary.height, 64u);
        EXPECT_EQ(primary.pixels, expected.pixels);

        // The index lists two images: the primary from the start, the gain map up to the end.
        const auto tags = ExiftoolTags(folder / "hdr.jpg", {"-MPF:all", "-XMP-hdrgm:all", "-XMP-Container:all"});
        // Exactly one NumberOfImages value is expected, so a second index in the file would also
        // fail this check.
        EXPECT_EQ(ValuesOf(tags, "NumberOfImages"), std::vector<std::string>{"2"});
        const std::vector<std::string> starts = ValuesOf(tags, "MPImageStart");
        const std::vector<std::string> lengths = ValuesOf(tags, "MPImageLength");
        ASSERT_EQ(starts.size(), 2u);
        ASSERT_EQ(lengths.size(), 2u);
        // exiftool gives the start in the file; the index holds it from its own header.
        EXPECT_EQ(starts[0], "0");
        const std::size_t gainMapStart = std::stoull(starts[1]);
        const std::size_t gainMapLength = std::stoull(lengths[1]);
        // The primary's length equals the gain map's start, so the two images touch with no gap.
        // The next line proves the gain map runs to the very end of the file.
        EXPECT_EQ(std::stoull(lengths[0]), gainMapStart);
        ASSERT_EQ(gainMapStart + gainMapLength, hdr.bytes.size());
        EXPECT_EQ(ValuesOf(tags, "Version"), std::vector<std::string>{"1.0"});
        // The container directory lists the primary first and the gain map second; only the gain
        // map's item length is present, and it must match the MPF length.
        EXPECT_EQ(ValuesOf(tags, "DirectoryItemSemantic"), (std::vector<std::string>{"Primary", "GainMap"}));
        EXPECT_EQ(ValuesOf(tags, "DirectoryItemLength"), std::vector<std::string>{std::to_string(gainMapLength)});

        // The gain map: grey, 24x32 as the picture is turned (its bright right half on top).
        const ByteVector gainMap(hdr.bytes.begin() + static_cast<std::ptrdiff_t>(gainMapStart), hdr.bytes.end());
        // The fixture's own MPF reader has to agree with exiftool on where the gain map lies.
        EXPECT_EQ(SecondImage(hdr.bytes), gainMap);
        // A single colour component means the gain map is coded as a greyscale JPEG.
        EXPECT_EQ(JPEGComponentCount(gainMap), 1);
        const DecodedImage map = DecodeJPEG(gainMap);
        ASSERT_EQ(map.width, 24u);
        ASSERT_EQ(map.height, 32u);
        // (12,4) lies near the top and (12,28) near the bottom of the 24x32 map. The margins of
        // 240 and 15 leave room for JPEG error.
        EXPECT_GT(map.At(12, 4)[0], 240);
        EXPECT_LT(map.At(12, 28)[0], 15);

        // Its metadata: Apple's headroom of 2^1.7 (tags 0.5 and 0.005) as the coding's maximum.
        HEICTest::WriteFileBytes(folder / "gainmap.jpg", gainMap);
        const auto mapTags = ExiftoolTags(folder / "gainmap.jpg", {"-XMP-hdrgm:all"});
        const std::map<std::string, std::string> expectedTags = {
            {"Version", "1.0"},        {"GainMapMin", "0"},     {"GainMapMax", "1.7"},
            {"Gamma", "1"},            {"OffsetSDR", "0"},      {"OffsetHDR", "0"},
            {"HDRCapacityMin", "0"},   {"HDRCapacityMax", "1.7"}, {"BaseRenditionIsHDR", "False"}};
        for (const auto& [tag, value] : expectedTags)
        {
            const std::vector<std::string> found = ValuesOf(mapTags, tag);
            ASSERT_EQ(found.size(), 1u) << tag;
            // "False" is mapped to 0 on both sides so the boolean can be compared with EXPECT_NEAR
            // like every numeric tag.
            EXPECT_NEAR(std::stod(found[0] == "False" ? "0" : found[0]), std::stod(value == "False" ? "0" : value),
                        1e-9)
                << tag;
        }
    }

    // Each of the three usable descriptions must yield a gain map that follows the shrunk
    // picture's size and orientation.
    TEST_F(UltraHDRTest, EveryDescriptionOfTheGainMapIsKeptAndLinesUpWithTheShrunkPicture)
    {
        const struct
        {
            GainMapMetadata metadata;
            const char* what;
        } cases[] = {{GainMapMetadata::AppleMakerNote, "maker note"},
                     {GainMapMetadata::AppleXMP, "gain map XMP"},
                     {GainMapMetadata::ISOToneMap, "tone map item"}};
        HEIC::ConversionOptions shrunk = WithHDR();
        // A maximum size of 32 shrinks the 48x64 upright picture to 24x32, with its long side
        // equal to 32.
        shrunk.maximumSize = 32;
        for (const auto& c : cases)
        {
            // The source path is rewritten for each case and removed at the end of the loop, while
            // each output gets a name per case.
            const std::string source = folder / "photo.heic";
            WriteGainMapPhoto(source, c.metadata);
            const Output hdr = Convert(folder, source, shrunk, std::string(c.what) + ".jpg");
            ASSERT_EQ(hdr.run.error, "") << c.what;
            // An offset of 0 means no MPF index was found, which is how the sample test below also
            // reads it.
            const std::size_t header = MPFHeaderPosition(hdr.bytes);
            ASSERT_NE(header, 0u) << c.what;
            // The picture 24x32, so the gain map in proportion: 12x16, its bright half on top.
            EXPECT_EQ(DecodeJPEG(hdr.bytes).width, 24u) << c.what;
            const DecodedImage map = DecodeJPEG(SecondImage(hdr.bytes));
            EXPECT_EQ(map.width, 12u) << c.what;
            EXPECT_EQ(map.height, 16u) << c.what;
            // The thresholds here are looser than at full size, because the map is only 12x16.
            EXPECT_GT(map.At(6, 2)[0], 200) << c.what;
            EXPECT_LT(map.At(6, 14)[0], 50) << c.what;
            std::filesystem::remove(source);
        }
    }

    TEST_F(UltraHDRTest, GainMapWithoutUsableMetadataIsLeftOutWithALogLine)
    {
        const struct
        {
            GainMapMetadata metadata;
            const char* reason;
        } cases[] = {{GainMapMetadata::AppleMissing, "its headroom is given neither by the Apple maker note (tags 33 and 48) nor by XMP data"},
                     {GainMapMetadata::ISOToneMapDamaged, "cut short"}};
        for (const auto& c : cases)
        {
            const std::string source = folder / "photo.heic";
            WriteGainMapPhoto(source, c.metadata);
            const Output plain = Convert(folder, source, {}, "plain.jpg");
            const Output hdr = Convert(folder, source, WithHDR(), "hdr.jpg");
            ASSERT_EQ(hdr.run.error, "") << c.reason;
            // Whole bytes are compared, not just pixels: a left-out gain map must leave the output
            // identical to one made without keepHDR.
            EXPECT_EQ(hdr.bytes, plain.bytes) << c.reason;
            EXPECT_TRUE(Logged(hdr.run, "left out: ")) << c.reason;
            EXPECT_TRUE(Logged(hdr.run, c.reason)) << c.reason;
            // The output names repeat across cases, so the folder is emptied after each one.
            folder.Empty();
        }
    }

    // keepHDR must change nothing for PNG or WebP, or for a JPEG of a photo without a gain map,
    // and must log nothing about a gain map.
    TEST_F(UltraHDRTest, OutputsOtherThanJPEGWithAGainMapAreUnchanged)
    {
        const struct
        {
            GainMapMetadata metadata;
            HEIC::OutputFormat format;
        } cases[] = {{GainMapMetadata::AppleMakerNote, HEIC::OutputFormat::PNG},
                     {GainMapMetadata::AppleMakerNote, HEIC::OutputFormat::WebP},
                     {GainMapMetadata::None, HEIC::OutputFormat::JPEG}};
        for (const auto& c : cases)
        {
            const std::string source = folder / "photo.heic";
            WriteGainMapPhoto(source, c.metadata);
            HEIC::ConversionOptions options;
            options.format = c.format;
            // The names carry no extension; the format comes only from options.format, and
            // WithHDR(options) keeps it.
            const Output plain = Convert(folder, source, options, "plain");
            const Output hdr = Convert(folder, source, WithHDR(options), "hdr");
            ASSERT_EQ(hdr.run.error, "");
            EXPECT_EQ(hdr.bytes, plain.bytes) << static_cast<int>(c.format);
            EXPECT_FALSE(Logged(hdr.run, "Gain map")) << static_cast<int>(c.format);
            folder.Empty();
        }
    }

    // Each crop is halved to fit the 32x24 gain map and rounded outward. For example, {1,1,3,3}
    // covers 1..4, which maps to 0.5..2 and widens to {0,0,2,2}; {63,47,1,1} maps to 31.5..32 and
    // widens to {31,23,1,1}.
    TEST(GainMapTransform, CropIsScaledToTheGainMapAndWidenedToWholePixels)
    {
        const struct
        {
            HEIC::PixelRectangle crop;
            HEIC::PixelRectangle expected;
        } cases[] = {
            {{0, 0, 64, 48}, {0, 0, 32, 24}},
            {{8, 4, 32, 24}, {4, 2, 16, 12}},
            {{1, 1, 3, 3}, {0, 0, 2, 2}},
            {{63, 47, 1, 1}, {31, 23, 1, 1}},
        };
        for (const auto& c : cases)
        {
            HEIC::PictureTransform picture(HEIC::ImageSize{64, 48});
            picture.crop = c.crop;
            picture.orientation = {true, HEIC::Turn::Clockwise90};
            const HEIC::PictureTransform gainMap = HEIC::GainMapTransform(picture, {32, 24});
            // The transform takes the gain map's own size but copies the picture's orientation
            // unchanged.
            EXPECT_EQ(gainMap.sourceSize, (HEIC::ImageSize{32, 24}));
            EXPECT_EQ(gainMap.crop, c.expected) << c.crop.left << "," << c.crop.top;
            EXPECT_EQ(gainMap.orientation, picture.orientation);
        }
        // Shrunk in proportion, never below one pixel, never enlarged.
        EXPECT_EQ(HEIC::GainMapTarget({24, 32}, {48, 64}, {24, 32}), (HEIC::ImageSize{12, 16}));
        EXPECT_EQ(HEIC::GainMapTarget({24, 32}, {48, 64}, {1, 2}), (HEIC::ImageSize{1, 1}));
        EXPECT_EQ(HEIC::GainMapTarget({24, 32}, {48, 64}, {48, 64}), (HEIC::ImageSize{24, 32}));
    }

    TEST(UltraHDRSample, IPhoneGainMapIsKeptOrLeftOutWithItsReason)
    {
        // The sample is optional; without it the test is skipped instead of failing.
        const std::string source = std::string(HEIC_SAMPLES_DIR) + "/iphone_gainmap_depth.heic";
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << "sample not present";
        }
        TemporaryFolder folder;
        const Output plain = Convert(folder, source, {}, "plain.jpg");
        const Output hdr = Convert(folder, source, WithHDR(), "hdr.jpg");
        ASSERT_EQ(hdr.run.error, "");
        const DecodedImage primary = DecodeJPEG(hdr.bytes);
        EXPECT_EQ(primary.pixels, DecodeJPEG(plain.bytes).pixels);
        const std::size_t header = MPFHeaderPosition(hdr.bytes);
        // Either outcome passes, but the primary's pixels must match the plain output in both.
        if (header == 0)
        {
            // Its maker note gives tag 33 but not tag 48, and its gain map's XMP no headroom.
            EXPECT_EQ(hdr.bytes, plain.bytes);
            EXPECT_TRUE(Logged(hdr.run, "left out: its headroom is given neither"));
            return;
        }
        const DecodedImage map = DecodeJPEG(SecondImage(hdr.bytes));
        // When the gain map is kept, it must be exactly half the primary in each dimension.
        EXPECT_EQ(map.width * 2, primary.width);
        EXPECT_EQ(map.height * 2, primary.height);
    }
}
