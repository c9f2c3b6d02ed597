/*
 * Each test writes a small HEIC file (or other bytes) into its own temporary folder with
 * HEICWriter, runs it through the Convert or ExtractThumbnail fixtures, and checks what comes
 * back: the decoded pixels of the destination, its JPEG segments, the progress reports and the log
 * lines. The quadrant picture is the shared reference: upright it reads red, green, blue, yellow
 * from the top left, row by row, so every turn or clipping shows up as a change of colour at a
 * known corner. The fixtures return a ConversionRun whose empty error string means success, so
 * most tests assert on the error first and only then inspect the output. Several tests reuse one
 * destination name in a loop and remove the file after each pass, because the converter refuses to
 * write over an existing destination.
 */
#include "heic/conversion/Converter.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <set>

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <sys/time.h>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;
    using Format = HEIC::Converter::OutputFormat;

    // Fixture that gives every test a fresh folder and the small lookups the tests share.
    class ConverterTest : public testing::Test
    {
    protected:
        // Joining with operator/ gives a path string; EntryNames lets a test check that a failed
        // conversion left nothing behind in the folder.
        TemporaryFolder folder;

        // A 64x48 quadrant picture as the primary item, with extra properties.
        std::string WriteQuadrantFile(const std::string& name, const std::vector<ByteVector>& properties = {})
        {
            // The picture is stored 64 wide and 48 high; any properties given, such as a rotation
            // box or a colour profile, are attached to this one image item.
            HEICWriter writer;
            // The only image is made primary, since a plain conversion converts the primary item.
            writer.SetPrimary(writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), properties));
            writer.WriteTo(folder / name);
            // Returns the full path so callers can pass it straight to Convert as the source.
            return folder / name;
        }

        // Exact match of a whole log line, not a substring search.
        bool ContainsLine(const std::vector<std::string>& lines, const std::string& line)
        {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }

        // True when any report carries exactly this text, whatever its fraction.
        bool HasProgressText(const ConversionRun& run, const std::string& text)
        {
            return std::any_of(run.progress.begin(), run.progress.end(),
                               [&](const ProgressReport& report) { return report.text == text; });
        }
    };

    // Without an Exif item or an ICC profile in the source, the JPEG must carry no APP1 or APP2
    // segment at all, and both formats keep the stored 64x48 shape.
    TEST_F(ConverterTest, SingleImageBecomesJPEGOrPNG)
    {
        const std::string source = WriteQuadrantFile("photo.heic");

        ASSERT_EQ(Convert({{source, folder / "photo.jpg"}}, Format::JPEG).error, "");
        const ByteVector jpeg = ReadFileBytes(folder / "photo.jpg");
        const DecodedImage fromJPEG = DecodeJPEG(jpeg);
        EXPECT_EQ(fromJPEG.width, 64u);
        EXPECT_EQ(fromJPEG.height, 48u);
        ExpectQuadrants(fromJPEG, upright);
        for (const auto& segment : ReadJPEGSegments(jpeg))
        {
            EXPECT_NE(segment.marker, 0xE1) << "no Exif item, no APP1 segment";
            EXPECT_NE(segment.marker, 0xE2) << "no ICC profile, no APP2 segment";
        }

        ASSERT_EQ(Convert({{source, folder / "photo.png"}}, Format::PNG).error, "");
        const DecodedImage fromPNG = DecodePNG(ReadFileBytes(folder / "photo.png"));
        EXPECT_EQ(fromPNG.width, 64u);
        EXPECT_EQ(fromPNG.height, 48u);
        // PNG is lossless, so its quadrants are checked against a tolerance of 4.
        ExpectQuadrants(fromPNG, upright, 4);
    }

    // A 2x2 grid of 64x64 tiles would cover 128x128, but the grid says 100x90, so the right column
    // is clipped to 36 pixels and the bottom row to 26.
    TEST_F(ConverterTest, GridTilesFillTheImageAndEdgeTilesAreClipped)
    {
        HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (const auto& colour : {red, green, blue, yellow})
        {
            // Tiles go in row by row: red top left, green top right, blue bottom left, yellow
            // bottom right.
            tiles.push_back(writer.AddHEVCImage(64, 64, SolidPictureHEVC(64, 64, colour)));
        }
        // AddGrid takes rows, then columns, then the output width and height.
        writer.SetPrimary(writer.AddGrid(2, 2, 100, 90, tiles));
        writer.WriteTo(folder / "grid.heic");

        const ConversionRun run = Convert({{folder / "grid.heic", folder / "grid.png"}}, Format::PNG);
        ASSERT_EQ(run.error, "");
        const DecodedImage image = DecodePNG(ReadFileBytes(folder / "grid.png"));
        ASSERT_EQ(image.width, 100u);
        ASSERT_EQ(image.height, 90u);
        // Each probe sits at a tile's last visible pixel or inside it, for example 99,63 is the
        // last column of the clipped green tile and 99,89 the last pixel of the image.
        ExpectColourAt(image, 32, 32, red, 4);
        ExpectColourAt(image, 63, 63, red, 4);
        ExpectColourAt(image, 64, 0, green, 4);
        ExpectColourAt(image, 99, 63, green, 4);
        ExpectColourAt(image, 0, 64, blue, 4);
        ExpectColourAt(image, 63, 89, blue, 4);
        ExpectColourAt(image, 99, 89, yellow, 4);

        // The item lines come before decoding starts, which is the second progress report.
        const std::vector<std::string> itemLines = {"grid.heic - extracting item ID 5 of type `grid`",
                                                    "Image size is 100x90 pixels",
                                                    "Grid is composed of 4 tiles of 64x64 pixels"};
        // The grid is added after its four tiles, so it is logged as item ID 5, and these three
        // lines must open the log.
        ASSERT_GE(run.log.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(run.log.begin(), run.log.begin() + 3), itemLines);
        // The bottom-right tile is still written at 64,64 even though only 36x26 of it is kept.
        EXPECT_TRUE(ContainsLine(run.log, "Writing tile (64x64) at 64,64"));
    }

    // The rotation angle counts quarter turns anticlockwise; angle 1 moves the green top-right
    // quadrant to the top left and swaps width and height, giving 48x64.
    TEST_F(ConverterTest, RotationPropertyTurnsThePictureUpright)
    {
        const struct
        {
            uint8_t angle;
            uint64_t width, height;
            Quadrants quadrants;
            const char* logLine;
        } cases[] = {
            {1, 48, 64, {green, yellow, red, blue}, "Rotating bitmap data by 90°"},
            {2, 64, 48, {yellow, blue, green, red}, "Rotating bitmap data by 180°"},
            {3, 48, 64, {blue, red, yellow, green}, "Rotating bitmap data by 90°"},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE("angle " + std::to_string(testCase.angle));
            const std::string name = "angle" + std::to_string(testCase.angle);
            const std::string source = WriteQuadrantFile(name + ".heic", {HEICTest::IROTBox(testCase.angle)});
            // With no Exif data both formats must produce the same turned picture.
            for (const Format format : {Format::PNG, Format::JPEG})
            {
                const std::string output = folder / (name + (format == Format::PNG ? ".png" : ".jpg"));
                // keepEXIF has nothing to keep: without Exif data the pixels must be turned.
                const ConversionRun run = Convert({{source, output}}, format);
                ASSERT_EQ(run.error, "");
                EXPECT_TRUE(ContainsLine(run.log, testCase.logLine));
                const ByteVector bytes = ReadFileBytes(output);
                const DecodedImage image = format == Format::PNG ? DecodePNG(bytes) : DecodeJPEG(bytes);
                EXPECT_EQ(image.width, testCase.width);
                EXPECT_EQ(image.height, testCase.height);
                ExpectQuadrants(image, testCase.quadrants);
            }
        }
    }

    // The Exif orientation tag 8 (turn 90 degrees anticlockwise to view) describes the rotation
    // property's quarter turn anticlockwise, so the pixels can stay as stored.
    TEST_F(ConverterTest, KeptExifDataTravelsInAnAPP1SegmentInsteadOfRotating)
    {
        // The payload an APP1 segment must carry: the six identifier bytes followed by the TIFF
        // data with orientation 8.
        const ByteVector exifSegment = [] {
            ByteVector bytes = {'E', 'x', 'i', 'f', 0, 0};
            const ByteVector tiff = TIFFWithOrientation(8);
            bytes.insert(bytes.end(), tiff.begin(), tiff.end());
            return bytes;
        }();
        const struct
        {
            const char* layout;
            ByteVector itemData;
            uint32_t tiffOffset;
        } layouts[] = {
            {"phone layout with the identifier", exifSegment, 6},
            {"bare TIFF data", TIFFWithOrientation(8), 0},
        };
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE(layout.layout);
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {HEICTest::IROTBox(1)});
            writer.AddExif(layout.itemData, image, layout.tiffOffset);
            writer.SetPrimary(image);
            const std::string source = folder / "exif.heic";
            writer.WriteTo(source);

            const struct
            {
                Format format;
                bool keepEXIF;
                bool expectExif;
                uint64_t width;
                const char* output;
            } conversions[] = {
                {Format::JPEG, true, true, 64, "kept.jpg"},
                {Format::JPEG, false, false, 48, "dropped.jpg"},
                {Format::PNG, true, false, 48, "rotated.png"},
            };
            for (const auto& conversion : conversions)
            {
                SCOPED_TRACE(conversion.output);
                const std::string output = folder / conversion.output;
                ASSERT_EQ(Convert({{source, output}}, conversion.format, 90, conversion.keepEXIF).error, "");
                const ByteVector bytes = ReadFileBytes(output);
                const DecodedImage decoded = conversion.format == Format::PNG ? DecodePNG(bytes) : DecodeJPEG(bytes);
                EXPECT_EQ(decoded.width, conversion.width);
                // The turned cases must match the quarter turn anticlockwise of the rotation test.
                ExpectQuadrants(decoded, conversion.expectExif ? upright : Quadrants{green, yellow, red, blue});
                if (conversion.format == Format::JPEG)
                {
                    std::vector<ByteVector> app1;
                    for (const auto& segment : ReadJPEGSegments(bytes))
                    {
                        if (segment.marker == 0xE1)
                        {
                            app1.push_back(segment.payload);
                        }
                    }
                    // A kept Exif gives exactly one APP1 segment equal to the identifier plus
                    // TIFF; a dropped one gives none.
                    EXPECT_EQ(app1, conversion.expectExif ? std::vector<ByteVector>{exifSegment}
                                                          : std::vector<ByteVector>{});
                }
                // The next layout writes the same names, and an existing destination would be
                // refused.
                std::filesystem::remove(output);
            }
        }
    }

    // Entries that end before their optional strings, as recent phones and other writers make
    // them, are read, validated and converted like complete ones.
    TEST_F(ConverterTest, EntriesWithoutTheirOptionalTrailingStringsConvert)
    {
        // A minimal XMP packet, linked to the image with a cdsc reference, so that its item info
        // entry is parsed.
        const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        const ByteVector xmpBytes(xmp.begin(), xmp.end());
        using HEICTest::ItemInfo;
        const struct
        {
            const char* shape;
            ItemInfo xmpEntry;
            bool handlerNameUnterminated;
        } shapes[] = {
            {"mime entry without content encoding", ItemInfo{2, "", "application/rdf+xml", "", 2}, false},
            {"version 0 entry that stops after the name", ItemInfo{0, "XMP", "", "", 1}, false},
            {"version 1 entry that stops after the content type", ItemInfo{1, "XMP", "application/rdf+xml", "", 2}, false},
            {"handler name without its terminator", ItemInfo{}, true},
        };
        for (const auto& shape : shapes)
        {
            SCOPED_TRACE(shape.shape);
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48));
            writer.AddExif(MinimalTIFF(), image);
            const auto xmpItem = writer.AddItem("mime", xmpBytes);
            writer.AddReference("cdsc", xmpItem, {image});
            writer.SetItemInfo(xmpItem, shape.xmpEntry);
            // Rebuilds the hdlr box by hand: pre_defined zero, handler type pict, three reserved
            // words, then the name bytes pict with no terminating zero byte.
            if (shape.handlerNameUnterminated)
            {
                HEICTest::ByteWriter hdlr;
                hdlr.UInt32(0).FourCC("pict").UInt32(0).UInt32(0).UInt32(0).FourCC("pict");
                // The writer's own hdlr box is left out so that only this shortened one is in the
                // meta box.
                writer.Omit(HEICWriter::Part::HDLR).AddMetaBox(HEICTest::MakeFullBox("hdlr", 0, 0, hdlr.Data()));
            }
            writer.SetPrimary(image);
            const std::string source = folder / "phone.heic";
            writer.WriteTo(source);

            const std::string output = folder / "phone.jpg";
            ASSERT_EQ(Convert({{source, output}}, Format::JPEG).error, "");
            const DecodedImage decoded = DecodeJPEG(ReadFileBytes(output));
            EXPECT_EQ(decoded.width, 64u);
            EXPECT_EQ(decoded.height, 48u);
            ExpectQuadrants(decoded, upright);
            // Each shape writes the same source and destination names, so the output must go
            // before the next pass.
            std::filesystem::remove(output);
        }
    }

    TEST_F(ConverterTest, ICCProfileKeepsSamplesInYCbCrForJPEG)
    {
        // At 70000 bytes the profile cannot fit in one JPEG APP2 segment, whose length field stops
        // at 65535, so it has to be split and put back together; the values repeat every 251
        // bytes, so chunks joined in the wrong order would not compare equal.
        ByteVector profile(70000);
        for (std::size_t i = 0; i < profile.size(); ++i)
        {
            profile[i] = static_cast<uint8_t>(i % 251);
        }
        const std::string source = WriteQuadrantFile("icc.heic", {HEICTest::COLRProfileBox(profile)});

        const ConversionRun jpegRun = Convert({{source, folder / "icc.jpg"}}, Format::JPEG);
        ASSERT_EQ(jpegRun.error, "");
        // With a profile the JPEG route keeps the samples in YCbCr, while PNG still converts to
        // RGB.
        EXPECT_TRUE(HasProgressText(jpegRun, "icc.heic - Converting pixels to YCbCr"));
        const ByteVector jpeg = ReadFileBytes(folder / "icc.jpg");
        // The chunks read back from all APP2 segments must rebuild the profile byte for byte.
        EXPECT_EQ(ExtractICCProfile(ReadJPEGSegments(jpeg)), profile);
        ExpectQuadrants(DecodeJPEG(jpeg), upright);

        const ConversionRun pngRun = Convert({{source, folder / "icc.png"}}, Format::PNG);
        ASSERT_EQ(pngRun.error, "");
        EXPECT_TRUE(HasProgressText(pngRun, "icc.heic - Converting pixels to RGB"));
        ExpectQuadrants(DecodePNG(ReadFileBytes(folder / "icc.png")), upright, 4);
    }

    TEST_F(ConverterTest, JPEGUnderAHEICNameIsCopiedOrDecoded)
    {
        // A 32x16 picture, red on the left half and blue on the right, encoded as a real JPEG and
        // saved under a .heic name.
        DecodedImage picture{32, 16, {}};
        for (uint64_t y = 0; y < 16; ++y)
        {
            for (uint64_t x = 0; x < 32; ++x)
            {
                const auto colour = x < 16 ? red : blue;
                picture.pixels.insert(picture.pixels.end(), {colour.red, colour.green, colour.blue});
            }
        }
        const ByteVector jpeg = EncodeJPEG(picture, 95);
        WriteFileBytes(folder / "camera.heic", jpeg);

        const ConversionRun copyRun = Convert({{folder / "camera.heic", folder / "copy.jpg"}}, Format::JPEG);
        ASSERT_EQ(copyRun.error, "");
        // A JPEG source with JPEG output is copied unchanged, and progress jumps from reading
        // straight to writing at 5/6.
        EXPECT_EQ(ReadFileBytes(folder / "copy.jpg"), jpeg);
        const std::vector<ProgressReport> jpegSteps = {{0.0, "camera.heic - Reading HEIC file"},
                                                       {5.0 / 6, "camera.heic - Writing destination file"},
                                                       {1.0, "camera.heic - Conversion successfull"}};
        EXPECT_EQ(copyRun.progress, jpegSteps);

        // With PNG output the same bytes are decoded instead; probes at x 4 and x 28 sit well
        // inside each half.
        ASSERT_EQ(Convert({{folder / "camera.heic", folder / "decoded.png"}}, Format::PNG).error, "");
        const DecodedImage decoded = DecodePNG(ReadFileBytes(folder / "decoded.png"));
        EXPECT_EQ(decoded.width, 32u);
        EXPECT_EQ(decoded.height, 16u);
        ExpectColourAt(decoded, 4, 8, red);
        ExpectColourAt(decoded, 28, 8, blue);

        // A JPEG that ends early is refused by the decoder, not written half-empty.
        WriteFileBytes(folder / "cut.heic", ByteVector(jpeg.begin(), jpeg.begin() + 40));
        const ConversionRun cutRun = Convert({{folder / "cut.heic", folder / "cut.png"}}, Format::PNG);
        // rfind at position 0 tests that the error starts with this prefix; the decoder's own text
        // may follow.
        EXPECT_EQ(cutRun.error.rfind("JPEG conversion failed: ", 0), 0u) << cutRun.error;
        EXPECT_FALSE(std::filesystem::exists(folder / "cut.png"));
    }

    TEST_F(ConverterTest, ThumbnailExtractionConvertsTheThumbnailItem)
    {
        HEICWriter writer;
        const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48));
        writer.AddThumbnail(32, 16, SolidPictureHEVC(32, 16, green), image);
        writer.SetPrimary(image);
        writer.WriteTo(folder / "thumb.heic");

        // The thumbnail item is 32x16 and solid green, unlike the 64x48 quadrant primary, so size
        // and colour show which item was converted.
        ASSERT_EQ(ExtractThumbnail(folder / "thumb.heic", folder / "thumb.jpg", Format::JPEG).error, "");
        const DecodedImage thumbnail = DecodeJPEG(ReadFileBytes(folder / "thumb.jpg"));
        EXPECT_EQ(thumbnail.width, 32u);
        EXPECT_EQ(thumbnail.height, 16u);
        ExpectColourAt(thumbnail, 16, 8, green);

        const std::string withoutThumbnail = WriteQuadrantFile("plain.heic");
        const ConversionRun run = ExtractThumbnail(withoutThumbnail, folder / "none.jpg", Format::JPEG);
        // A file without a thumbnail fails right after the reading report, before any destination
        // is created.
        EXPECT_EQ(run.error, "Bad item ID");
        EXPECT_EQ(run.progress, (std::vector<ProgressReport>{{0.0, "plain.heic - Reading HEIC file"}}));
        EXPECT_FALSE(std::filesystem::exists(folder / "none.jpg"));
    }

    // The step texts of the reports, each once where it first came.
    std::vector<std::string> StepTexts(const std::vector<ProgressReport>& progress)
    {
        // A report is skipped when its text equals the text just before it, so a run of reports
        // for one step gives one entry.
        std::vector<std::string> texts;
        for (const ProgressReport& report : progress)
        {
            if (texts.empty() || texts.back() != report.text)
            {
                texts.push_back(report.text);
            }
        }
        return texts;
    }

    // The first report with the text; a report of fraction -1 when there is none.
    ProgressReport FirstWithText(const std::vector<ProgressReport>& progress, const std::string& text)
    {
        // Returns at the first match, which for a step is the fraction reached when that step
        // begins.
        for (const ProgressReport& report : progress)
        {
            if (report.text == text)
            {
                return report;
            }
        }
        // A fraction of -1 never occurs in a real report, so a missing text fails any fraction
        // check.
        return {-1, text};
    }

    TEST_F(ConverterTest, TwoFileBatchReportsSevenStepsPerFile)
    {
        const std::string first = WriteQuadrantFile("a.heic");
        const std::string second = WriteQuadrantFile("b.heic");
        // Given in reverse: the batch runs in source path order.
        const ConversionRun run = Convert({{second, folder / "b.jpg"}, {first, folder / "a.jpg"}}, Format::JPEG);
        ASSERT_EQ(run.error, "");

        // Each step's text comes once, in order; between the decoding and the writing steps the
        // fraction follows the tiles, so steps 2 to 4 carry the fraction reached when their
        // work begins, and the others keep their fixed points.
        std::vector<std::string> expectedTexts;
        // Seven steps per file make six intervals, so two files span twelve: file f, step s begins
        // at (6f + s) / 12, and a's last step shares 6/12 with b's first.
        const char* texts[] = {" - Reading HEIC file",          " - Decoding HEVC data",
                               " - Converting pixels to RGB",   " - Writing bitmap image",
                               " - Converting bitmap image to JPEG", " - Writing destination file",
                               " - Conversion successfull"};
        for (int file = 0; file < 2; ++file)
        {
            const std::string name = file == 0 ? "a.heic" : "b.heic";
            for (int step = 0; step < 7; ++step)
            {
                expectedTexts.push_back(name + texts[step]);
                const ProgressReport report = FirstWithText(run.progress, name + texts[step]);
                // For example b's decoding step is file 1, step 1: (6 + 1) / 12 = 7/12, as checked
                // again below.
                const double stepFraction = (6.0 * file + step) / 12.0;
                if (step < 2 || step > 4)
                {
                    EXPECT_EQ(report.fraction, stepFraction) << report.text;
                }
                else
                {
                    // Steps 2 to 4 move with the decoding work, so they are only bounded between
                    // the file's decoding point and its writing point.
                    EXPECT_GE(report.fraction, (6.0 * file + 1) / 12.0) << report.text;
                    EXPECT_LE(report.fraction, (6.0 * file + 5) / 12.0) << report.text;
                }
            }
        }
        EXPECT_EQ(StepTexts(run.progress), expectedTexts);
        // Fractions may repeat but must never go backwards across the whole batch.
        for (std::size_t i = 1; i < run.progress.size(); ++i)
        {
            EXPECT_GE(run.progress[i].fraction, run.progress[i - 1].fraction) << run.progress[i].text;
        }
        EXPECT_EQ(FirstWithText(run.progress, "b.heic - Decoding HEVC data").fraction, 7.0 / 12.0);
        EXPECT_EQ(run.progress.back().fraction, 1.0);
    }

    // A grid's bar moves as its tiles are finished, between the decoding step and the writing
    // step, on the converting thread.
    TEST_F(ConverterTest, ProgressFollowsTheTilesBetweenDecodingAndWriting)
    {
        // A 6x4 grid of 64x64 tiles makes a 384x256 picture of 24 tiles.
        constexpr uint32_t columns = 6, rows = 4, tile = 64;
        HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (uint32_t i = 0; i < columns * rows; ++i)
        {
            tiles.push_back(writer.AddHEVCImage(tile, tile, QuadrantPictureHEVC(tile, tile)));
        }
        // AddGrid takes rows, then columns, then the width and height.
        writer.SetPrimary(writer.AddGrid(rows, columns, columns * tile, rows * tile, tiles));
        writer.WriteTo(folder / "tiles.heic");

        for (const Format format : {Format::JPEG, Format::PNG})
        {
            // Both formats reuse one destination name, so it is removed right after each run.
            const ConversionRun run = Convert({{folder / "tiles.heic", folder / "tiles.out"}}, format);
            ASSERT_EQ(run.error, "");
            std::filesystem::remove(folder / "tiles.out");
            std::set<double> between;
            for (std::size_t i = 0; i < run.progress.size(); ++i)
            {
                if (i > 0)
                {
                    EXPECT_GE(run.progress[i].fraction, run.progress[i - 1].fraction);
                }
                // Only fractions strictly between the decoding point 1/6 and the writing point 5/6
                // are collected, each once.
                if (run.progress[i].fraction > 1.0 / 6.0 && run.progress[i].fraction < 5.0 / 6.0)
                {
                    between.insert(run.progress[i].fraction);
                }
            }
            // One step for each tile finished but the last, which reaches the writing step.
            EXPECT_EQ(between.size(), columns * rows - 1) << "the bar does not move with the tiles";
            // Every fraction is a whole number of tiles' shares: (1 + 4 * finished / 24) / 6.
            for (const double fraction : between)
            {
                // Inverts fraction = (1 + 4 * finished / 24) / 6; for 0.5 this gives (3 - 1) * 24
                // / 4 = 12 tiles finished.
                const double finished = (fraction * 6.0 - 1.0) * columns * rows / 4.0;
                EXPECT_NEAR(finished, std::round(finished), 1e-9) << fraction;
            }
        }
    }

    TEST_F(ConverterTest, FirstFailureEndsTheBatch)
    {
        const std::string first = WriteQuadrantFile("a.heic");
        HEICWriter broken;
        broken.SetPrimary(broken.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48)));
        // Dropping the ipma box makes the second file fail while reading.
        broken.Omit(HEICWriter::Part::IPMA);
        broken.WriteTo(folder / "b.heic");
        const std::string third = WriteQuadrantFile("c.heic");

        // Three files share the bar, so each spans 6/18 of it.
        const ConversionRun run = Convert(
            {{first, folder / "a.jpg"}, {folder / "b.heic", folder / "b.jpg"}, {third, folder / "c.jpg"}}, Format::JPEG);
        EXPECT_EQ(run.error, "META.IPRP.IPMA box is missing");
        EXPECT_TRUE(std::filesystem::exists(folder / "a.jpg"));
        EXPECT_FALSE(std::filesystem::exists(folder / "b.jpg"));
        // The third file is never started, even though it is valid.
        EXPECT_FALSE(std::filesystem::exists(folder / "c.jpg"));
        // The first file's reports, then the second's first: nothing of the third.
        ASSERT_GE(run.progress.size(), 8u);
        EXPECT_EQ(run.progress[run.progress.size() - 2], (ProgressReport{6.0 / 18.0, "a.heic - Conversion successfull"}));
        // The second file fails after reporting its start at 6/18, the same point where the first
        // file finished.
        EXPECT_EQ(run.progress.back(), (ProgressReport{6.0 / 18.0, "b.heic - Reading HEIC file"}));
    }

    TEST_F(ConverterTest, UndecodableImageWritesNothing)
    {
        // The picture decodes, but is smaller than the item says it is. (10-bit pictures, which
        // used to be refused here, convert now.)
        HEICWriter writer;
        // The item claims 80x48 but the coded picture is 64x48.
        writer.SetPrimary(writer.AddHEVCImage(80, 48, QuadrantPictureHEVC(64, 48)));
        writer.WriteTo(folder / "deep.heic");

        const ConversionRun run = Convert({{folder / "deep.heic", folder / "deep.jpg"}}, Format::JPEG);
        EXPECT_EQ(run.error, "Invalid data size");
        // Only the source remains: no partial or temporary destination is left.
        EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"deep.heic"});
    }

    TEST_F(ConverterTest, ExistingDestinationIsNeverReplaced)
    {
        const std::string source = WriteQuadrantFile("photo.heic");
        // Four bytes stand for a file the user already has.
        WriteFileBytes(folder / "photo.jpg", {'m', 'i', 'n', 'e'});
        const ConversionRun run = Convert({{source, folder / "photo.jpg"}}, Format::JPEG);
        EXPECT_EQ(run.error, "Destination file already exists");
        EXPECT_EQ(ReadFileBytes(folder / "photo.jpg"), (ByteVector{'m', 'i', 'n', 'e'}));
        // No other file, partial or temporary, appears next to it.
        EXPECT_EQ(folder.EntryNames(), (std::vector<std::string>{"photo.heic", "photo.jpg"}));
    }

    TEST_F(ConverterTest, OutputTakesTheSourceFileTimes)
    {
        const std::string source = WriteQuadrantFile("old.heic");
        // Access time 1400000000 and modification time 1500000000, both in seconds.
        const timeval times[2] = {{1400000000, 0}, {1500000000, 0}};
        ASSERT_EQ(utimes(source.c_str(), times), 0);

        const ConversionRun run = Convert({{source, folder / "old.png"}}, Format::PNG);
        ASSERT_EQ(run.error, "");
        struct stat status {};
        ASSERT_EQ(stat((folder / "old.png").c_str(), &status), 0);
        // Both times of the output equal the source's modification time, not its access time.
        EXPECT_EQ(status.st_mtim.tv_sec, 1500000000);
        EXPECT_EQ(status.st_atim.tv_sec, 1500000000);
        for (const auto& line : run.log)
        {
            // Copying the times must not add any log line that mentions file times.
            EXPECT_EQ(line.find("file times"), std::string::npos) << line;
        }
    }
}
