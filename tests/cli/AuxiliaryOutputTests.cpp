// heicconv convert --with-aux, run as a user runs it: which auxiliary images are written, under
// which names, turned as their picture is and grey; and describe's list of them.

#include "heic/compose/AuxiliaryImages.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ItemTransform.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/GainMapFixtures.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // Each test gets its own folder, and Run starts heicconv through the shell inside it, so
    // relative paths in the arguments resolve there.
    class AuxiliaryOutputTest : public testing::Test
    {
    protected:
        TemporaryFolder work;

        ProcessResult Run(const std::string& arguments)
        {
            return RunShellCommand(work.Path(), std::string(HEIC_BINARY_DIR) + "/bin/heicconv " + arguments);
        }

        // A 64x48 picture turned a quarter anticlockwise, with an alpha plane, a 32x16 depth
        // map, a 16x24 colour-coded gain map and a second 32x16 depth map, in that order.
        void WriteFixture(const std::string& name)
        {
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 48, SolidPictureHEVC(64, 48, blue), {HEICTest::IROTBox(1)});
            writer.SetPrimary(image);
            writer.AddAlphaImage(64, 48, HEICTest::HalvesPlaneHEVC(64, 48), image);
            // Items are numbered in the order they are added: picture 1, alpha 2, depth 3, gain
            // map 4 and second depth 5, as the describe test expects.
            writer.AddAlphaImage(32, 16, HEICTest::HalvesPlaneHEVC(32, 16), image, false, "urn:mpeg:hevc:2015:auxid:2");
            writer.AddAlphaImage(16, 24, SolidPictureHEVC(16, 24, green), image, false,
                                 "urn:com:apple:photo:2020:aux:hdrgainmap");
            writer.AddAlphaImage(32, 16, HEICTest::HalvesPlaneHEVC(32, 16), image, false,
                                 "urn:mpeg:mpegB:cicp:systems:auxiliary:depth");
            writer.WriteTo(work / name);
        }
    };

    TEST_F(AuxiliaryOutputTest, EachAuxiliaryImageButAlphaIsWrittenGreyAndTurnedUnderItsKindsName)
    {
        WriteFixture("p.heic");
        const ProcessResult run = Run("convert --quiet -f png --with-aux -o out p.heic");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The alpha plane is not written; the first depth map takes the kind's name, the second
        // falls back to its item number, 4.
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"),
                  (std::vector<std::string>{"p-aux-4.png", "p-depth.png", "p-gainmap.png", "p.png"}));

        // The depth maps are 32x16 turned a quarter anticlockwise: their right half on top.
        for (const std::string name : {"out/p-depth.png", "out/p-aux-4.png"})
        {
            // A 32 x 16 map turned a quarter becomes 16 wide and 32 tall; the pixel at (8, 4) near
            // the top must be bright and the one at (8, 28) near the bottom dark.
            const PNGSamples depth = ReadPNGSamples(ReadFileBytes(work / name));
            EXPECT_EQ(depth.channels, 1) << name;
            ASSERT_EQ(depth.width, 16u) << name;
            ASSERT_EQ(depth.height, 32u) << name;
            EXPECT_GT(depth.At(8, 4, 0), 200) << name;
            EXPECT_LT(depth.At(8, 28, 0), 50) << name;
        }
        const PNGSamples gainMap = ReadPNGSamples(ReadFileBytes(work / "out/p-gainmap.png"));
        EXPECT_EQ(gainMap.channels, 1);
        // The 16 x 24 gain map turned a quarter becomes 24 x 16, and it comes out grey though it
        // was coded in colour.
        EXPECT_EQ(gainMap.width, 24u);
        EXPECT_EQ(gainMap.height, 16u);

        // Without the option nothing but the picture is written, and a second run never
        // overwrites what the first wrote.
        ASSERT_EQ(Run("convert --quiet -f png -o plain p.heic").exitStatus, 0);
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "plain"), std::vector<std::string>{"p.png"});
        ASSERT_EQ(Run("convert --quiet -f png --with-aux -o out p.heic").exitStatus, 0);
        // The second run adds four new files beside the first four instead of replacing them,
        // giving eight.
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out").size(), 8u);
    }

    TEST_F(AuxiliaryOutputTest, TheSummaryCountsEachPhotoOnceAndItsAuxiliaryImagesAmongTheImages)
    {
        for (const char* name : {"a.heic", "b.heic", "c.heic"})
        {
            WriteFixture(name);
        }
        const ProcessResult run = Run("convert --json -f png --with-aux -o out a.heic b.heic c.heic");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The summary is the last JSON object printed, so the text from the last opening brace is
        // parsed on its own.
        const std::string last = run.out.substr(run.out.rfind('{'));
        const nlohmann::json summary = nlohmann::json::parse(last);
        EXPECT_EQ(summary["type"], "summary");
        EXPECT_EQ(summary["files"], 3);
        EXPECT_EQ(summary["converted"], 3);
        // Twelve images: each of the three photos gives its picture and three auxiliary images,
        // the alpha plane not being written.
        EXPECT_EQ(summary["images"], 12);
    }

    TEST_F(AuxiliaryOutputTest, JPEGKeepingExifTurnsTheAuxiliaryImageUpright)
    {
        WriteFixture("p.heic");
        // Without -f the output is JPEG, as the .jpg name shows, and the depth map is still turned
        // upright to 16 x 32 with a single grey component.
        ASSERT_EQ(Run("convert --quiet --with-aux -o out p.heic").exitStatus, 0);
        const DecodedImage depth = DecodeJPEG(ReadFileBytes(work / "out/p-depth.jpg"));
        EXPECT_EQ(JPEGComponentCount(ReadFileBytes(work / "out/p-depth.jpg")), 1);
        EXPECT_EQ(depth.width, 16u);
        EXPECT_EQ(depth.height, 32u);
    }

    TEST_F(AuxiliaryOutputTest, DescribeListsThePrimaryImagesAuxiliaryImages)
    {
        WriteFixture("p.heic");
        const ProcessResult run = Run("describe p.heic");
        ASSERT_EQ(run.exitStatus, 0);
        // Describe lists all four auxiliary images, alpha included, at their stored, unturned
        // sizes.
        EXPECT_NE(run.out.find("\nAuxiliary images of item 1:\n  item 2: alpha, 64x48\n  item 3: depth, 32x16\n"
                               "  item 4: gain map, 16x24\n  item 5: depth, 32x16\n"),
                  std::string::npos)
            << run.out;
    }

    TEST_F(AuxiliaryOutputTest, DescribeNamesTheHeadroomOfAGainMapWithItsMetadata)
    {
        // Apple's maker note tags 0.5 and 0.005: 1.7 stops, a headroom of 2^1.7 = 3.249.
        HEICWriter writer;
        const auto image = writer.AddHEVCImage(64, 48, SolidPictureHEVC(64, 48, blue));
        writer.SetPrimary(image);
        writer.AddExif(HEICTest::AppleHDRExifTIFF(0.5, 0.005), image);
        // The Exif block takes item 2, so the gain map is item 3 and the depth map item 4; the
        // headroom of 3.249 is printed with two decimals as 3.25.
        writer.AddAlphaImage(32, 24, HEICTest::HalvesPlaneHEVC(32, 24), image, false, "urn:com:apple:photo:2020:aux:hdrgainmap");
        writer.AddAlphaImage(32, 24, HEICTest::HalvesPlaneHEVC(32, 24), image, false, "urn:mpeg:hevc:2015:auxid:2");
        writer.WriteTo(work / "hdr.heic");
        const ProcessResult run = Run("describe hdr.heic");
        ASSERT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.out.find("\nAuxiliary images of item 1:\n  item 3: gain map, 32x24, HDR headroom 3.25 (1.70 "
                               "stops)\n  item 4: depth, 32x24\n"),
                  std::string::npos)
            << run.out;
    }

    TEST_F(AuxiliaryOutputTest, SampleDepthMapAndGainMapAreWrittenUprightAtTheirOwnSizeAndGrey)
    {
        const std::string sample = std::string(HEIC_SAMPLES_DIR) + "/iphone_gainmap_depth.heic";
        // The sample file is optional, so the test is skipped where it is missing.
        if (!std::filesystem::exists(sample))
        {
            GTEST_SKIP() << sample << " is not available";
        }
        std::filesystem::copy_file(sample, work / "s.heic");
        const HEIC::File file(sample);
        // The expected sizes come from the library's own reading of the sample: each auxiliary
        // image's size turned by the primary picture's orientation.
        const auto turn = HEIC::TransformOfItem(file, file.GetPrimaryItemID()).orientation.turn;
        HEIC::ImageSize depthSize;
        HEIC::ImageSize gainMapSize;
        for (const HEIC::AuxiliaryImage& image : HEIC::AuxiliaryImagesOf(file, file.GetPrimaryItemID()))
        {
            if (image.kind == HEIC::AuxiliaryKind::Depth)
            {
                depthSize = HEIC::TurnedSize(image.size, turn);
            }
            else if (image.kind == HEIC::AuxiliaryKind::GainMap)
            {
                gainMapSize = HEIC::TurnedSize(image.size, turn);
            }
        }
        // A width of 0 means that kind was not found; the sample must hold both a depth map and a
        // gain map.
        ASSERT_NE(depthSize.width, 0u);
        ASSERT_NE(gainMapSize.width, 0u);

        const ProcessResult run = Run("convert --quiet -f png --with-aux -o out s.heic");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        for (const auto& [name, size] : {std::pair{"out/s-depth.png", depthSize}, {"out/s-gainmap.png", gainMapSize}})
        {
            const PNGSamples output = ReadPNGSamples(ReadFileBytes(work / name));
            EXPECT_EQ(output.channels, 1) << name;
            EXPECT_EQ(output.width, size.width) << name;
            EXPECT_EQ(output.height, size.height) << name;
        }
    }
}
