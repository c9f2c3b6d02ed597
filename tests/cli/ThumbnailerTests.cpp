// heicconv-thumbnailer, the lean program file managers run, against "heicconv thumbnail": the
// same PNG, byte for byte, or the same failure, for every kind of photo the thumbnail tests
// build and every sample photo, at the sizes file managers ask for and at one that decodes the
// primary picture without its in-loop filters.

#include "heic/file/File.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/FeatureFiles.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // The trailing slash lets each program's name be appended directly.
    const std::string binaries = std::string(HEIC_BINARY_DIR) + "/bin/";

    // A size the primary picture is shrunk to four times or more: one at which the thumbnail
    // decodes it without its in-loop filters, unless an embedded thumbnail serves. 64 for a
    // file the engine does not read as HEIC.
    unsigned SkippingSize(const std::string& path)
    {
        // Any exception from opening or reading the file falls through to 64, so a file the engine
        // rejects still gets a third size to compare.
        try
        {
            const HEIC::File file(path);
            // A file the engine reads as JPEG skips the item lookup and takes 64 as well.
            if (!file.IsJPEG())
            {
                const HEIC::ImageSize size = file.GetImageSize(file.GetPrimaryItemID());
                // A quarter of the longer side, held to 1..65535: the 512x384 detail photo gives
                // 128, while a 3x2 picture would give 0, raised to 1.
                return static_cast<unsigned>(std::clamp<uint64_t>(std::max(size.width, size.height) / 4, 1, 65535));
            }
        }
        catch (const std::exception&)
        {
        }
        return 64;
    }

    // Text after the "program: " prefix of a failure line.
    std::string WithoutProgram(const std::string& error, const std::string& program)
    {
        // rfind at 0 is a prefix test: "heicconv: x: y" becomes "x: y", and a line without the
        // prefix is marked, so a prefix present on one side only makes the messages differ.
        return error.rfind(program + ": ", 0) == 0 ? error.substr(program.size() + 2) : "(unprefixed) " + error;
    }

    // Both programs make the thumbnail of photo at size into a folder of their own.
    void ExpectTheSameThumbnail(const std::string& photo, unsigned size, TemporaryFolder& folder)
    {
        SCOPED_TRACE(photo + " at " + std::to_string(size));
        const std::string full = folder / "full.png";
        const std::string lean = folder / "lean.png";
        // Both programs write into the same folder for every photo and size, so earlier PNGs are
        // removed first and cannot stand in for one a failed run did not write.
        std::filesystem::remove(full);
        std::filesystem::remove(lean);
        const ProcessResult fullRun = RunProcess(binaries + "heicconv", {"thumbnail", "-s", std::to_string(size), photo, full});
        const ProcessResult leanRun = RunProcess(binaries + "heicconv-thumbnailer", {"-s", std::to_string(size), photo, lean});
        // The statuses mean something only when both processes exited; the lean program's errors
        // are printed otherwise.
        ASSERT_TRUE(fullRun.exited && leanRun.exited) << leanRun.err;
        EXPECT_EQ(leanRun.exitStatus, fullRun.exitStatus) << fullRun.err << leanRun.err;
        // Bytes are compared only when both succeeded; when only one did, the status check above
        // already failed and the messages are compared as well.
        if (fullRun.exitStatus == 0 && leanRun.exitStatus == 0)
        {
            EXPECT_TRUE(ReadFileBytes(full) == ReadFileBytes(lean)) << "the PNGs differ";
        }
        else
        {
            // Once each program's name is stripped, the failure text must match word for word.
            EXPECT_EQ(WithoutProgram(leanRun.err, "heicconv-thumbnailer"), WithoutProgram(fullRun.err, "heicconv"));
        }
    }

    void ExpectTheSameThumbnails(const std::string& photo, TemporaryFolder& folder)
    {
        // The third size comes from the photo itself, so it differs from photo to photo and may
        // equal one of the first two.
        for (const unsigned size : {256u, 512u, SkippingSize(photo)})
        {
            ExpectTheSameThumbnail(photo, size, folder);
        }
    }

    // The kinds of photo the thumbnail tests build, written into folder.
    std::vector<std::string> WriteThumbnailFixtures(TemporaryFolder& folder)
    {
        std::vector<std::string> photos;
        // The path is recorded before the file is written, so photos lists the fixtures in the
        // order they are written.
        const auto add = [&](const std::string& name, HEICWriter& writer)
        {
            photos.push_back(folder / name);
            writer.WriteTo(photos.back());
        };
        {
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(256, 192, QuadrantPictureHEVC(256, 192));
            writer.SetPrimary(image);
            writer.AddThumbnail(128, 96, SolidPictureHEVC(128, 96, green), image);
            // The embedded thumbnail has a colour the picture lacks, so a program taking the other
            // source would produce different bytes.
            add("with-thumbnail.heic", writer);
        }
        {
            HEICWriter writer;
            // The picture carries an IROTBox property, so both programs must turn the 200x100
            // picture the same way.
            writer.SetPrimary(writer.AddHEVCImage(200, 100, QuadrantPictureHEVC(200, 100), {HEICTest::IROTBox(1)}));
            add("turned.heic", writer);
        }
        {
            HEICWriter writer;
            std::vector<HEIC::ItemID> tiles;
            for (const HEICTest::RGBColour colour : {red, green, blue, yellow})
            {
                tiles.push_back(writer.AddHEVCImage(64, 64, SolidPictureHEVC(64, 64, colour)));
            }
            // Four single-colour 64x64 tiles joined by a grid item that becomes the primary
            // picture, so both programs must assemble the tiles.
            writer.SetPrimary(writer.AddGrid(2, 2, 120, 100, tiles));
            add("grid.heic", writer);
        }
        {
            // A thumbnail item without coded data: the picture itself is shrunk instead.
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48));
            writer.SetPrimary(image);
            // The thmb reference below ties this item to the picture as its thumbnail, so both
            // programs must fall back in the same way when it cannot be decoded.
            const auto thumbnail = writer.AddItem("hvc1", {0, 0, 0, 1, 0}, {HEICTest::ISPEBox(64, 48)});
            writer.AddReference("thmb", thumbnail, {image});
            add("undecodable-thumbnail.heic", writer);
        }
        // Fine detail, lossily coded, so that the in-loop filters change samples; once more with
        // an MD5 picture hash, which the decoders check.
        for (const bool pictureHash : {false, true})
        {
            HEICTest::HEVCSettings settings;
            settings.pictureHash = pictureHash;
            HEICWriter writer;
            writer.SetPrimary(writer.AddHEVCImage(
                512, 384,
                HEICTest::EncodeHEVC(
                    512, 384,
                    [](uint32_t x, uint32_t y) {
                        // Products, XOR and the uint8_t casts give detail at nearly every pixel:
                        // at (10, 5) red is (100 + 35) / 5 = 27, green 10 ^ 5 = 15 and blue (1 +
                        // 1) * 23 = 46.
                        return HEICTest::RGBColour{static_cast<uint8_t>((x * x + y * 7) / 5),
                                                   static_cast<uint8_t>(x ^ y),
                                                   static_cast<uint8_t>((x / 9 + y / 5) * 23)};
                    },
                    settings)));
            // At 512x384, SkippingSize gives 128, so the third size reaches the path without
            // in-loop filters on lossy data.
            add(pictureHash ? "detail-with-hash.heic" : "detail.heic", writer);
        }
        {
            HEICWriter writer;
            // The primary item itself has no decodable data, so whatever each program does with it
            // is compared, failure messages included.
            writer.SetPrimary(writer.AddItem("hvc1", {0, 0, 0, 1, 0}, {HEICTest::ISPEBox(64, 48)}));
            add("no-data.heic", writer);
        }
        photos.push_back(folder / "notes.heic");
        // Plain text under a .heic name: SkippingSize falls back to 64, and the comparison covers
        // how each program handles a file that is not a photo.
        HEICTest::WriteFileBytes(photos.back(), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
        photos.push_back(folder / "camera.heic");
        // An 80x40 picture whose red samples are 200 and the rest 0: the loop steps three bytes,
        // touching only each pixel's first sample.
        DecodedImage picture{80, 40, ByteVector(80 * 40 * 3, 0)};
        for (uint64_t i = 0; i < picture.pixels.size(); i += 3)
        {
            picture.pixels[i] = 200;
        }
        // A quality-95 JPEG behind a .heic name.
        HEICTest::WriteFileBytes(photos.back(), EncodeJPEG(picture, 95));
        // Each feature file is written under its own name, adding all of them to the comparison.
        for (const HEICTest::NamedFile& feature : HEICTest::ConverterFeatureFiles())
        {
            photos.push_back(folder / feature.name);
            HEICTest::WriteFileBytes(photos.back(), feature.bytes);
        }
        return photos;
    }

    TEST(Thumbnailer, MakesTheSameThumbnailsAsHeicconvFromEveryKindOfPhoto)
    {
        TemporaryFolder folder;
        // Outputs go to their own folder, apart from the photos, and that one folder is reused for
        // every comparison.
        TemporaryFolder outputs;
        for (const std::string& photo : WriteThumbnailFixtures(folder))
        {
            ExpectTheSameThumbnails(photo, outputs);
        }
    }

    TEST(Thumbnailer, MakesTheSameThumbnailsAsHeicconvFromEverySample)
    {
        const std::filesystem::path samples(HEIC_SAMPLES_DIR);
        // An absent samples folder skips the test instead of failing it.
        if (!std::filesystem::is_directory(samples))
        {
            GTEST_SKIP() << samples << " is not available";
        }
        std::vector<std::string> photos;
        for (const auto& entry : std::filesystem::directory_iterator(samples))
        {
            const std::string extension = entry.path().extension().string();
            // Only .md and .png files are left out; every other regular file, whatever its kind,
            // goes through the comparison.
            if (entry.is_regular_file() && extension != ".md" && extension != ".png")
            {
                photos.push_back(entry.path().string());
            }
        }
        // directory_iterator leaves the order unspecified, so sorting makes runs and their failure
        // traces repeatable.
        std::sort(photos.begin(), photos.end());
        TemporaryFolder outputs;
        for (const std::string& photo : photos)
        {
            ExpectTheSameThumbnails(photo, outputs);
        }
    }

    // The options, defaults and failures of "heicconv thumbnail", under the program's own name.
    TEST(Thumbnailer, TakesTheThumbnailCommandsArguments)
    {
        TemporaryFolder folder;
        const std::string photo = folder / "photo.heic";
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(640, 480, QuadrantPictureHEVC(640, 480)));
        writer.WriteTo(photo);
        const std::string output = folder / "out.png";
        // The output already exists, so each later success must replace it.
        HEICTest::WriteFileBytes(output, {'o', 'l', 'd'});
        const std::string program = binaries + "heicconv-thumbnailer";

        ProcessResult run = RunProcess(program, {photo, output});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(DecodePNG(ReadFileBytes(output)).width, 256U) << "256 unless told otherwise";
        run = RunProcess(program, {"--size", "100", photo, output});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // --size is accepted like -s: 640x480 at 100 is 100 wide.
        EXPECT_EQ(DecodePNG(ReadFileBytes(output)).width, 100U);

        run = RunProcess(program, {photo, "/no/such/dir/x.png"});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "heicconv-thumbnailer: Cannot open /no/such/dir/x.png for writing: No such file or directory\n");

        // Three usage errors, a size of 0, a missing output path and an unknown option, must each
        // exit with 2 and a message under the program's own name.
        for (const std::vector<std::string>& usage :
             {std::vector<std::string>{"-s", "0", photo, output}, {photo}, {"--frobnicate", photo, output}})
        {
            run = RunProcess(program, usage);
            EXPECT_EQ(run.exitStatus, 2) << run.err;
            EXPECT_EQ(run.err.rfind("heicconv-thumbnailer: ", 0), 0U) << run.err;
        }
        // --help succeeds and prints the size option to standard output as "-s,--size".
        run = RunProcess(program, {"--help"});
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_NE(run.out.find("-s,--size"), std::string::npos) << run.out;
    }
}
