/*
 * Runs the built heicconv binary and checks the describe command's output and exit status. The
 * tree is printed for small files built with BoxBuilder, head-style headers appear for several
 * files, and a "PATH: MESSAGE" line with exit status 1 is written for unreadable files. The tests
 * also cover exit status 2 with usage text for bad arguments, the --version and --help output,
 * and, for each sample file, either a description or one error line. Each DescribeCommand test
 * writes its files into its own temporary folder, created in SetUp and removed in TearDown.
 */
#include "tests/fixtures/ProcessRunner.hpp"

#include "tests/isobmff/BoxBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace BoxBuilder;

namespace
{
    // HEIC_BINARY_DIR is a string literal from the build, joined to the rest at compile time.
    const std::string Heicconv = HEIC_BINARY_DIR "/bin/heicconv";

    ProcessResult RunHeicconv(const std::vector<std::string>& arguments)
    {
        return RunProcess(Heicconv, arguments);
    }

    // A folder of fixture files for one test, removed afterwards.
    class DescribeCommand : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The process id and test name keep concurrent runs and separate tests from sharing a
            // folder.
            folder = std::filesystem::temp_directory_path() /
                     ("cli_describe_" + std::to_string(::getpid()) + "_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name());
            std::filesystem::create_directories(folder);
        }

        void TearDown() override
        {
            std::error_code ignored;
            // The error_code overload keeps a failing removal from throwing out of TearDown.
            std::filesystem::remove_all(folder, ignored);
        }

        std::string Write(const std::string& name, const Bytes& bytes) const
        {
            const auto path = folder / name;
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            return path.string();
        }

        // Gives a path without creating the file, which the missing-file case needs.
        std::string PathOf(const std::string& name) const
        {
            return (folder / name).string();
        }

        std::filesystem::path folder;
    };

    Bytes TinyFile()
    {
        // The ftyp box has major brand heic, minor version 0, and compatible brands mif1 and heic.
        // The meta full box holds a pitm naming item 1, and the mdat holds 16 bytes of 0xAB.
        return Concat({MakeBox("ftyp", Writer().Chars("heic").U32(0).Chars("mif1").Chars("heic")),
                       MakeFullBox("meta", 0, 0, MakeFullBox("pitm", 0, 0, Writer().U16(1))),
                       MakeBox("mdat", Bytes(16, 0xAB))});
    }

    // A full box lists its version and flags, then its children in a second brace block. mdat
    // shows only its header line, since its content is not printed.
    const std::string TinyDescription = "[ ISOBMFF::File ]\n"
                                        "{\n"
                                        "    [ ftyp ]\n"
                                        "    {\n"
                                        "        - Major brand:       heic\n"
                                        "        - Minor version:     0\n"
                                        "        - Compatible brands: mif1, heic\n"
                                        "    }\n"
                                        "    [ meta ]\n"
                                        "    {\n"
                                        "        - Version: 0\n"
                                        "        - Flags:   0x00000000\n"
                                        "    }\n"
                                        "    {\n"
                                        "        [ pitm ]\n"
                                        "        {\n"
                                        "            - Version: 0\n"
                                        "            - Flags:   0x00000000\n"
                                        "            - Item ID: 1\n"
                                        "        }\n"
                                        "    }\n"
                                        "    [ mdat ]\n"
                                        "}";

    // What a bare "free" box with no payload is described as.
    const std::string FreeDescription = "[ ISOBMFF::File ]\n{\n    [ free ]\n}";
}

TEST_F(DescribeCommand, OneFilePrintsItsTreeAndANewline)
{
    const ProcessResult result = RunHeicconv({"describe", Write("tiny.heic", TinyFile())});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    // A single file gets no "==>" header, and its tree is followed by exactly one newline.
    EXPECT_EQ(result.out, TinyDescription + "\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(DescribeCommand, SeveralFilesAreHeadedLikeHead)
{
    const std::string first = Write("first.heic", TinyFile());
    const std::string second = Write("second.heic", MakeBox("free"));
    const ProcessResult result = RunHeicconv({"describe", first, second});
    EXPECT_EQ(result.exitStatus, 0);
    // As with head, each block after the first is preceded by an empty line, and each block is
    // headed "==> PATH <==".
    EXPECT_EQ(result.out, "==> " + first + " <==\n" + TinyDescription + "\n" + "\n==> " + second + " <==\n" +
                              FreeDescription + "\n");
    EXPECT_EQ(result.err, "");
}

TEST_F(DescribeCommand, FailingFilesAreReportedAndTheOthersStillDescribed)
{
    const std::string missing = PathOf("missing.heic");
    const std::string good = Write("good.heic", MakeBox("free"));
    const std::string jpeg = Write("photo.heic", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00});
    const std::string empty = Write("empty.heic", {});
    // Standard error follows argument order. The good file still gets a header because several
    // paths were given.
    const ProcessResult result = RunHeicconv({"describe", missing, good, jpeg, empty});
    ASSERT_TRUE(result.exited);
    // One failure makes the exit status 1 even though another file was described.
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "==> " + good + " <==\n" + FreeDescription + "\n");
    EXPECT_EQ(result.err, missing + ": Invalid file stream\n" + jpeg + ": Data is not an ISO media file\n" + empty +
                              ": Cannot read file\n");
}

