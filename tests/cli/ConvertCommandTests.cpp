// "heicconv convert", run as the user runs it: the built binary in a shell.

#include "tests/cli/PhotoLibrary.hpp"
#include "tests/cli/ReadmeRecipes.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/GainMapFixtures.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;

    // A run of heicconv, with what these tests ask of its output.
    struct CommandResult : ProcessResult
    {
        // Copies standard output's lines into a set, so a comparison ignores the order in which
        // outputs were printed, which varies when several files convert at once, and counts a
        // repeated line once.
        std::set<std::string> OutputLines() const
        {
            const std::vector<std::string> lines = TextLines(out);
            return {lines.begin(), lines.end()};
        }

        // Both the pattern and the error text get a leading newline, so the first line can match
        // and only whole lines match: with err "x\nfoo\n", "\nfoo\n" is found in "\nx\nfoo\n", but
        // "fo" is not. A last line without its closing newline is never found.
        bool ErrorHasLine(const std::string& line) const
        {
            return ("\n" + err).find("\n" + line + "\n") != std::string::npos;
        }
    };

    // Google Test builds a new fixture for each test, so every test gets its own empty working and
    // log folders, and outputs of one test cannot reach another.
    class ConvertCommandTest : public testing::Test
    {
    protected:
        TemporaryFolder work; // the working folder of the command
        // The model photo of WriteHEICs is kept here rather than in work, so a folder search of
        // the command never finds it.
        TemporaryFolder logs; // its standard output and error

        // Runs heicconv with arguments in the working folder; shellSetup runs first in the same
        // shell (limits, signal dispositions).
        CommandResult Run(const std::string& arguments, const std::string& shellSetup = "")
        {
            // The arguments are pasted into the shell line unquoted, so they get word splitting,
            // quotes and redirections such as "< photos.list"; callers quote paths with single
            // quotes. shellSetup must end with ";" or "&&" to chain, as in "ulimit -f 16;" or "cd
            // in &&". The ProcessResult is wrapped as the CommandResult base by aggregate
            // initialisation.
            return {RunShellCommand(work.Path(), shellSetup + " " + HEIC_BINARY_DIR + "/bin/heicconv " + arguments)};
        }

        // Makes missing parent folders, then writes a HEVC primary of the given size with the
        // four-quadrant picture and the given properties on its item, plus a 32×16 green thumbnail
        // tied to it. Each call encodes again, so many identical photos are cheaper through
        // WriteHEICs.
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

        // One small HEIC photo at each path, made once and copied.
        void WriteHEICs(const std::vector<std::string>& relativePaths)
        {
            // The model is 32×24 with no thumbnail; it is encoded at most once per test, since the
            // log folder lives as long as the fixture.
            const std::string model = logs / "model.heic";
            if (!std::filesystem::exists(model))
            {
                HEICWriter writer;
                writer.SetPrimary(writer.AddHEVCImage(32, 24, QuadrantPictureHEVC(32, 24)));
                writer.WriteTo(model);
            }
            for (const auto& path : relativePaths)
            {
                std::filesystem::create_directories(std::filesystem::path(work / path).parent_path());
                // overwrite_existing lets a path be written twice, or after another helper wrote
                // it, without copy_file throwing.
                std::filesystem::copy_file(model, work / path, std::filesystem::copy_options::overwrite_existing);
            }
        }

        // Every regular file below folder (relative path to bytes); the folder's symbolic
        // links are listed with an empty content.
        static std::map<std::string, ByteVector> Tree(const std::string& folder)
        {
            // The map's keys are kept sorted, so two trees compare equal only with the same
            // relative names and byte-for-byte equal contents.
            std::map<std::string, ByteVector> tree;
            // Without follow_directory_symlink the iterator does not descend into linked folders,
            // so a link back up or out of the folder adds one empty entry and nothing below it.
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            {
                const std::string relative = std::filesystem::relative(entry.path(), folder).string();
                // The link test comes first because is_regular_file follows a link, and a link to
                // a file would otherwise be listed with its target's bytes.
                if (entry.is_symlink())
                {
                    tree[relative] = {};
                }
                else if (entry.is_regular_file())
                {
                    tree[relative] = ReadFileBytes(entry.path().string());
                }
            }
            return tree;
        }

        // Returns the keys in the map's order, which is sorted by bytes, so expected lists are
        // written sorted: "2023/01/a.jpg" before "a.jpg".
        static std::vector<std::string> Names(const std::map<std::string, ByteVector>& tree)
        {
            std::vector<std::string> names;
            for (const auto& [name, bytes] : tree)
            {
                names.push_back(name);
            }
            return names;
        }

        // Each line of standard output parsed as one JSON value; a line that does not parse
        // fails the test.
        // The first member of that name anywhere in a document, depth first: the manifest's
        // fields are found wherever its kind nests them.
        static const nlohmann::json& FirstValueNamed(const nlohmann::json& document, const std::string& name)
        {
            // The static null value is returned for "not found" and recognised by its address, so
            // callers can tell it apart from a member whose value is itself null.
            static const nlohmann::json absent;
            // Each level checks its own members before descending, then searches members in order,
            // depth first: in {"spec":{"template":{"spec":{"containers":[...]}}}} "containers" is
            // found three objects down.
            if (document.is_object() && document.contains(name))
            {
                return document.at(name);
            }
            if (document.is_structured())
            {
                for (const nlohmann::json& member : document)
                {
                    const nlohmann::json& found = FirstValueNamed(member, name);
                    // Compared by address, not value: a found member equal to null must still stop
                    // the search.
                    if (&found != &absent)
                    {
                        return found;
                    }
                }
            }
            return absent;
        }

        // Values keep the order of the lines, so callers read the summary as the last value and
        // the per-source lines before it.
        static std::vector<nlohmann::json> JSONLines(const std::string& out)
        {
            std::vector<nlohmann::json> values;
            for (const std::string& line : TextLines(out))
            {
                values.push_back(nlohmann::json::parse(line));
            }
            return values;
        }

        // The separator follows every path, the last one too, and the binary mode writes '\n' and
        // '\0' unchanged. A newline-separated list cannot carry a name that contains a newline, so
        // only the NUL-separated list in the listing test holds one.
        void WriteList(const std::string& name, const std::vector<std::string>& paths, char separator)
        {
            std::ofstream list(work / name, std::ios::binary);
            for (const auto& path : paths)
            {
                list << path << separator;
            }
        }

        // A flat 16×16 grey picture at quality 90. The folder-search test compares a copied output
        // with a second call, so it relies on the encoder giving the same bytes each time.
        ByteVector PlainJPEG()
        {
            DecodedImage picture{16, 16, ByteVector(16 * 16 * 3, 200)};
            return EncodeJPEG(picture, 90);
        }
    };

    TEST_F(ConvertCommandTest, FolderSearchClaimsUniqueNamesAndSkipsWhatIsNotHEIC)
    {
        // in/a.heic and in/sub/a.heic both claim a.jpg under --flat, so the one found later gets
        // a-1.jpg; b.HEIC shows that the extension's case does not matter.
        WriteHEIC("in/a.heic");
        WriteHEIC("in/sub/a.heic");
        WriteHEIC("in/b.HEIC");
        WriteFileBytes(work / "in/camera.heic", PlainJPEG()); // a JPEG under a HEIC name: converted
        WriteFileBytes(work / "in/photo.jpg", PlainJPEG());   // an ordinary JPEG: skipped
        WriteFileBytes(work / "in/notes.txt", {'h', 'i'});

        // --flat writes every output straight into out instead of mirroring the sub-folder.
        const CommandResult run = Run("convert --flat -o out in");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"),
                  (std::vector<std::string>{"a-1.jpg", "a.jpg", "b.jpg", "camera.jpg"}));
        EXPECT_EQ(run.OutputLines(), (std::set<std::string>{"out/a.jpg", "out/a-1.jpg", "out/b.jpg", "out/camera.jpg"}));
        // Two files are skipped, photo.jpg and notes.txt; the JPEG under a HEIC name counts as a
        // photo source.
        EXPECT_TRUE(run.ErrorHasLine("Skipped 2 files that are not photos (HEIC, HEIF or AVIF)")) << run.err;
        // Only the four photo sources are counted in "of 4"; the two skipped files are counted
        // apart.
        EXPECT_NE(run.err.find("Converted 4 of 4 files, 0 failed, 2 skipped, in "), std::string::npos) << run.err;
        // Standard error is a pipe here, not a terminal, so no carriage-return progress line may
        // appear.
        EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress line without a terminal";
        // Sources are taken in path order: in/a.heic before in/sub/a.heic.
        EXPECT_EQ(ReadFileBytes(work / "out/camera.jpg"), PlainJPEG());
    }

    // AVIF files are found in folders like HEIC files, a JPEG under an AVIF name is taken as
    // one under a HEIC name is, and an AVIF and a HEIC file of one name keep their own outputs.
    TEST_F(ConvertCommandTest, FolderSearchTakesAVIFFilesLikeHEICFiles)
    {
        // Red rises with x and green with y, so the decoded picture is not flat; it is encoded
        // once and reused for both AVIF files.
        const HEICTest::SamplePicture picture = HEICTest::MakeSamplePicture(
            32, 16, HEIC::ChromaFormat::YUV420, 8, [](uint32_t x, uint32_t y)
            { return std::array<uint16_t, 3>{static_cast<uint16_t>(x * 8), static_cast<uint16_t>(y * 16), 128}; });
        const HEICTest::AV1Image coded = HEICTest::EncodeAV1(picture);
        WriteHEIC("in/pair.heic");
        // pair.AVIF shares the stem "pair" with pair.heic in the same folder, so both outputs keep
        // their source extension instead of one taking a -1 suffix.
        for (const char* name : {"in/photo.avif", "in/pair.AVIF"})
        {
            HEICWriter writer;
            // The file brands name AVIF, so the file is read as AVIF and not as HEIC.
            writer.SetBrands("avif", {"mif1", "avif"});
            writer.SetPrimary(HEICTest::AddAV1Image(writer, 32, 16, coded));
            writer.WriteTo(work / name);
        }
        WriteFileBytes(work / "in/camera.avif", PlainJPEG()); // a JPEG under an AVIF name: converted
        WriteFileBytes(work / "in/photo.jpg", PlainJPEG());   // an ordinary JPEG: skipped

        const CommandResult run = Run("convert -o out in");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // camera.avif holds a JPEG and still yields camera.jpg, photo.avif yields photo.jpg, and
        // in/photo.jpg is skipped; its name cannot clash since outputs go to out.
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"),
                  (std::vector<std::string>{"camera.jpg", "pair.AVIF.jpg", "pair.heic.jpg", "photo.jpg"}));
        EXPECT_TRUE(run.ErrorHasLine("Skipped 1 file that is not a photo (HEIC, HEIF or AVIF)")) << run.err;
        // A width of 32 shows out/photo.jpg came from the 32×16 AVIF and not from the 16×16 JPEG
        // beside it.
        EXPECT_EQ(DecodeJPEG(ReadFileBytes(work / "out/photo.jpg")).width, 32u);
    }

    TEST_F(ConvertCommandTest, OutputGoesNextToTheSourceAndNothingIsOverwritten)
    {
        WriteHEIC("in/a.heic");
        WriteFileBytes(work / "in/a.jpg", {'m', 'i', 'n', 'e'});

        // With no -o the output goes next to the source; all three spellings name one file, and
        // a.jpg is taken by the user's file, so the output becomes a-1.jpg.
        const CommandResult first = Run("convert in/a.heic in/a.heic ./in/a.heic");
        EXPECT_EQ(first.exitStatus, 0) << first.err;
        EXPECT_EQ(first.out, "in/a-1.jpg\n") << "the same file named three times is converted once";
        // The user's own a.jpg must keep its four bytes.
        EXPECT_EQ(ReadFileBytes(work / "in/a.jpg"), (ByteVector{'m', 'i', 'n', 'e'}));

        // Converting the folder again adds a new name and leaves the earlier outputs alone.
        const CommandResult second = Run("convert in");
        EXPECT_EQ(second.exitStatus, 0) << second.err;
        EXPECT_EQ(second.out, "in/a-2.jpg\n");
        // The second run finds a.jpg and a-1.jpg in the folder, neither a photo, so both are
        // skipped; a.heic now needs a-2.jpg.
        EXPECT_TRUE(second.ErrorHasLine("Skipped 2 files that are not photos (HEIC, HEIF or AVIF)")) << second.err;
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "in"),
                  (std::vector<std::string>{"a-1.jpg", "a-2.jpg", "a.heic", "a.jpg"}));
    }

    TEST_F(ConvertCommandTest, OptionsChooseFormatQualityExifAndThumbnail)
    {
        HEICWriter writer;
        // The irot property turns the stored 64×48 picture on display, so a rotated output is
        // 48×64.
        const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {HEICTest::IROTBox(1)});
        // Orientation 8 names the rotation, so kept Exif data leaves the pixels as stored.
        writer.AddExif(TIFFWithOrientation(8), image);
        writer.AddThumbnail(32, 16, SolidPictureHEVC(32, 16, green), image);
        writer.SetPrimary(image);
        writer.WriteTo(work / "p.heic");

        // Each row gives the options, the expected file name, whether it is PNG, the expected size
        // and whether a JPEG keeps an Exif segment. Rows that keep Exif stay 64×48 as stored; rows
        // that drop it, --no-exif and PNG here, have their pixels turned to 48×64; a thumbnail is
        // the 32×16 thumbnail item and carries no Exif.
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
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            // Standard output lists exactly one path, the one written.
            ASSERT_EQ(run.out, std::string("out/") + testCase.output + "\n");
            const ByteVector bytes = ReadFileBytes(work / ("out/" + std::string(testCase.output)));
            const DecodedImage decoded = testCase.png ? DecodePNG(bytes) : DecodeJPEG(bytes);
            EXPECT_EQ(decoded.width, testCase.width);
            EXPECT_EQ(decoded.height, testCase.height);
            if (!testCase.png)
            {
                const auto segments = ReadJPEGSegments(bytes);
                // 0xE1 is the JPEG APP1 marker, the segment that carries Exif data.
                EXPECT_EQ(std::any_of(segments.begin(), segments.end(), [](const auto& s) { return s.marker == 0xE1; }),
                          testCase.exif);
            }
            // Removing out lets the next case write p.jpg again instead of p-1.jpg.
            std::filesystem::remove_all(work / "out");
        }

        // Quality reaches the encoder.
        ASSERT_EQ(Run("convert -o low -q 5 p.heic").exitStatus, 0);
        ASSERT_EQ(Run("convert -o high -q 100 p.heic").exitStatus, 0);
        // The same picture at quality 5 must give a smaller file than at quality 100, or the
        // option is not reaching the encoder.
        EXPECT_LT(ReadFileBytes(work / "low/p.jpg").size(), ReadFileBytes(work / "high/p.jpg").size());
    }

    TEST_F(ConvertCommandTest, WebPTIFFLosslessAndMaximumSize)
    {
        WriteHEIC("p.heic", 64, 48);
        // --max-size bounds the longer side and keeps the aspect ratio: 64×48 with 16 gives 16×12,
        // with 20 gives 20×15, with 32 gives 32×24, and 100 leaves 64×48, so a picture is never
        // enlarged. "tif" still writes a .tiff file, and format names match in any case.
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
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            ASSERT_EQ(run.out, std::string("out/") + testCase.output + "\n");
            const ByteVector bytes = ReadFileBytes(work / ("out/" + std::string(testCase.output)));
            const std::string output = testCase.output;
            // The output's extension picks the reader, since each format needs its own decoder to
            // get the size.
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

        // A zero, a word, a negative size and an unknown format are usage errors: status 2 and a
        // message.
        for (const char* arguments : {"convert --max-size 0 p.heic", "convert --max-size x p.heic",
                                      "convert --max-size -5 p.heic", "convert -f bmp p.heic"})
        {
            const CommandResult run = Run(arguments);
            EXPECT_EQ(run.exitStatus, 2) << arguments;
            EXPECT_NE(run.err, "") << arguments;
        }

        // The help names every format of the table and the new options.
        const CommandResult help = Run("convert --help");
        EXPECT_EQ(help.exitStatus, 0);
        for (const char* text : {"jpeg (or jpg), png, webp or tiff (or tif)", "--lossless", "--max-size"})
        {
            EXPECT_NE(help.out.find(text), std::string::npos) << text << " in\n" << help.out;
        }
    }

    // Shrinks of any ratio, down to 1 pixel a side, in every format and in thumbnails: shrinks
    // of about 167 to one and more crashed inside libswscale.
    TEST_F(ConvertCommandTest, AnyShrinkWorksInEveryFormat)
    {
        HEICWriter writer;
        // A large picture whose quadrants differ, so shrinks to a few pixels must still mix all
        // four colours.
        writer.SetPrimary(writer.AddHEVCImage(
            2400, 1600,
            HEICTest::EncodeHEVC(2400, 1600,
                                 [](uint32_t x, uint32_t y)
                                 { return x < 1200 ? (y < 800 ? red : green) : (y < 800 ? blue : yellow); })));
        writer.WriteTo(work / "wide.heic");

        const struct
        {
            uint64_t maximumSize;
            uint64_t width, height;
        } sizes[] = {{1, 1, 1}, {2, 2, 1}, {8, 8, 5}, {14, 14, 9}, {20, 20, 13}, {2400, 2400, 1600}};
        for (const char* format : {"jpeg", "png", "webp", "tiff"})
        {
            for (const auto& size : sizes)
            {
                const std::string options = std::string("-f ") + format + " --max-size " + std::to_string(size.maximumSize);
                SCOPED_TRACE(options);
                const CommandResult run = Run("convert --quiet -o out " + options + " wide.heic");
                ASSERT_EQ(run.exitStatus, 0) << run.err;
                // JPEG outputs take the .jpg extension; the other formats use their format name.
                const std::string output = work / ("out/wide." + std::string(format == std::string("jpeg") ? "jpg" : format));
                const ByteVector bytes = ReadFileBytes(output);
                uint64_t width = 0, height = 0;
                if (format == std::string("jpeg"))
                {
                    const DecodedImage image = DecodeJPEG(bytes);
                    width = image.width;
                    height = image.height;
                }
                else if (format == std::string("png"))
                {
                    const DecodedImage image = DecodePNG(bytes);
                    width = image.width;
                    height = image.height;
                }
                else if (format == std::string("webp"))
                {
                    const OutputTest::DecodedWebP image = OutputTest::ReadWebP(bytes);
                    width = static_cast<uint64_t>(image.width);
                    height = static_cast<uint64_t>(image.height);
                }
                else
                {
                    const OutputTest::DecodedTIFF image = OutputTest::ReadTIFF(bytes);
                    width = image.width;
                    height = image.height;
                }
                EXPECT_EQ(width, size.width);
                EXPECT_EQ(height, size.height);
                std::filesystem::remove_all(work / "out");
            }
        }

        // The thumbnail command takes the same sizes. t.png is not removed between sizes, so each
        // check relies on the command replacing the file it is given.
        for (const auto& size : sizes)
        {
            SCOPED_TRACE("thumbnail -s " + std::to_string(size.maximumSize));
            const CommandResult run = Run("thumbnail -s " + std::to_string(size.maximumSize) + " wide.heic t.png");
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            const DecodedImage image = DecodePNG(ReadFileBytes(work / "t.png"));
            EXPECT_EQ(image.width, size.width);
            EXPECT_EQ(image.height, size.height);
        }
        // The average of the four quadrants, in every channel.
        ASSERT_EQ(Run("thumbnail -s 1 wide.heic t.png").exitStatus, 0);
        const DecodedImage one = DecodePNG(ReadFileBytes(work / "t.png"));
        ASSERT_EQ(one.pixels.size(), 3u);
        // Each expected channel is the integer mean of the four quadrant colours; the tolerance of
        // 6 allows for encoding and colour conversion.
        EXPECT_NEAR(one.pixels[0], (red.red + green.red + blue.red + yellow.red) / 4, 6);
        EXPECT_NEAR(one.pixels[1], (red.green + green.green + blue.green + yellow.green) / 4, 6);
        EXPECT_NEAR(one.pixels[2], (red.blue + green.blue + blue.blue + yellow.blue) / 4, 6);
    }

    TEST_F(ConvertCommandTest, FailuresAreReportedAndTheRunGoesOn)
    {
        WriteFileBytes(work / "bad.heic", {'n', 'o', 't', ' ', 'h', 'e', 'i', 'c'});
        WriteHEIC("good.heic");
        WriteHEIC("nothumb.heic");

        // One file that is not a photo inside, one that does not exist and one good file: status 1
        // for any failure, and the good file is still converted.
        const CommandResult run = Run("convert -o out bad.heic missing.heic good.heic");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(run.ErrorHasLine("bad.heic: File is not a valid HEIC file")) << run.err;
        EXPECT_TRUE(run.ErrorHasLine("missing.heic: Invalid file stream")) << run.err;
        EXPECT_NE(run.err.find("Converted 1 of 3 files, 2 failed, 0 skipped, in "), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "out/good.jpg\n");
        // Failed sources leave nothing in out, only the good file's output.
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"), std::vector<std::string>{"good.jpg"});
    }

    TEST_F(ConvertCommandTest, UsageErrorsExitWithTwoAndConvertNothing)
    {
        WriteHEIC("a.heic");
        // Missing sources, a bad format, quality out of range or not a number, zero jobs or
        // threads, opposing --quiet and --verbose, a depth not taken and an unknown option are
        // each usage errors.
        for (const char* arguments : {"convert", "convert -f gif a.heic", "convert -q 101 a.heic", "convert -q x a.heic",
                                      "convert -j 0 a.heic", "convert --threads 0 a.heic",
                                      "convert --quiet --verbose a.heic", "convert --depth 12 a.heic",
                                      "convert --no-such-option a.heic"})
        {
            const CommandResult run = Run(arguments);
            EXPECT_EQ(run.exitStatus, 2) << arguments;
            EXPECT_NE(run.err, "") << arguments;
        }
        // No output and no folder may appear beside a.heic when the arguments are refused.
        EXPECT_EQ(work.EntryNames(), std::vector<std::string>{"a.heic"});
    }

    // A picture with an alpha plane (its left half transparent) is put over --background in
    // JPEG, white without it, and keeps its alpha in PNG; a colour not written #rrggbb is refused
    // before anything is converted.
    TEST_F(ConvertCommandTest, BackgroundIsWhatTransparentPicturesArePutOver)
    {
        HEICWriter writer;
        const auto image = writer.AddHEVCImage(64, 48, SolidPictureHEVC(64, 48, blue));
        writer.SetPrimary(image);
        // The alpha plane is 0 for x below 32 and 255 from there on, encoded losslessly so the
        // edge and its values survive exactly.
        const auto plane = HEICTest::MakeSamplePicture(64, 48, HEIC::ChromaFormat::Monochrome, 8, [](uint32_t x, uint32_t)
                                                       { return std::array<uint16_t, 3>{uint16_t(x < 32 ? 0 : 255), 0, 0}; });
        HEICTest::HEVCSettings lossless;
        lossless.lossless = true;
        writer.AddAlphaImage(64, 48, HEICTest::EncodeHEVC(plane, lossless), image);
        writer.WriteTo(work / "alpha.heic");

        // Names, too few or too many digits, a non-hex digit, a bare '#' and digits without '#'
        // are all refused.
        for (const std::string colour : {"red", "#12345", "#1234567", "#12345g", "#", "ff0000"})
        {
            const CommandResult run = Run("convert --background '" + colour + "' alpha.heic");
            EXPECT_EQ(run.exitStatus, 2) << colour;
            // Only the first line of standard error is compared, and it must quote the colour as
            // given.
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
                      "heicconv: --background: Background colour must be #rrggbb, not '" + colour + "'");
        }
        EXPECT_EQ(work.EntryNames(), std::vector<std::string>{"alpha.heic"});

        ASSERT_EQ(Run("convert -o white alpha.heic").exitStatus, 0);
        ASSERT_EQ(Run("convert -o green --background '#00C000' alpha.heic").exitStatus, 0);
        // PNG keeps the transparency, so a background cannot apply to it and is refused.
        EXPECT_EQ(Run("convert -o png -f png --background '#00C000' alpha.heic").exitStatus, 2);
        ASSERT_EQ(Run("convert -o png -f png alpha.heic").exitStatus, 0);
        const DecodedImage white = DecodeJPEG(ReadFileBytes(work / "white/alpha.jpg"));
        const DecodedImage green = DecodeJPEG(ReadFileBytes(work / "green/alpha.jpg"));
        // (8, 24) lies in the transparent left half and shows the background; (56, 24) lies in the
        // opaque right half and keeps the picture's blue whatever the background.
        ExpectColourAt(white, 8, 24, {255, 255, 255}, 4);
        ExpectColourAt(green, 8, 24, {0, 192, 0}, 4);
        ExpectColourAt(white, 56, 24, blue, 6);
        ExpectColourAt(green, 56, 24, blue, 6);
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(work / "png/alpha.png"));
        // The PNG keeps four channels, and thanks to the lossless plane its alpha is exactly 0 on
        // the left and 255 on the right.
        ASSERT_EQ(png.channels, 4);
        EXPECT_EQ(png.At(8, 24, 3), 0);
        EXPECT_EQ(png.At(56, 24, 3), 255);
    }

    TEST_F(ConvertCommandTest, DepthOptionMakesDeepPicturesEightBitPNG)
    {
        // A 10-bit source has more levels than 8-bit PNG holds, so it is written 16-bit unless
        // --depth 8 is given.
        HEICTest::HEVCSettings tenBit;
        tenBit.bitDepth = 10;
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(
            64, 48, HEICTest::EncodeHEVC(64, 48, [](uint32_t, uint32_t) { return red; }, tenBit)));
        writer.WriteTo(work / "deep.heic");
        WriteHEIC("flat.heic");

        // One run with a 10-bit and an 8-bit photo shows the depth is chosen per source.
        ASSERT_EQ(Run("convert --quiet -f png -o wide deep.heic flat.heic").exitStatus, 0);
        ASSERT_EQ(Run("convert --quiet -f png --depth 8 -o narrow deep.heic").exitStatus, 0);
        ASSERT_EQ(Run("convert --quiet -f png --depth 16 -o sixteen deep.heic").exitStatus, 0);
        EXPECT_EQ(ReadPNGSamples(ReadFileBytes(work / "wide/deep.png")).bitDepth, 16);
        EXPECT_EQ(ReadPNGSamples(ReadFileBytes(work / "sixteen/deep.png")).bitDepth, 16);
        EXPECT_EQ(ReadPNGSamples(ReadFileBytes(work / "wide/flat.png")).bitDepth, 8) << "8-bit sources stay 8-bit";
        const PNGSamples narrow = ReadPNGSamples(ReadFileBytes(work / "narrow/deep.png"));
        EXPECT_EQ(narrow.bitDepth, 8);
        // Narrowing the depth leaves the size as it was.
        EXPECT_EQ(narrow.width, 64u);
    }

    // --hdr keeps an HDR photo's samples with their code points in 16-bit PNG files only;
    // without it, or with --depth 8, the photo is tone-mapped and says nothing of HDR.
    TEST_F(ConvertCommandTest, HDROptionKeepsPQSamplesInSixteenBitPNG)
    {
        // A 10-bit YUV 4:4:4 picture whose first plane rises by 32 per column, from 0 to 992, with
        // the other two planes at mid-value 512.
        const HEICTest::SamplePicture picture = HEICTest::MakeSamplePicture(
            32, 16, HEIC::ChromaFormat::YUV444, 10, [](uint32_t x, uint32_t)
            { return std::array<uint16_t, 3>{static_cast<uint16_t>(x * 32), 512, 512}; });
        HEICWriter writer;
        writer.SetBrands("avif", {"mif1", "avif"});
        writer.SetPrimary(HEICTest::AddAV1Image(writer, 32, 16, HEICTest::EncodeAV1(picture),
                                                {HEICTest::COLRNclxBox(9, 16, 9, true)}));
        writer.WriteTo(work / "pq.avif");
        // Searches the PNG bytes for the exact chunk sequence spelled out in cicp: its length, its
        // type and the four code-point bytes of the source's colour box.
        const auto hasCodePoints = [](const ByteVector& png)
        {
            const char cicp[] = {0, 0, 0, 4, 'c', 'I', 'C', 'P', 9, 16, 0, 1};
            return std::search(png.begin(), png.end(), std::begin(cicp), std::end(cicp)) != png.end();
        };

        ASSERT_EQ(Run("convert --quiet -f png --hdr -o kept pq.avif").exitStatus, 0);
        ASSERT_EQ(Run("convert --quiet -f png -o mapped pq.avif").exitStatus, 0);
        ASSERT_EQ(Run("convert --quiet -f png --hdr --depth 8 -o narrow pq.avif").exitStatus, 0);
        const ByteVector kept = ReadFileBytes(work / "kept/pq.png");
        EXPECT_TRUE(hasCodePoints(kept));
        // The expected red sample is the source value at x = 31, 31 × 32 = 992 out of 1023,
        // widened to 16 bits: 992 × 65535 / 1023 ≈ 63549.08, rounded to 63549.
        EXPECT_EQ(ReadPNGSamples(kept).At(31, 0, 0), std::lround(31 * 32 * 65535.0 / 1023));
        EXPECT_FALSE(hasCodePoints(ReadFileBytes(work / "mapped/pq.png")));
        const ByteVector narrow = ReadFileBytes(work / "narrow/pq.png");
        // With --depth 8 the photo is tone-mapped even though --hdr is given, so the code points
        // are not written.
        EXPECT_FALSE(hasCodePoints(narrow));
        EXPECT_EQ(ReadPNGSamples(narrow).bitDepth, 8);

        const CommandResult help = Run("convert --help");
        EXPECT_NE(help.out.find("--hdr"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("--depth 8"), std::string::npos) << help.out;
    }

    // The same option turns a photo with a gain map into an Ultra HDR JPEG: the picture, then
    // the gain map as a second JPEG that a Multi-Picture Format index and hdrgm XMP announce.
    TEST_F(ConvertCommandTest, HDROptionJoinsAPhotosGainMapToItsJPEG)
    {
        HEICWriter writer;
        // The red channel rises along x, so the picture and its gain map are not flat.
        const auto image = writer.AddHEVCImage(
            64, 48, HEICTest::EncodeHEVC(64, 48, [](uint32_t x, uint32_t) { return HEICTest::RGBColour{uint8_t(x * 4), 90, 40}; }));
        writer.SetPrimary(image);
        // The Exif data carries the two headroom values the HDR Exif helper writes.
        writer.AddExif(HEICTest::AppleHDRExifTIFF(0.5, 0.005), image);
        const auto gainMap = HEICTest::MakeSamplePicture(32, 24, HEIC::ChromaFormat::Monochrome, 8,
                                                         [](uint32_t x, uint32_t) { return std::array<uint16_t, 3>{uint16_t(x * 8), 0, 0}; });
        // The gain map is a 32×24 monochrome auxiliary image tied to the primary, marked by the
        // gain-map URN.
        writer.AddAlphaImage(32, 24, HEICTest::EncodeHEVC(gainMap, {}), image, false,
                             "urn:com:apple:photo:2020:aux:hdrgainmap");
        writer.WriteTo(work / "hdr.heic");

        ASSERT_EQ(Run("convert --quiet --hdr -o kept hdr.heic").exitStatus, 0);
        ASSERT_EQ(Run("convert --quiet -o plain hdr.heic").exitStatus, 0);
        const ByteVector kept = ReadFileBytes(work / "kept/hdr.jpg");
        const ByteVector plain = ReadFileBytes(work / "plain/hdr.jpg");
        const auto contains = [](const ByteVector& bytes, std::string_view text)
        { return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end(); };
        // The length is given because a string_view built from the literal alone would stop at its
        // NUL byte.
        EXPECT_TRUE(contains(kept, std::string_view("MPF\0", 4)));
        EXPECT_TRUE(contains(kept, "hdrgm:Version"));
        EXPECT_FALSE(contains(plain, std::string_view("MPF\0", 4)));
        EXPECT_FALSE(contains(plain, "hdrgm"));
        // The joined gain-map JPEG and its index make the kept file larger than the plain one.
        EXPECT_GT(kept.size(), plain.size());
    }

    TEST_F(ConvertCommandTest, UnusableOutputFolderFailsTheRun)
    {
        WriteHEIC("a.heic");
        // A plain file where the output folder should be, so the folder cannot be made.
        WriteFileBytes(work / "file", {1});
        const CommandResult run = Run("convert -o file a.heic");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find("file: Cannot create the output folder"), std::string::npos) << run.err;
        // No output is written and no other entry appears in the working folder.
        EXPECT_EQ(work.EntryNames(), (std::vector<std::string>{"a.heic", "file"}));
    }

    // Tests run as root, where a read-only folder would not stop the write, so a full disk is
    // played by a file size limit on the command's shell. heicconv ignores SIGXFSZ itself, so
    // the write fails (and is reported, naming the output) instead of the signal ending it.
    TEST_F(ConvertCommandTest, FailedWriteLeavesNoTemporaryFiles)
    {
        std::filesystem::create_directories(work / "in");
        HEICWriter writer;
        // 256×256 pixels from the natural-picture helper, so the PNG is larger than the file size
        // limit allows.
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

        WriteHEIC("in/small.heic", 16, 16);
        // "ulimit -f 16" caps the size of files the shell's children write at 16 blocks; the 16×16
        // PNG fits under it and the big one does not.
        const CommandResult run = Run("convert -o out -f png in/big.heic in/small.heic", "ulimit -f 16;");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_TRUE(run.ErrorHasLine("in/big.heic: Cannot write out/big.png: File too large")) << run.err;
        EXPECT_EQ(run.out, "out/small.png\n") << "the run goes on with the next file";
        // Only the small output remains: no partial big.png and no temporary file beside it.
        EXPECT_EQ(TemporaryFolder::EntryNames(work / "out"), std::vector<std::string>{"small.png"});

        // A folder that cannot be written to: a mirrored sub-folder cannot be made below a file,
        // and, for a user other than root, a folder without write permission.
        WriteFileBytes(work / "blocked", {1});
        // --flat with a folder below a plain file: the path can never be created.
        const CommandResult blocked = Run("convert --flat -o blocked/deeper in/small.heic");
        EXPECT_EQ(blocked.exitStatus, 1);
        EXPECT_NE(blocked.err.find("blocked/deeper: Cannot create the output folder"), std::string::npos)
            << blocked.err;
        // Root ignores the permission bits, so the read-only folder case runs only for another
        // user.
        if (geteuid() != 0)
        {
            std::filesystem::create_directories(work / "readonly");
            std::filesystem::permissions(work / "readonly", std::filesystem::perms::owner_read |
                                                                std::filesystem::perms::owner_exec);
            const CommandResult denied = Run("convert -o readonly in/small.heic");
            // Permissions are restored before the checks so the temporary folder can still be
            // removed after the test.
            std::filesystem::permissions(work / "readonly", std::filesystem::perms::owner_all);
            EXPECT_EQ(denied.exitStatus, 1);
            EXPECT_TRUE(denied.ErrorHasLine(
                "in/small.heic: Cannot open readonly/small.jpg for writing: Permission denied"))
                << denied.err;
            // A refused open must leave the folder empty.
            EXPECT_EQ(TemporaryFolder::EntryNames(work / "readonly"), std::vector<std::string>{});
        }
    }

    TEST_F(ConvertCommandTest, JobsAndThreadsChangeNeitherOutputsNorLogLines)
    {
        // Grids, so that tiles are decoded in parallel, some turned while placed.
        std::filesystem::create_directories(work / "in");
        // Four grid photos of four 64×64 solid tiles, cropped to 100×90.
        for (int file = 0; file < 4; ++file)
        {
            HEICWriter writer;
            std::vector<HEIC::ItemID> tiles;
            for (const auto& colour : {red, green, blue, yellow})
            {
                tiles.push_back(writer.AddHEVCImage(64, 64, SolidPictureHEVC(64, 64, colour)));
            }
            std::vector<ByteVector> properties;
            // Files 1 and 3 get an irot property whose value is the file number, so turned and
            // unturned grids are both covered.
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
                // rfind with position 0 only looks for the prefix at the start of the line.
                if (line.rfind(prefix, 0) == 0)
                {
                    lines.push_back(line);
                }
            }
            return lines;
        };

        // The first variant, one job and one thread, is the reference every other variant is
        // compared against.
        const char* variants[] = {"-j 1 --threads 1", "", "-j 3 --threads 2", "-j 2 --threads 4"};
        std::vector<CommandResult> runs;
        // Runs are stored in the order variant × 2 + format, with JPEG before PNG.
        for (std::size_t variant = 0; variant < std::size(variants); ++variant)
        {
            for (const char* format : {"jpeg", "png"})
            {
                const std::string output = "out" + std::to_string(variant) + format;
                runs.push_back(Run(std::string("convert --verbose -f ") + format + " " + variants[variant] + " -o " +
                                   output + " in"));
                ASSERT_EQ(runs.back().exitStatus, 0) << runs.back().err;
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
                    // runs[format] is the reference run of the same format, variant 0.
                    EXPECT_EQ(linesOf(runs[variant * 2 + format], file), linesOf(runs[format], file)) << name;
                }
            }
        }
        // Grid 1 must log more than ten lines, so the equal log lists above are not equal merely
        // by being empty.
        EXPECT_GT(linesOf(runs[0], 1).size(), 10u);
    }

    TEST_F(ConvertCommandTest, VerboseShowsTheEngineLogPerFile)
    {
        WriteHEIC("a.heic");
        const CommandResult run = Run("convert --verbose -o out a.heic");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // Engine log lines are prefixed by the source's name; item ID 1 is the first item the
        // writer added.
        EXPECT_TRUE(run.ErrorHasLine("a.heic: a.heic - extracting item ID 1 of type `hvc1`")) << run.err;
        EXPECT_TRUE(run.ErrorHasLine("a.heic: Image size is 64x48 pixels")) << run.err;

        const CommandResult quiet = Run("convert -o out2 a.heic");
        // Without --verbose the engine log stays hidden.
        EXPECT_EQ(quiet.err.find("Image size is"), std::string::npos);
    }

    TEST_F(ConvertCommandTest, OutputFolderMirrorsTheFoldersPhotosWereFoundIn)
    {
        WriteHEICs({"in/a.heic", "in/2023/01/a.heic", "in/2023/b.HEIC", "loose/c.heic", "elsewhere/d.heic"});
        WriteFileBytes(work / "in/2023/notes.txt", {'h', 'i'});
        // Links to folders are not followed: neither a loop nor a way out of the walked folder.
        std::filesystem::create_directory_symlink("..", work / "in/2023/loop");
        std::filesystem::create_directory_symlink("../elsewhere", work / "in/outside");

        // A folder and a named file together: the folder's files keep their place below it, and
        // the named file lands at the top of out.
        const CommandResult run = Run("convert -o out in loose/c.heic");
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        // No output comes from elsewhere/d.heic, and the tree holds only files, no links.
        EXPECT_EQ(Names(Tree(work / "out")),
                  (std::vector<std::string>{"2023/01/a.jpg", "2023/b.jpg", "a.jpg", "c.jpg"}));
        EXPECT_EQ(run.OutputLines(),
                  (std::set<std::string>{"out/a.jpg", "out/2023/01/a.jpg", "out/2023/b.jpg", "out/c.jpg"}));
        // The one skipped file is notes.txt; the links are not counted.
        EXPECT_NE(run.err.find("Converted 4 of 4 files, 0 failed, 1 skipped, in "), std::string::npos) << run.err;
    }

    // The same list read from a file, as NUL-separated paths, and from standard input.
    TEST_F(ConvertCommandTest, ListedPathsAreMirroredAndNeverLeaveTheOutputFolder)
    {
        WriteHEICs({"in/2023/a.heic", "in/b.heic", "in/esc.heic", "in/new\nline.heic", "in/deep/er/d.heic"});
        WriteFileBytes(work / "in/notes.txt", {'h', 'i'});
        // A folder outside the working folder, reached by an absolute path.
        TemporaryFolder other;
        std::filesystem::copy_file(work / "in/b.heic", other / "o.heic");
        // The working folder's own name lets a relative path leave it with "../" and come back in.
        const std::string workName = std::filesystem::path(work.Path()).filename().string();

        const std::vector<std::string> listed = {
            "in/2023/a.heic",
            "./in/b.heic",
            "in/2023/../b.heic",                   // the same file again: converted once
            "../" + workName + "/in/esc.heic",     // relative but outside: the output folder itself
            other / "o.heic",                      // absolute: the output folder itself
            "in/notes.txt",                        // not a photo: skipped
            "missing.heic",                        // fails as a named file does
            "in/deep",                             // a folder: its files keep their whole path
        };
        // Paths inside the working folder keep their path below out, a folder's files included;
        // paths that leave it, relative or absolute, land at the top of out. The two spellings of
        // b.heic give a single output.
        const std::vector<std::string> expected = {"esc.jpg", "in/2023/a.jpg", "in/b.jpg", "in/deep/er/d.jpg",
                                                   "o.jpg"};
        // The newline-separated list cannot hold the name with a newline in it, so only the
        // NUL-separated list gets it.
        WriteList("photos.list", listed, '\n');
        std::vector<std::string> withNewline = listed;
        withNewline.push_back("in/new\nline.heic");
        WriteList("photos.list0", withNewline, '\0');

        const struct
        {
            const char* arguments;
            bool newline;
        } cases[] = {
            {"convert -o out --files-from photos.list", false},
            {"convert -o out --files-from - < photos.list", false},
            {"convert -o out -0 --files-from photos.list0", true},
            {"convert -o out --null --files-from - < photos.list0", true},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.arguments);
            const CommandResult run = Run(testCase.arguments);
            // missing.heic fails, so every case ends with status 1 even though the other files
            // convert.
            EXPECT_EQ(run.exitStatus, 1) << run.err;
            EXPECT_TRUE(run.ErrorHasLine("missing.heic: Invalid file stream")) << run.err;
            EXPECT_TRUE(run.ErrorHasLine("Skipped 1 file that is not a photo (HEIC, HEIF or AVIF)")) << run.err;
            std::vector<std::string> names = expected;
            // Names returns sorted paths, so the extra output is sorted into place before
            // comparing.
            if (testCase.newline)
            {
                names.push_back("in/new\nline.jpg");
                std::sort(names.begin(), names.end());
            }
            EXPECT_EQ(Names(Tree(work / "out")), names);
            std::filesystem::remove_all(work / "out");
        }

        // An unreadable list fails the run before anything is written, out included.
        EXPECT_EQ(Run("convert -o out --files-from no-such.list").exitStatus, 1);
        EXPECT_FALSE(std::filesystem::exists(work / "out"));
    }

    // A run that left some outputs out; the next one with --skip-existing converts only the
    // rest, and one more writes nothing at all.
    TEST_F(ConvertCommandTest, SkipExistingConvertsOnlyMissingOutputs)
    {
        WriteHEICs({"in/a.heic", "in/2023/a.heic", "in/2023/b.heic"});
        // Once with an output folder, once with outputs next to the sources.
        for (const char* output : {"-o out", ""})
        {
            SCOPED_TRACE(output);
            const std::string folder = *output != '\0' ? "out" : "in";
            const std::string options = std::string("convert --skip-existing ") + output + " in";
            ASSERT_EQ(Run(options).exitStatus, 0);
            // The full tree after a complete run; the later runs must rebuild it exactly.
            const auto complete = Tree(work / folder);
            // One output is removed, as if an earlier run had stopped before it.
            std::filesystem::remove(work / (folder + "/2023/a.jpg"));

            const CommandResult resumed = Run(options + " --json");
            EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
            std::map<std::string, std::string> statuses;
            for (const auto& line : JSONLines(resumed.out))
            {
                // Only per-source lines are kept; the summary line has no source.
                if (line["type"] == "source")
                {
                    statuses[line["source"]] = line["status"];
                }
            }
            EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"in/2023/a.heic", "converted"},
                                                                    {"in/2023/b.heic", "skipped"},
                                                                    {"in/a.heic", "skipped"}}));
            // The rebuilt output must match the removed one byte for byte, and nothing else may
            // change.
            EXPECT_EQ(Tree(work / folder), complete);

            const CommandResult again = Run(options);
            EXPECT_EQ(again.exitStatus, 0) << again.err;
            // Nothing is converted, so no output path is printed.
            EXPECT_EQ(again.out, "");
            EXPECT_TRUE(again.ErrorHasLine("Skipped 3 files whose output exists")) << again.err;
            // Next to the sources, the earlier outputs are ordinary JPEG files of the folder too.
            const std::string skipped = folder == "out" ? "3" : "6";
            EXPECT_NE(again.err.find("Converted 0 of 3 files, 0 failed, " + skipped + " skipped, in "),
                      std::string::npos)
                << again.err;
            EXPECT_EQ(Tree(work / folder), complete) << "nothing written";
        }
    }

    // Ctrl-C in the middle of a library: what was written is whole, nothing else is left, and
    // the same command with --skip-existing then writes exactly the rest.
    TEST_F(ConvertCommandTest, AnInterruptedRunIsFinishedBySkipExisting)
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
        writer.WriteTo(work / "in/model.heic");
        // 24 copies spread over four sub-folders by index % 4, so a run takes long enough to be
        // interrupted midway.
        constexpr int count = 24;
        for (int index = 0; index < count; ++index)
        {
            const std::string path = "in/" + std::to_string(index % 4) + "/IMG_" + std::to_string(index) + ".heic";
            std::filesystem::create_directories(std::filesystem::path(work / path).parent_path());
            std::filesystem::copy_file(work / "in/model.heic", work / path);
        }
        // The model is removed so the folder holds only the 24 copies.
        std::filesystem::remove(work / "in/model.heic");
        // A complete, uninterrupted run gives the bytes every partial output must match.
        ASSERT_EQ(Run("convert -f png -o reference in").exitStatus, 0);
        const auto reference = Tree(work / "reference");
        ASSERT_EQ(reference.size(), static_cast<std::size_t>(count));

        // Interrupted as soon as the first file is out (a non-interactive shell starts it with
        // SIGINT ignored, which heicconv's own handler replaces).
        const std::string command = "convert -f png -j 1 --threads 1 --skip-existing -o out in";
        // The shell starts heicconv in the background, polls every 0.01 s for a PNG for up to 3000
        // tries, then sends SIGINT and waits; wait reports the child's status, which the shell
        // returns as its own.
        const std::string interrupt = "cd " + work.Path() + " && { " + HEIC_BINARY_DIR + "/bin/heicconv " + command +
                                      " >/dev/null 2>&1 & pid=$!; tries=0; until [ -n \"$(find out -name '*.png' "
                                      "2>/dev/null)\" ] || [ $tries -ge 3000 ]; do sleep 0.01; tries=$((tries + 1)); "
                                      "done; kill -INT $pid; wait $pid; }";
        // std::system returns a wait status, so the exit code is read through WIFEXITED and
        // WEXITSTATUS.
        const int result = std::system(interrupt.c_str());
        ASSERT_TRUE(WIFEXITED(result));
        // 128 plus the signal number is the status the shell reports for an interrupted child.
        EXPECT_EQ(WEXITSTATUS(result), 128 + SIGINT);
        const auto partial = Tree(work / "out");
        EXPECT_GE(partial.size(), 1u);
        // At least one output and fewer than all, so the run really stopped midway.
        EXPECT_LT(partial.size(), reference.size());
        for (const auto& [name, bytes] : partial)
        {
            // A name absent from the reference would be a partial or temporary file left behind; a
            // known name with different bytes would be a cut-off output.
            ASSERT_TRUE(reference.contains(name)) << name << ": not an output (a temporary file left behind?)";
            EXPECT_EQ(bytes, reference.at(name)) << name;
        }

        const CommandResult resumed = Run(command);
        EXPECT_EQ(resumed.exitStatus, 0) << resumed.err;
        // The resumed run prints exactly the outputs the interrupted one had not written.
        EXPECT_EQ(resumed.OutputLines().size(), reference.size() - partial.size());
        EXPECT_EQ(Tree(work / "out"), reference);
    }

    TEST_F(ConvertCommandTest, JSONLinesDescribeEverySourceAndTheRun)
    {
        // The byte 0xE9 alone is not valid UTF-8, so that name tests how JSON output treats it.
        WriteHEICs({"in/good.heic", "in/done.heic", "in/caf\xe9.heic"});
        WriteFileBytes(work / "in/bad.heic", {'n', 'o', 't', ' ', 'h', 'e', 'i', 'c'});
        WriteFileBytes(work / "in/notes.txt", {'h', 'i'});
        std::filesystem::create_directories(work / "out");
        // A one-byte placeholder for done.jpg makes --skip-existing skip done.heic.
        WriteFileBytes(work / "out/done.jpg", {1});

        for (const char* quiet : {"", " --quiet"})
        {
            SCOPED_TRACE(quiet);
            // The outputs of the first pass are removed so the second pass converts the same files
            // again.
            std::filesystem::remove(work / "out/good.jpg");
            std::filesystem::remove(work / "out/caf\xe9.jpg");
            // bad.heic is named and also found in the folder; it must give one line, not two.
            const CommandResult run =
                Run(std::string("convert --json --skip-existing -o out in/bad.heic in") + quiet);
            EXPECT_EQ(run.exitStatus, 1);
            const std::vector<nlohmann::json> lines = JSONLines(run.out);
            // Four source lines, for bad, good, done and the odd-named file, then the summary;
            // notes.txt gets no line.
            ASSERT_EQ(lines.size(), 5u) << run.out;

            std::map<std::string, nlohmann::json> sources;
            // All lines but the last, which is the summary.
            for (std::size_t index = 0; index + 1 < lines.size(); ++index)
            {
                const nlohmann::json& line = lines[index];
                EXPECT_EQ(line["type"], "source");
                EXPECT_TRUE(line["seconds"].is_number());
                EXPECT_GE(line["seconds"].get<double>(), 0.0);
                sources[line["source"]] = line;
            }
            ASSERT_EQ(sources.size(), 4u);
            EXPECT_EQ(sources["in/bad.heic"]["status"], "failed");
            EXPECT_EQ(sources["in/bad.heic"]["error"], "File is not a valid HEIC file");
            EXPECT_EQ(sources["in/bad.heic"]["outputs"], nlohmann::json::array());
            EXPECT_EQ(sources["in/good.heic"]["status"], "converted");
            EXPECT_EQ(sources["in/good.heic"]["error"], "");
            EXPECT_EQ(sources["in/good.heic"]["outputs"], nlohmann::json::array({"out/good.jpg"}));
            EXPECT_EQ(sources["in/done.heic"]["status"], "skipped");
            EXPECT_EQ(sources["in/done.heic"]["outputs"], nlohmann::json::array({"out/done.jpg"}));
            // A name that is not UTF-8 still gives valid JSON, its odd byte replaced.
            EXPECT_EQ(sources["in/caf\xef\xbf\xbd.heic"]["status"], "converted");

            const nlohmann::json& summary = lines.back();
            EXPECT_EQ(summary["type"], "summary");
            EXPECT_EQ(summary["files"], 4);
            // images counts files written: good.jpg and the odd-named output.
            EXPECT_EQ(summary["images"], 2);
            EXPECT_EQ(summary["converted"], 2);
            EXPECT_EQ(summary["failed"], 1);
            EXPECT_EQ(summary["skipped"], 2) << "one existing output, one file that is not a photo; bad.heic, "
                                                "named and found again, is neither";
            EXPECT_TRUE(summary["seconds"].is_number());

            EXPECT_TRUE(run.ErrorHasLine("in/bad.heic: File is not a valid HEIC file")) << run.err;
            // The text summary appears on standard error only without --quiet; the failure message
            // appears in both.
            EXPECT_EQ(run.err.find("Converted 2 of 4 files") == std::string::npos, *quiet != '\0') << run.err;
        }
    }

    // A photo (by its name or by its first box) that does not convert fails wherever it came
    // from, named, found in a folder or listed: its message, a JSON line, the count, status 1.
    // Only files that are no photo at all are skipped.
    TEST_F(ConvertCommandTest, DamagedPhotosFailWhereverTheyComeFrom)
    {
        WriteHEICs({"in/good.heic"});
        const ByteVector whole = ReadFileBytes(work / "in/good.heic");
        // The first half of a valid file, cut mid-stream.
        const ByteVector cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
        WriteFileBytes(work / "in/cut.heic", cut);                          // cut short
        // Text under the .HIF extension: taken as a photo by its name, so it fails rather than
        // being skipped.
        WriteFileBytes(work / "in/text.HIF", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'}); // by name
        // A lone file type box with photo brands and nothing after it, under a .bin name: taken as
        // a photo by its first box.
        ByteVector noMeta = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0, 'm', 'i', 'f', '1'};
        WriteFileBytes(work / "in/brand.bin", noMeta);                      // by its first box
        WriteFileBytes(work / "in/empty.avif", {});                         // by name, empty
        WriteFileBytes(work / "in/notes.txt", {'h', 'i'});                  // no photo
        // A file type box whose brands are not photo brands, under .mov: not taken as a photo, so
        // it is skipped.
        ByteVector video = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '};
        WriteFileBytes(work / "in/clip.mov", video);                        // no photo either
        const std::set<std::string> damaged = {"in/brand.bin", "in/cut.heic", "in/empty.avif", "in/text.HIF"};
        WriteList("photos.list", {"in/good.heic", "in/cut.heic", "in/text.HIF", "in/brand.bin", "in/empty.avif",
                                  "in/notes.txt", "in/clip.mov"},
                  '\n');

        for (const char* sources : {"in", "--files-from photos.list"})
        {
            for (const char* quiet : {"", " --quiet"})
            {
                SCOPED_TRACE(std::string(sources) + quiet);
                std::filesystem::remove_all(work / "out");
                const CommandResult run = Run(std::string("convert --json -o out ") + sources + quiet);
                EXPECT_EQ(run.exitStatus, 1) << run.err;
                const std::vector<nlohmann::json> lines = JSONLines(run.out);
                // Five source lines, good.heic and the four damaged files, then the summary; the
                // two skipped files get no line.
                ASSERT_EQ(lines.size(), 6u) << run.out;
                std::set<std::string> failed;
                for (std::size_t index = 0; index + 1 < lines.size(); ++index)
                {
                    const nlohmann::json& line = lines[index];
                    if (line["status"] == "failed")
                    {
                        failed.insert(line["source"].get<std::string>());
                        EXPECT_TRUE(run.ErrorHasLine(line["source"].get<std::string>() + ": " +
                                                     line["error"].get<std::string>()))
                            << run.err;
                    }
                    else
                    {
                        EXPECT_EQ(line["source"], "in/good.heic");
                        EXPECT_EQ(line["status"], "converted");
                    }
                }
                EXPECT_EQ(failed, damaged);
                const nlohmann::json& summary = lines.back();
                EXPECT_EQ(summary["files"], 5);
                EXPECT_EQ(summary["converted"], 1);
                EXPECT_EQ(summary["failed"], 4);
                // The two skipped files are notes.txt and clip.mov.
                EXPECT_EQ(summary["skipped"], 2);
                EXPECT_EQ(run.ErrorHasLine("Skipped 2 files that are not photos (HEIC, HEIF or AVIF)"), *quiet == '\0')
                    << run.err;
                // Listed paths keep their folder below the output folder.
                const std::string good = *sources == 'i' ? "good.jpg" : "in/good.jpg";
                EXPECT_EQ(Names(Tree(work / "out")), std::vector<std::string>{good});
            }
        }
    }

    // Options that cannot apply to the run are refused before anything is converted.
    TEST_F(ConvertCommandTest, OptionsThatCannotApplyAreRefused)
    {
        WriteHEIC("a.heic");
        const struct
        {
            const char* arguments;
            const char* message;
        } cases[] = {
            {"--lossless a.heic", "--lossless: Applies only to WebP files, not to JPEG files"},
            {"-f png --lossless a.heic", "--lossless: Applies only to WebP files, not to PNG files"},
            {"-f tiff --lossless a.heic", "--lossless: Applies only to WebP files, not to TIFF files"},
            {"-f png -q 80 a.heic", "--quality: Applies only to JPEG and WebP files, not to PNG files"},
            {"-f tif --quality 80 a.heic", "--quality: Applies only to JPEG and WebP files, not to TIFF files"},
            {"-f webp --lossless -q 80 a.heic", "--quality: Does not apply to lossless WebP files"},
            {"--depth 8 a.heic", "--depth: Applies only to PNG and TIFF files, not to JPEG files"},
            {"-f webp --depth 16 a.heic", "--depth: Applies only to PNG and TIFF files, not to WebP files"},
            {"-f png --background '#000000' a.heic",
             "--background: Applies only to JPEG files, which have no transparency, not to PNG files"},
            {"-f webp --background '#000000' a.heic",
             "--background: Applies only to JPEG files, which have no transparency, not to WebP files"},
            {"--no-exif --strip-gps a.heic", "--strip-gps: Does not apply with --no-exif, which keeps no metadata"},
            {"--flat a.heic", "--flat: Applies only with --output"},
            {"-0 a.heic", "--null: Applies only with --files-from"},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.arguments);
            const CommandResult run = Run(std::string("convert ") + testCase.arguments);
            EXPECT_EQ(run.exitStatus, 2);
            // Only the first line of standard error is compared, and it must begin with the
            // program name.
            EXPECT_EQ(run.err.substr(0, run.err.find('\n')), std::string("heicconv: ") + testCase.message);
        }
        // Every refusal happens before conversion: no output beside a.heic.
        EXPECT_EQ(work.EntryNames(), std::vector<std::string>{"a.heic"});

        // Where they apply, the same options are taken.
        for (const char* arguments : {"-f webp --lossless", "-f webp -q 80", "-q 80", "-f png --depth 8",
                                      "-f tiff --depth 8", "--background '#000000'", "--strip-gps", "--flat"})
        {
            SCOPED_TRACE(arguments);
            const CommandResult run = Run(std::string("convert --quiet -o out ") + arguments + " a.heic");
            EXPECT_EQ(run.exitStatus, 0) << run.err;
            // Outputs are cleared so each accepted case writes into an empty folder.
            std::filesystem::remove_all(work / "out");
            std::filesystem::remove_all(work / "flat");
        }
    }

    // Standard output, the data for other programs, stays; standard error keeps only failures.
    TEST_F(ConvertCommandTest, QuietPrintsNothingButFailures)
    {
        WriteHEICs({"in/good.heic", "in/done.heic"});
        WriteFileBytes(work / "in/notes.txt", {'h', 'i'});
        WriteFileBytes(work / "bad.heic", {'n', 'o', 't', ' ', 'h', 'e', 'i', 'c'});
        std::filesystem::create_directories(work / "out");
        WriteFileBytes(work / "out/done.jpg", {1});

        const CommandResult success = Run("convert --quiet --skip-existing -o out in");
        EXPECT_EQ(success.exitStatus, 0);
        EXPECT_EQ(success.out, "out/good.jpg\n");
        // With --quiet and no failure, standard error is empty: no skip notice, no summary.
        EXPECT_EQ(success.err, "");

        // -j 1 fixes the order of outputs: bad.heic fails first, then the folder's files in path
        // order, done before good; out2 is new, so done.heic is converted here.
        const CommandResult failure = Run("convert --quiet -j 1 -o out2 bad.heic in");
        EXPECT_EQ(failure.exitStatus, 1);
        EXPECT_EQ(failure.out, "out2/done.jpg\nout2/good.jpg\n");
        // The failure message is the only line on standard error.
        EXPECT_EQ(failure.err, "bad.heic: File is not a valid HEIC file\n");
    }

    // A library whose parts are converted by separate runs: same files as one run, whatever the
    // split, even for two photos of one folder that differ only in their extension.
    TEST_F(ConvertCommandTest, SplitRunsGiveTheSameTreeAsOneRun)
    {
        const std::vector<std::string> photos = {"2023/01/IMG_1.heic", "2023/01/IMG_1.HEIF", "2023/01/IMG_2.heic",
                                                 "2023/02/IMG_1.heic", "2024/IMG_1.heic",    "2024/x.heic",
                                                 "top.heic",           "top.txt"};
        std::vector<std::string> inPhotos;
        for (const auto& photo : photos)
        {
            inPhotos.push_back("in/" + photo);
        }
        WriteHEICs(inPhotos);
        // WriteHEICs wrote top.txt as a photo copy; it is overwritten here with text so the folder
        // holds one non-photo.
        WriteFileBytes(work / "in/top.txt", {'h', 'i'});

        const CommandResult one = Run("convert -o one in");
        ASSERT_EQ(one.exitStatus, 0) << one.err;
        const auto expected = Tree(work / "one");
        // IMG_1.heic and IMG_1.HEIF share a stem in one folder, so both outputs keep their source
        // extension.
        EXPECT_EQ(Names(expected),
                  (std::vector<std::string>{"2023/01/IMG_1.HEIF.jpg", "2023/01/IMG_1.heic.jpg", "2023/01/IMG_2.jpg",
                                            "2023/02/IMG_1.jpg", "2024/IMG_1.jpg", "2024/x.jpg", "top.jpg"}));

        // The list as find in the library's folder writes it, halved by alternate lines (so the
        // two IMG_1 of 2023/01 go to different runs), each half run from the library's folder.
        std::vector<std::string> halves[2];
        // Alternate lines go to the two halves, so index 0, IMG_1.heic, and index 1, IMG_1.HEIF,
        // land in different runs; each run must still name them from the folder's contents, not
        // from its own list.
        for (std::size_t index = 0; index < photos.size(); ++index)
        {
            halves[index % 2].push_back("./" + photos[index]);
        }
        for (int order = 0; order < 2; ++order)
        {
            SCOPED_TRACE(order == 0 ? "first half first" : "second half first");
            const std::string out = "two" + std::to_string(order);
            for (int part = 0; part < 2; ++part)
            {
                // order 0 runs half 0 then half 1, order 1 the reverse, so the result cannot
                // depend on which half comes first.
                const int half = order == 0 ? part : 1 - part;
                WriteList("half" + std::to_string(half), halves[half], '\n');
                // The setup "cd in &&" runs heicconv from the library's folder, so the list's "./"
                // paths are relative to it and -o reaches the outputs with "../".
                const CommandResult run = Run("convert -j 2 -o ../" + out + " --files-from ../half" +
                                                  std::to_string(half),
                                              "cd in &&");
                ASSERT_EQ(run.exitStatus, 0) << run.err;
            }
            // Both orders must give exactly the one-run tree, names and bytes.
            EXPECT_EQ(Tree(work / out), expected);
        }
    }

    // The commands of README's "Converting a library on many machines", taken from README with
    // /shared replaced by the test's folder: the list; the command of the Kubernetes Job, the
    // Slurm script's, run for each of the Job's indexes; and GNU parallel with the machines
    // replaced by three slots on this one. (The Slurm job array itself runs on a Slurm cluster
    // in SlurmRecipeTests.cpp.)
    TEST_F(ConvertCommandTest, ManyMachineCommandsConvertSlicesOfOneList)
    {
        // Returns the library's photo paths; the reference run must give one output per photo.
        const std::vector<std::string> photos = RecipeTest::WritePhotoLibrary(work / "photos");
        ASSERT_EQ(Run("convert -o expected photos").exitStatus, 0);
        const auto expected = Tree(work / "expected");
        ASSERT_EQ(expected.size(), photos.size());

        const std::string shared = work.Path();
        // Replaces "/shared" in a recipe with the working folder, so the recipe's paths land
        // inside the test.
        const auto here = [&](const std::string& text) { return RecipeTest::ReplaceAll(text, "/shared", shared); };
        const auto shell = RecipeTest::RunRecipe;
        const std::string section = RecipeTest::ReadmeSection("Converting a library on many machines");
        // The recipe's code block that writes the NUL-separated list of the library's photos.
        ASSERT_EQ(shell(here(RecipeTest::CodeBlockWith(section, "-print0 > /shared/photos.list"))), 0);

        // Each run's summaries: how many runs, how many files they converted.
        const auto summaries = [&](const std::vector<std::string>& logs)
        {
            std::pair<int, int> runsAndConverted{0, 0};
            for (const auto& log : logs)
            {
                const ByteVector bytes = ReadFileBytes(log);
                for (const auto& line : JSONLines(std::string(bytes.begin(), bytes.end())))
                {
                    if (line["type"] == "summary")
                    {
                        ++runsAndConverted.first;
                        runsAndConverted.second += line["converted"].get<int>();
                    }
                }
            }
            return runsAndConverted;
        };

        // The Job's pods run the Slurm script's command with the pod's index, the Job's size
        // and the pod's cores in place of the array task's.
        const nlohmann::json job = nlohmann::json::parse(RecipeTest::ReadSourceFile("docs/heicconv-library-job.json"));
        // The first container, wherever the Job's document nests the container list.
        const nlohmann::json& container = FirstValueNamed(job, "containers")[0];
        ASSERT_EQ(container["command"], nlohmann::json::array({"/bin/sh", "-c"}));
        const std::string podCommand = container["args"][0];
        const std::string cores = container["resources"]["requests"]["cpu"];
        // The Job's completions give the number of slices, one per pod index.
        const int slices = FirstValueNamed(job, "completions");
        const std::string script = RecipeTest::CodeBlockWith(section, "#SBATCH --array=");
        // The script must declare the same slice count, followed by a space.
        EXPECT_NE(script.find("\nSLICES=" + std::to_string(slices) + " "), std::string::npos) << script;
        const std::string change = "\ncd /shared/photos\n"; // then the pipeline that converts the slice
        // If the marker is missing, find returns npos and npos + change.size() wraps round to
        // change.size() − 1, which the next check rejects; found at any later position, the result
        // passes the check.
        const std::size_t pipeline = script.find(change) + change.size();
        ASSERT_GT(pipeline, change.size()) << script;
        // The script's pipeline after the cd, joined onto one line, with the script's variables
        // replaced by the pod's.
        std::string asPod = "cd /shared/photos && " + RecipeTest::OneLine(script.substr(pipeline));
        asPod = RecipeTest::ReplaceAll(asPod, "\"$SLURM_CPUS_PER_TASK\"", cores);
        asPod = RecipeTest::ReplaceAll(asPod, "$SLICES", std::to_string(slices));
        asPod = RecipeTest::ReplaceAll(asPod, "SLURM_ARRAY_TASK_ID", "JOB_COMPLETION_INDEX");
        // The pod runs the same pipeline, after making the log folder.
        EXPECT_EQ(podCommand, "mkdir -p /shared/logs && " + asPod);

        // The pod command with "/shared" replaced, written where the shell can run it.
        std::ofstream(work / "pod.sh") << here(podCommand) << "\n";
        std::vector<std::string> logs;
        for (int index = 0; index < slices; ++index)
        {
            ASSERT_EQ(shell("JOB_COMPLETION_INDEX=" + std::to_string(index) + " /bin/sh " + (work / "pod.sh")), 0);
            // Each index writes its own JSON log, named by the index.
            logs.push_back(work / ("logs/heicconv-" + std::to_string(index) + ".jsonl"));
        }
        EXPECT_EQ(Tree(work / "converted"), expected);
        // One summary per slice, and between them every photo converted once.
        EXPECT_EQ(summaries(logs), std::make_pair(slices, static_cast<int>(photos.size())));
        // Cleared so the parallel recipe starts from an empty output folder.
        std::filesystem::remove_all(work / "converted");

        if (std::system("command -v parallel >/dev/null 2>&1") != 0)
        {
            // HEIC_FULL_SUITE turns a missing parallel into a failure instead of a skip.
            if (std::getenv("HEIC_FULL_SUITE") != nullptr)
            {
                FAIL() << "GNU parallel is missing, though ./test.sh installs it";
            }
            GTEST_SKIP() << "GNU parallel is not installed (./test.sh installs it)";
        }
        // The recipe's machine list is replaced by "-S 3/:", three slots on the local machine.
        const std::string parallel = RecipeTest::ReplaceAll(
            here(RecipeTest::ShellCommands(RecipeTest::CodeBlockWith(section, "parallel --pipepart")).at(0)),
            "-S 1/alice@photo1,1/alice@photo2,1/alice@photo3", "-S 3/:");
        ASSERT_EQ(shell(parallel), 0) << parallel;
        EXPECT_EQ(Tree(work / "converted"), expected);
        EXPECT_EQ(summaries({work / "converted.jsonl"}), std::make_pair(3, static_cast<int>(photos.size())))
            << "one slice per slot";

        // A retry converts nothing again.
        ASSERT_EQ(shell(parallel), 0);
        EXPECT_EQ(Tree(work / "converted"), expected);
        EXPECT_EQ(summaries({work / "converted.jsonl"}), std::make_pair(3, 0));
    }

    // What exiftool prints for a file: one "Tag: value" line per tag asked for (-s -s), in the
    // order asked; empty when exiftool is missing.
    std::string Exiftool(const std::string& arguments, const std::string& path)
    {
        // The path is put in single quotes and errors are discarded, so a missing exiftool or an
        // unreadable file gives empty output.
        const std::string command = "exiftool -s -s " + arguments + " '" + path + "' 2>/dev/null";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r"))
        {
            char buffer[4096];
            // Reads until fread returns 0, so output longer than the buffer is kept whole.
            for (size_t read; (read = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            {
                output.append(buffer, read);
            }
            pclose(pipe);
        }
        return output;
    }

    bool HaveExiftool()
    {
        // exiftool counts as present when its version query exits with status 0.
        return std::system("exiftool -ver >/dev/null 2>&1") == 0;
    }

    std::string Sample(const std::string& name)
    {
        // Sample photos come from HEIC_SAMPLES_DIR; tests that use one skip when it is missing.
        return std::string(HEIC_SAMPLES_DIR) + "/" + name;
    }

    TEST_F(ConvertCommandTest, MetadataFlagsReachEveryConversion)
    {
        HEICTest::ExifFields fields;
        // The offset turns the Exif local time into a point in time, which --time-from-exif uses.
        fields.offsetTimeOriginal = "+01:00";
        HEICWriter writer;
        const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {HEICTest::COLRNclxBox(12, 13, 6, true)});
        writer.AddExif(HEICTest::MakeExifTIFF(fields), image);
        writer.SetPrimary(image);
        writer.WriteTo(work / "trip.heic");

        // One run checks both options: location removed, file time set from the Exif date.
        ASSERT_EQ(Run("convert --quiet -f png --strip-gps --time-from-exif -o private trip.heic").exitStatus, 0);
        const auto tags = HEICTest::ReadExifTags(work / "private/trip.png");
        EXPECT_EQ(tags.at("Exif.Image.Model"), "Test Camera");
        // No tag from the GPS group may remain, while the camera model stays.
        EXPECT_EQ(std::count_if(tags.begin(), tags.end(),
                                [](const auto& tag) { return tag.first.rfind("Exif.GPSInfo.", 0) == 0; }),
                  0);
        struct stat status {};
        ASSERT_EQ(stat((work / "private/trip.png").c_str(), &status), 0);
        // The file time is the Exif clock time less the +01:00 offset, 3600 seconds, giving the
        // time in UTC.
        EXPECT_EQ(status.st_mtim.tv_sec, 1613061174 - 3600); // 2021-02-11 16:32:54 +01:00

        // The generated Display P3 profile, or none with --srgb.
        ASSERT_EQ(Run("convert --quiet -o kept trip.heic").exitStatus, 0);
        // Without --srgb the JPEG carries an ICC profile in its segments.
        EXPECT_FALSE(ExtractICCProfile(ReadJPEGSegments(ReadFileBytes(work / "kept/trip.jpg"))).empty());
        ASSERT_EQ(Run("convert --quiet --srgb -o web trip.heic").exitStatus, 0);
        EXPECT_TRUE(ExtractICCProfile(ReadJPEGSegments(ReadFileBytes(work / "web/trip.jpg"))).empty());
    }

    // A phone photo's date, camera and face regions read the same from both outputs as from
    // the photo, and both carry its profile, Exif data and XMP packet.
    TEST_F(ConvertCommandTest, PhonePhotoMetadataReadsTheSameFromJPEGAndPNG)
    {
        const std::string source = Sample("iphone_xmp.heic");
        if (!std::filesystem::exists(source) || !HaveExiftool())
        {
            GTEST_SKIP() << "needs " << source << " and exiftool";
        }
        // One JPEG and one PNG into the same folder; their extensions keep them apart.
        ASSERT_EQ(Run("convert --quiet -o out '" + source + "'").exitStatus, 0);
        ASSERT_EQ(Run("convert --quiet -f png -o out '" + source + "'").exitStatus, 0);

        const std::string tags = "-DateTimeOriginal -Make -Model -LensModel -ProfileDescription -RegionType "
                                 "-RegionAreaX -RegionAreaY -RegionAreaW -RegionAreaH -RegionExtensionsFaceID";
        // The source's own tags, in the order asked, are the reference for both outputs.
        const std::string expected = Exiftool(tags, source);
        // The photo must have a face region, so equal outputs mean the regions were carried.
        ASSERT_NE(expected.find("RegionType: Face"), std::string::npos) << expected;
        EXPECT_EQ(Exiftool(tags, work / "out/iphone_xmp.jpg"), expected);
        EXPECT_EQ(Exiftool(tags, work / "out/iphone_xmp.png"), expected);

        std::set<std::string> jpegSegments;
        for (const JPEGSegment& segment : ReadJPEGSegments(ReadFileBytes(work / "out/iphone_xmp.jpg")))
        {
            // At most 29 payload bytes are read: the length of the XMP namespace with its closing
            // NUL, the longest prefix checked.
            const std::string start(segment.payload.begin(),
                                    segment.payload.begin() + std::min<std::ptrdiff_t>(29, segment.payload.size()));
            // APP2 segments starting "ICC_PROFILE" hold the profile; APP1 holds Exif after
            // "Exif\0\0" and XMP after its namespace.
            if (segment.marker == 0xE2 && start.rfind("ICC_PROFILE", 0) == 0)
            {
                jpegSegments.insert("ICC");
            }
            if (segment.marker == 0xE1 && start.rfind(std::string("Exif\0\0", 6), 0) == 0)
            {
                jpegSegments.insert("Exif");
            }
            if (segment.marker == 0xE1 && start == std::string("http://ns.adobe.com/xap/1.0/\0", 29))
            {
                jpegSegments.insert("XMP");
            }
        }
        EXPECT_EQ(jpegSegments, (std::set<std::string>{"ICC", "Exif", "XMP"}));

        std::set<std::string> pngChunks;
        for (const HEICTest::PNGChunk& chunk : HEICTest::ReadPNGChunks(ReadFileBytes(work / "out/iphone_xmp.png")))
        {
            pngChunks.insert(chunk.type);
        }
        // Each of the three metadata chunk types must appear exactly once.
        for (const char* type : {"iCCP", "eXIf", "iTXt"})
        {
            EXPECT_EQ(pngChunks.count(type), 1u) << type;
        }
        // The PNG's pixels are upright, and its orientation tag says so.
        EXPECT_EQ(Exiftool("-Orientation -n", work / "out/iphone_xmp.png"), "Orientation: 1\n");
        // Width and height are those of the upright picture.
        EXPECT_EQ(Exiftool("-ImageWidth -ImageHeight", work / "out/iphone_xmp.png"), "ImageWidth: 3024\nImageHeight: 4032\n");
    }

    TEST_F(ConvertCommandTest, StripGPSLeavesNoLocationInAPhonePhoto)
    {
        const std::string source = Sample("iphone7.heic");
        if (!std::filesystem::exists(source) || !HaveExiftool())
        {
            GTEST_SKIP() << "needs " << source << " and exiftool";
        }
        // The photo must carry a location, or removing it would prove nothing.
        ASSERT_FALSE(Exiftool("-gps:all", source).empty()) << "the photo has a location";
        for (const char* format : {"jpeg", "png"})
        {
            SCOPED_TRACE(format);
            const std::string folder = std::string("private-") + format;
            ASSERT_EQ(Run("convert --quiet --strip-gps -f " + std::string(format) + " -o " + folder + " '" + source + "'")
                          .exitStatus,
                      0);
            const std::string output = work / (folder + "/iphone7." + (format == std::string("jpeg") ? "jpg" : "png"));
            // No GPS tag may be left in either output.
            EXPECT_EQ(Exiftool("-gps:all", output), "");
            const std::string kept = "-Make -Model -DateTimeOriginal";
            // Other tags must survive stripping, and not be merely empty on both sides.
            EXPECT_EQ(Exiftool(kept, output), Exiftool(kept, source));
            EXPECT_NE(Exiftool(kept, output), "");
        }
    }

    // A burst of four pictures, the second one primary, with a thumbnail and a hidden picture
    // that are no images of their own.
    void WriteBurst(const std::string& path)
    {
        // Item order: a 32×32 red picture, the 48×32 green primary, its thumbnail, a hidden red
        // 16×16 picture, then a blue 32×48 and a yellow 64×32.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        HEICWriter writer;
        writer.AddHEVCImage(32, 32, SolidPictureHEVC(32, 32, red));
        const auto primary = writer.AddHEVCImage(48, 32, SolidPictureHEVC(48, 32, green));
        writer.AddThumbnail(16, 16, SolidPictureHEVC(16, 16, green), primary);
        const auto hidden = writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, red));
        HEICTest::ItemInfo hiddenInfo;
        // The item info flag 1 marks the item hidden, so it is not written as a picture of its
        // own.
        hiddenInfo.flags = 1;
        writer.SetItemInfo(hidden, hiddenInfo);
        writer.AddHEVCImage(32, 48, SolidPictureHEVC(32, 48, blue));
        writer.AddHEVCImage(64, 32, SolidPictureHEVC(64, 32, yellow));
        writer.SetPrimary(primary);
        writer.WriteTo(path);
    }

    TEST_F(ConvertCommandTest, AllImagesWritesEveryPictureOfABurst)
    {
        WriteBurst(work / "burst.heic");
        const CommandResult run = Run("convert --all-images -f png -o out burst.heic");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // Four outputs from six items: the thumbnail and the hidden picture give none.
        EXPECT_EQ(run.OutputLines(), (std::set<std::string>{"out/burst.png", "out/burst_2.png", "out/burst_3.png",
                                                             "out/burst_4.png"}));
        EXPECT_EQ(Names(Tree(work / "out")),
                  (std::vector<std::string>{"burst.png", "burst_2.png", "burst_3.png", "burst_4.png"}));

        struct Expected
        {
            const char* name;
            uint64_t width, height;
            HEICTest::RGBColour colour;
        };
        // The primary under the usual name, then the others in item order.
        for (const Expected& expected : {Expected{"burst.png", 48, 32, green}, Expected{"burst_2.png", 32, 32, red},
                                         Expected{"burst_3.png", 32, 48, blue}, Expected{"burst_4.png", 64, 32, yellow}})
        {
            SCOPED_TRACE(expected.name);
            const DecodedImage picture = DecodePNG(ReadFileBytes(work / ("out/" + std::string(expected.name))));
            EXPECT_EQ(picture.width, expected.width);
            EXPECT_EQ(picture.height, expected.height);
            // Opposite corners, so a crop or a shift would show.
            ExpectColourAt(picture, 0, 0, expected.colour);
            ExpectColourAt(picture, expected.width - 1, expected.height - 1, expected.colour);
        }

        // Without the option, only the primary picture.
        const CommandResult primaryOnly = Run("convert -f png -o primary burst.heic");
        ASSERT_EQ(primaryOnly.exitStatus, 0) << primaryOnly.err;
        EXPECT_EQ(Names(Tree(work / "primary")), std::vector<std::string>{"burst.png"});
        // Without --all-images the primary's output has the same bytes as in the run that wrote
        // all pictures.
        EXPECT_EQ(ReadFileBytes(work / "primary/burst.png"), ReadFileBytes(work / "out/burst.png"));
    }

    TEST_F(ConvertCommandTest, AllImagesKeepsTheDestinationRules)
    {
        WriteBurst(work / "in/2023/burst.heic");
        std::filesystem::create_directories(work / "out/2023");
        // A placeholder for the third picture's output, so --skip-existing skips just that
        // picture.
        WriteFileBytes(work / "out/2023/burst_3.jpg", {1});

        const CommandResult run = Run("convert --all-images --json --skip-existing -o out in");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<nlohmann::json> lines = JSONLines(run.out);
        // One line per picture, each naming the same source, then the summary.
        ASSERT_EQ(lines.size(), 5u) << run.out;
        std::map<std::string, std::string> statuses;
        for (std::size_t index = 0; index + 1 < lines.size(); ++index)
        {
            EXPECT_EQ(lines[index]["source"], "in/2023/burst.heic");
            ASSERT_EQ(lines[index]["outputs"].size(), 1u);
            statuses[lines[index]["outputs"][0]] = lines[index]["status"];
        }
        EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"out/2023/burst.jpg", "converted"},
                                                                {"out/2023/burst_2.jpg", "converted"},
                                                                {"out/2023/burst_3.jpg", "skipped"},
                                                                {"out/2023/burst_4.jpg", "converted"}}));
        // The skipped picture's placeholder must keep its byte.
        EXPECT_EQ(ReadFileBytes(work / "out/2023/burst_3.jpg"), ByteVector{1});
        // The summary counts the source file once, and the images written apart from it.
        const nlohmann::json& summary = lines.back();
        EXPECT_EQ(summary["files"], 1);
        EXPECT_EQ(summary["images"], 3);
        EXPECT_EQ(summary["converted"], 1);
        EXPECT_EQ(summary["failed"], 0);
        // A skipped picture within a converted file is not counted among skipped files.
        EXPECT_EQ(summary["skipped"], 0);
        EXPECT_NE(run.err.find("Converted 1 of 1 files (3 images written), 0 failed, 0 skipped, in "),
                  std::string::npos)
            << run.err;

        // Run again without skipping: every name is taken, so each gets its -1 suffix.
        const CommandResult again = Run("convert --all-images -o out in");
        ASSERT_EQ(again.exitStatus, 0) << again.err;
        // Each picture's name already exists, so each takes -1 after its whole name, _2 and _3
        // included.
        EXPECT_EQ(again.OutputLines(), (std::set<std::string>{"out/2023/burst-1.jpg", "out/2023/burst_2-1.jpg",
                                                               "out/2023/burst_3-1.jpg", "out/2023/burst_4-1.jpg"}));

        // --all-images with --thumbnail is refused.
        EXPECT_NE(Run("convert --all-images --thumbnail -o out in").exitStatus, 0);
    }
}
