// "heicconv convert", run as the user runs it: the built binary in a shell.

#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include <sys/wait.h>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;

    struct CommandResult
    {
        int status = -1;
        std::string out;
        std::string err;

        std::set<std::string> OutputLines() const
        {
            std::set<std::string> lines;
            std::istringstream stream(out);
            for (std::string line; std::getline(stream, line);)
            {
                lines.insert(line);
            }
            return lines;
        }

        bool ErrorHasLine(const std::string& line) const
        {
            return ("\n" + err).find("\n" + line + "\n") != std::string::npos;
        }
    };

    class ConvertCommandTest : public testing::Test
    {
    protected:
        TemporaryFolder work; // the working folder of the command
        TemporaryFolder logs; // its standard output and error

        // Runs heicconv with arguments in the working folder; shellSetup runs first in the same
        // shell (limits, signal dispositions).
        CommandResult Run(const std::string& arguments, const std::string& shellSetup = "")
        {
            const std::string command = "cd " + work.Path() + " && " + shellSetup + " " + HEIC_BINARY_DIR +
                                        "/bin/heicconv " + arguments + " >" + (logs / "out") + " 2>" + (logs / "err");
            const int result = std::system(command.c_str());
            CommandResult run;
            run.status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
            const ByteVector out = ReadFileBytes(logs / "out");
            const ByteVector err = ReadFileBytes(logs / "err");
            run.out.assign(out.begin(), out.end());
            run.err.assign(err.begin(), err.end());
            return run;
        }

        void WriteHEIC(const std::string& relativePath, uint32_t width = 64, uint32_t height = 48,
                       const std::vector<ByteVector>& properties = {})
        {
            std::filesystem::create_directories(std::filesystem::path(work / relativePath).parent_path());
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(width, height, QuadrantPictureHEVC(width, height), properties);
            writer.AddThumbnail(32, 16, SolidPictureHEVC(32, 16, green), image);
            writer.SetPrimary(image);
            writer.WriteTo(work / relativePath);
        }

        ByteVector PlainJPEG()
        {
            DecodedImage picture{16, 16, ByteVector(16 * 16 * 3, 200)};
            return EncodeJPEG(picture, 90);
        }
    };

    TEST_F(ConvertCommandTest, FolderSearchClaimsUniqueNamesAndSkipsWhatIsNotHEIC)
    {
        WriteHEIC("in/a.heic");
        WriteHEIC("in/sub/a.heic");
        WriteHEIC("in/b.HEIC");
        WriteFileBytes(work / "in/camera.heic", PlainJPEG()); // a JPEG under a HEIC name: converted
        WriteFileBytes(work / "in/photo.jpg", PlainJPEG());   // an ordinary JPEG: skipped
        WriteFileBytes(work / "in/notes.txt", {'h', 'i'});

        const CommandResult run = Run("convert -o out in");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"),
                  (std::vector<std::string>{"a-1.jpg", "a.jpg", "b.jpg", "camera.jpg"}));
        EXPECT_EQ(run.OutputLines(), (std::set<std::string>{"out/a.jpg", "out/a-1.jpg", "out/b.jpg", "out/camera.jpg"}));
        EXPECT_TRUE(run.ErrorHasLine("Skipped 2 files that are not HEIC")) << run.err;
        EXPECT_NE(run.err.find("Converted 4 of 4 files, 0 failed, 2 skipped, in "), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress line without a terminal";
        // Sources are taken in path order: in/a.heic before in/sub/a.heic.
        EXPECT_EQ(ReadFileBytes(work / "out/camera.jpg"), PlainJPEG());
    }

    TEST_F(ConvertCommandTest, OutputGoesNextToTheSourceAndNothingIsOverwritten)
    {
        WriteHEIC("in/a.heic");
        WriteFileBytes(work / "in/a.jpg", {'m', 'i', 'n', 'e'});

        const CommandResult first = Run("convert in/a.heic in/a.heic ./in/a.heic");
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, "in/a-1.jpg\n") << "the same file named three times is converted once";
        EXPECT_EQ(ReadFileBytes(work / "in/a.jpg"), (ByteVector{'m', 'i', 'n', 'e'}));

        // Converting the folder again adds a new name and leaves the earlier outputs alone.
        const CommandResult second = Run("convert in");
        EXPECT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out, "in/a-2.jpg\n");
        EXPECT_TRUE(second.ErrorHasLine("Skipped 2 files that are not HEIC")) << second.err;
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "in"),
                  (std::vector<std::string>{"a-1.jpg", "a-2.jpg", "a.heic", "a.jpg"}));
    }

    TEST_F(ConvertCommandTest, OptionsChooseFormatQualityExifAndThumbnail)
    {
        HEICWriter writer;
        const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {HEICTest::IROTBox(1)});
        writer.AddExif(MinimalTIFF(), image);
        writer.AddThumbnail(32, 16, SolidPictureHEVC(32, 16, green), image);
        writer.SetPrimary(image);
        writer.WriteTo(work / "p.heic");

        const struct
        {
            const char* options;
            const char* output;
            bool png;
            uint64_t width, height;
            bool exif;
        } cases[] = {
            {"", "p.jpg", false, 64, 48, true},
            {"--keep-exif -q 95", "p.jpg", false, 64, 48, true},
            {"--no-exif", "p.jpg", false, 48, 64, false},
            {"-f JPG", "p.jpg", false, 64, 48, true},
            {"--format png -j 1", "p.png", true, 48, 64, false},
            {"--thumbnail", "p.jpg", false, 32, 16, false},
            {"--thumbnail -f png", "p.png", true, 32, 16, false},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.options);
            const CommandResult run = Run(std::string("convert -o out ") + testCase.options + " p.heic");
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_EQ(run.out, std::string("out/") + testCase.output + "\n");
            const ByteVector bytes = ReadFileBytes(work / ("out/" + std::string(testCase.output)));
            const DecodedImage decoded = testCase.png ? DecodePNG(bytes) : DecodeJPEG(bytes);
            EXPECT_EQ(decoded.width, testCase.width);
            EXPECT_EQ(decoded.height, testCase.height);
            if (!testCase.png)
            {
                const auto segments = ReadJPEGSegments(bytes);
                EXPECT_EQ(std::any_of(segments.begin(), segments.end(), [](const auto& s) { return s.marker == 0xE1; }),
                          testCase.exif);
            }
            std::filesystem::remove_all(work / "out");
        }

        // Quality reaches the encoder.
        ASSERT_EQ(Run("convert -o low -q 5 p.heic").status, 0);
        ASSERT_EQ(Run("convert -o high -q 100 p.heic").status, 0);
        EXPECT_LT(ReadFileBytes(work / "low/p.jpg").size(), ReadFileBytes(work / "high/p.jpg").size());
    }

    TEST_F(ConvertCommandTest, WebPTIFFLosslessAndMaximumSize)
    {
        WriteHEIC("p.heic", 64, 48);
        const struct
        {
            const char* options;
            const char* output;
            int width, height;
            bool lossless;
        } cases[] = {
            {"-f webp", "p.webp", 64, 48, false},
            {"-f WebP --lossless", "p.webp", 64, 48, true},
            {"-f tiff", "p.tiff", 64, 48, false},
            {"-f tif --max-size 16", "p.tiff", 16, 12, false},
            {"-f webp --max-size 20", "p.webp", 20, 15, false},
            {"--max-size 32", "p.jpg", 32, 24, false},
            {"--max-size 100", "p.jpg", 64, 48, false},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.options);
            const CommandResult run = Run(std::string("convert -o out ") + testCase.options + " p.heic");
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_EQ(run.out, std::string("out/") + testCase.output + "\n");
            const ByteVector bytes = ReadFileBytes(work / ("out/" + std::string(testCase.output)));
            const std::string output = testCase.output;
            if (output.ends_with(".webp"))
            {
                const OutputTest::DecodedWebP webp = OutputTest::ReadWebP(bytes);
                EXPECT_EQ(webp.width, testCase.width);
                EXPECT_EQ(webp.height, testCase.height);
                EXPECT_EQ(webp.lossless, testCase.lossless);
            }
            else if (output.ends_with(".tiff"))
            {
                const OutputTest::DecodedTIFF tiff = OutputTest::ReadTIFF(bytes);
                EXPECT_EQ(tiff.width, static_cast<uint32_t>(testCase.width));
                EXPECT_EQ(tiff.height, static_cast<uint32_t>(testCase.height));
            }
            else
            {
                const DecodedImage jpeg = DecodeJPEG(bytes);
                EXPECT_EQ(jpeg.width, static_cast<uint64_t>(testCase.width));
                EXPECT_EQ(jpeg.height, static_cast<uint64_t>(testCase.height));
            }
            std::filesystem::remove_all(work / "out");
        }

        for (const char* arguments : {"convert --max-size 0 p.heic", "convert --max-size x p.heic",
                                      "convert --max-size -5 p.heic", "convert -f bmp p.heic"})
        {
            const CommandResult run = Run(arguments);
            EXPECT_EQ(run.status, 2) << arguments;
            EXPECT_NE(run.err, "") << arguments;
        }

        // The help names every format of the table and the new options.
        const CommandResult help = Run("convert --help");
        EXPECT_EQ(help.status, 0);
        for (const char* text : {"jpeg (or jpg), png, webp or tiff (or tif)", "--lossless", "--max-size"})
        {
            EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
        }
    }

    TEST_F(ConvertCommandTest, FailuresAreReportedAndTheRunGoesOn)
    {
        WriteFileBytes(work / "bad.heic", {'n', 'o', 't', ' ', 'h', 'e', 'i', 'c'});
        WriteHEIC("good.heic");
        WriteHEIC("nothumb.heic");

        const CommandResult run = Run("convert -o out bad.heic missing.heic good.heic");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.ErrorHasLine("bad.heic: File is not a valid HEIC file")) << run.err;
        EXPECT_TRUE(run.ErrorHasLine("missing.heic: Invalid file stream")) << run.err;
        EXPECT_NE(run.err.find("Converted 1 of 3 files, 2 failed, 0 skipped, in "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "out/good.jpg\n");
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"), std::vector<std::string>{"good.jpg"});
    }

    TEST_F(ConvertCommandTest, UsageErrorsExitWithTwoAndConvertNothing)
    {
        WriteHEIC("a.heic");
        for (const char* arguments : {"convert", "convert -f gif a.heic", "convert -q 101 a.heic", "convert -q x a.heic",
                                      "convert -j 0 a.heic", "convert --threads 0 a.heic",
                                      "convert --quiet --verbose a.heic",
                                      "convert --no-such-option a.heic"})
        {
            const CommandResult run = Run(arguments);
            EXPECT_EQ(run.status, 2) << arguments;
            EXPECT_NE(run.err, "") << arguments;
        }
        EXPECT_EQ(work.EntryNames(), std::vector<std::string>{"a.heic"});
    }

    TEST_F(ConvertCommandTest, UnusableOutputFolderFailsTheRun)
    {
        WriteHEIC("a.heic");
        WriteFileBytes(work / "file", {1});
        const CommandResult run = Run("convert -o file a.heic");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("file: Cannot create the output folder"), std::string::npos) << run.err;
        EXPECT_EQ(work.EntryNames(), (std::vector<std::string>{"a.heic", "file"}));
    }

    // Tests run as root, where a read-only folder would not stop the write, so a full disk is
    // played by a file size limit on the command's shell, with SIGXFSZ ignored so that the
    // write fails instead of killing the process.
    TEST_F(ConvertCommandTest, FailedWriteLeavesNoTemporaryFiles)
    {
        std::filesystem::create_directories(work / "in");
        HEICWriter writer;
        const auto picture = HEICTest::NaturalPicture(256, 256);
        writer.SetPrimary(writer.AddHEVCImage(
            256, 256,
            HEICTest::EncodeHEVC(256, 256,
                                 [&](uint32_t x, uint32_t y)
                                 {
                                     const uint8_t* pixel = &picture[3 * (y * 256 + x)];
                                     return HEICTest::RGBColour{pixel[0], pixel[1], pixel[2]};
                                 })));
        writer.WriteTo(work / "in/big.heic");

        const CommandResult run = Run("convert -o out -f png in/big.heic", "ulimit -f 16; trap '' XFSZ;");
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.ErrorHasLine("in/big.heic: Cannot write file")) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"), std::vector<std::string>{});
    }

    TEST_F(ConvertCommandTest, JobsAndThreadsChangeNeitherOutputsNorLogLines)
    {
        // Grids, so that tiles are decoded in parallel, some turned while placed.
        std::filesystem::create_directories(work / "in");
        for (int file = 0; file < 4; ++file)
        {
            HEICWriter writer;
            std::vector<HEIC::ItemID> tiles;
            for (const auto& colour : {red, green, blue, yellow})
            {
                tiles.push_back(writer.AddHEVCImage(64, 64, SolidPictureHEVC(64, 64, colour)));
            }
            std::vector<ByteVector> properties;
            if (file % 2 == 1)
            {
                properties.push_back(HEICTest::IROTBox(static_cast<uint8_t>(file)));
            }
            writer.SetPrimary(writer.AddGrid(2, 2, 100, 90, tiles, properties));
            writer.WriteTo(work / ("in/grid" + std::to_string(file) + ".heic"));
        }

        // Each file's log lines, in order; the files' lines interleave when several run at once.
        const auto linesOf = [](const CommandResult& run, int file)
        {
            std::vector<std::string> lines;
            const std::string prefix = "grid" + std::to_string(file) + ".heic: ";
            std::istringstream stream(run.err);
            for (std::string line; std::getline(stream, line);)
            {
                if (line.rfind(prefix, 0) == 0)
                {
                    lines.push_back(line);
                }
            }
            return lines;
        };

        const char* variants[] = {"-j 1 --threads 1", "", "-j 3 --threads 2", "-j 2 --threads 4"};
        std::vector<CommandResult> runs;
        for (std::size_t variant = 0; variant < std::size(variants); ++variant)
        {
            for (const char* format : {"jpeg", "png"})
            {
                const std::string output = "out" + std::to_string(variant) + format;
                runs.push_back(Run(std::string("convert --verbose -f ") + format + " " + variants[variant] + " -o " +
                                   output + " in"));
                ASSERT_EQ(runs.back().status, 0) << runs.back().err;
            }
        }
        for (std::size_t variant = 1; variant < std::size(variants); ++variant)
        {
            SCOPED_TRACE(variants[variant]);
            for (int format = 0; format < 2; ++format)
            {
                const std::string suffix = format == 0 ? "jpeg" : "png";
                const std::string extension = format == 0 ? ".jpg" : ".png";
                for (int file = 0; file < 4; ++file)
                {
                    const std::string name = "grid" + std::to_string(file) + extension;
                    EXPECT_EQ(ReadFileBytes(work / ("out" + std::to_string(variant) + suffix + "/" + name)),
                              ReadFileBytes(work / ("out0" + suffix + "/" + name)))
                        << name;
                    EXPECT_EQ(linesOf(runs[variant * 2 + format], file), linesOf(runs[format], file)) << name;
                }
            }
        }
        EXPECT_GT(linesOf(runs[0], 1).size(), 10u);
    }

    TEST_F(ConvertCommandTest, VerboseShowsTheEngineLogPerFile)
    {
        WriteHEIC("a.heic");
        const CommandResult run = Run("convert --verbose -o out a.heic");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.ErrorHasLine("a.heic: a.heic - extracting item ID 1 of type `hvc1`")) << run.err;
        EXPECT_TRUE(run.ErrorHasLine("a.heic: Image size is 64x48 pixels")) << run.err;

        const CommandResult quiet = Run("convert -o out2 a.heic");
        EXPECT_EQ(quiet.err.find("Image size is"), std::string::npos);
    }
}