TEST_F(DescribeCommand, DamagedFileReportsTheReadError)
{
    // After the ftyp, a meta header claims 0xFFFFFFF0 bytes, far more than the file holds, so
    // reading its contents runs out of data.
    const std::string damaged = Write("damaged.heic", Concat({MakeBox("ftyp", Writer().Chars("heic").U32(0)), BoxHeader(0xFFFFFFF0, "meta")}));
    const ProcessResult result = RunHeicconv({"describe", damaged});
    EXPECT_EQ(result.exitStatus, 1);
    // Nothing of the partly read tree is printed.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, damaged + ": Invalid read - Not enough data available\n");
}

// The HDR properties of an image show their fields; one cut short is reported as any property
// box is.
TEST_F(DescribeCommand, HDRPropertiesAreDescribedAndShortOnesReported)
{
    // The expected text shows primaries and white point in steps of 0.00002 and luminance in steps
    // of 0.0001 cd/m2. For example, 8500 gives 0.17, 15635 gives 0.3127, 10000000 gives 1000 and
    // 50 gives 0.005.
    const Bytes mdcv = MakeBox("mdcv", Writer()
                                           .U16(8500).U16(39850).U16(6550).U16(2300).U16(35400).U16(14600)
                                           .U16(15635).U16(16450).U32(10000000).U32(50));
    // Builds an avif ftyp and a meta whose iprp/ipco holds the mdcv above and the given clli, with
    // no items or pitm.
    const auto fileWith = [&](const Bytes& clli)
    {
        return Concat({MakeBox("ftyp", Writer().Chars("avif").U32(0).Chars("mif1").Chars("avif")),
                       MakeFullBox("meta", 0, 0, MakeBox("iprp", MakeBox("ipco", Concat({mdcv, clli}))))});
    };
    const ProcessResult good = RunHeicconv({"describe", Write("hdr.avif", fileWith(MakeBox("clli", Writer().U16(1000).U16(400))))});
    EXPECT_EQ(good.exitStatus, 0);
    // Sixteen spaces of indent place these boxes inside ipco, inside iprp, inside meta. find is
    // used because the rest of the tree is not checked.
    EXPECT_NE(good.out.find("                [ mdcv ]\n"
                            "                {\n"
                            "                    - Display primary 0 x:       0.170000\n"
                            "                    - Display primary 0 y:       0.797000\n"
                            "                    - Display primary 1 x:       0.131000\n"
                            "                    - Display primary 1 y:       0.046000\n"
                            "                    - Display primary 2 x:       0.708000\n"
                            "                    - Display primary 2 y:       0.292000\n"
                            "                    - White point x:             0.312700\n"
                            "                    - White point y:             0.329000\n"
                            "                    - Maximum luminance (cd/m2): 1000.000000\n"
                            "                    - Minimum luminance (cd/m2): 0.005000\n"
                            "                }\n"
                            "                [ clli ]\n"
                            "                {\n"
                            "                    - MaxCLL (cd/m2):  1000\n"
                            "                    - MaxFALL (cd/m2): 400\n"
                            "                }\n"),
              std::string::npos)
        << good.out;
    // This reuses the file written above. In JSON, numbers are printed without trailing zeros, so
    // 0.046 appears rather than 0.046000.
    const ProcessResult json = RunHeicconv({"describe", "--json", PathOf("hdr.avif")});
    EXPECT_NE(json.out.find("\"Display primary 1 y\":0.046,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"MaxCLL (cd/m2)\":1000,\"MaxFALL (cd/m2)\":400}"), std::string::npos) << json.out;

    // The clli payload has three bytes where its two 16-bit fields need four.
    const std::string cut = Write("cut.avif", fileWith(MakeBox("clli", {0x00, 0x01, 0x02})));
    const ProcessResult shortBox = RunHeicconv({"describe", cut});
    EXPECT_EQ(shortBox.exitStatus, 1);
    EXPECT_EQ(shortBox.err, cut + ": Invalid read - Not enough data available\n");
}

// The media data is skipped, not read: an "mdat" that runs past the end fails as a seek.
TEST_F(DescribeCommand, MediaDataIsSkipped)
{
    // The mdat header claims 4000 bytes but only 10 follow, so skipping to its end fails as a seek
    // rather than a read.
    const std::string cut = Write("cut.heic", Concat({MakeBox("ftyp", Writer().Chars("heic").U32(0)), BoxHeader(4000, "mdat"), Bytes(10, 0)}));
    const ProcessResult result = RunHeicconv({"describe", cut});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, cut + ": Invalid seek offset\n");
}

TEST(HeicconvUsage, UsageErrorsExitWithTwo)
{
    // The cases are no arguments, an unknown command, an unknown option, describe without a file,
    // and describe with an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"--bogus"},
        {"describe"},
        {"describe", "--bogus", "file.heic"},
    };
    for (const auto& arguments : cases)
    {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const ProcessResult result = RunHeicconv(arguments);
        ASSERT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_EQ(result.out, "");
        // Usage text goes to standard error, and standard output stays empty.
        EXPECT_NE(result.err.find("Usage: heicconv"), std::string::npos) << result.err;
    }
}

// Every library the program links is named on a line of its own, with a version and a licence.
TEST(HeicconvUsage, VersionNamesEveryLinkedLibrary)
{
    const ProcessResult version = RunHeicconv({"--version"});
    ASSERT_EQ(version.exitStatus, 0);
    const std::vector<std::string> lines = TextLines(version.out);
    // "  NAME VERSION: LICENCE", the version starting with a digit.
    const auto isLibraryLine = [](const std::string& line)
    {
        // Trace with "  zlib 1.3: LICENCE": colon is 10 and space is 6, which is above 2, so a
        // name follows the indent. The version starts at 7 with the digit 1, and the first
        // character outside the allowed set from 7 onward is the colon at 10.
        const std::size_t colon = line.find(": ");
        const std::size_t space = line.rfind(' ', colon);
        return line.rfind("  ", 0) == 0 && colon != std::string::npos && colon + 2 < line.size() &&
               space != std::string::npos && space > 2 && space + 1 < colon &&
               std::isdigit(static_cast<unsigned char>(line[space + 1])) &&
               line.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.+~-",
                                      space + 1) == colon;
    };
    for (const char* library : {"libavcodec", "libavutil", "libswscale", "dav1d", "libjpeg-turbo", "libpng", "zlib",
                                "libdeflate", "libwebp", "libtiff", "Exiv2", "lcms2", "libmd"})
    {
        SCOPED_TRACE(library);
        // Takes the first line that mentions the library anywhere in it.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& candidate) {
            return candidate.find(library) != std::string::npos;
        });
        ASSERT_NE(line, lines.end()) << version.out;
        EXPECT_TRUE(isLibraryLine(*line)) << *line;
    }
}

TEST(HeicconvUsage, VersionAndHelp)
{
    const ProcessResult version = RunHeicconv({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    // Scripts read the first line; the libraries follow it.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), std::string("heicconv ") + HEICCONV_VERSION);
    EXPECT_EQ(version.err, "");

    const ProcessResult help = RunHeicconv({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_NE(help.out.find("Usage: heicconv"), std::string::npos);
    EXPECT_NE(help.out.find("describe"), std::string::npos);

    const ProcessResult describeHelp = RunHeicconv({"describe", "--help"});
    EXPECT_EQ(describeHelp.exitStatus, 0);
    EXPECT_NE(describeHelp.out.find("FILE"), std::string::npos);
}

// Real files from elsewhere: each one is either described or reported, never a crash.
TEST(HeicconvSamples, EverySampleIsDescribedOrReported)
{
    // Without the sample folder the test is skipped rather than failed.
    if (!std::filesystem::is_directory(HEIC_SAMPLES_DIR))
    {
        GTEST_SKIP() << "sample files are not available";
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(HEIC_SAMPLES_DIR))
    {
        if (entry.is_regular_file())
        {
            paths.push_back(entry.path().string());
        }
    }
    // directory_iterator order is unspecified; sorting makes the runs and traces come in a stable
    // order.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        const ProcessResult result = RunHeicconv({"describe", path});
        // A crash shows as a run that did not exit, with its signal number.
        ASSERT_TRUE(result.exited) << "signal " << result.signalNumber;
        if (result.exitStatus == 0)
        {
            // On success, output starts with the root header, ends in a newline, and nothing goes
            // to standard error.
            EXPECT_EQ(result.out.rfind("[ ISOBMFF::File ]\n{\n", 0), 0u);
            EXPECT_EQ(result.out.back(), '\n');
            EXPECT_EQ(result.err, "");
        }
        else
        {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.out, "");
            const std::string prefix = path + ": ";
            EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
            // At least one character must follow "PATH: " before the newline, so the message is
            // not empty.
            EXPECT_GT(result.err.size(), prefix.size() + 1);
            // Exactly one line is written on standard error for a failing file.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        }
    }
}
