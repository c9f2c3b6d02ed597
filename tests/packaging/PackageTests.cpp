// The Debian package, built from this build folder with cpack, unpacked into a scratch root and
// used from there: its control data, every file Debian policy puts in place, the packaged
// heicconv converting a photo, the man pages rendering cleanly, apt accepting the package and
// lintian finding no errors. Tools that are missing (dpkg-dev, scdoc, lintian...) skip the cases
// that need them; test.sh installs all of them.

#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // The program's full path as PATH finds it, or "" when it is not installed.
    std::string FindTool(const std::string& name)
    {
        // When PATH is unset, /usr/bin and then /bin are searched instead.
        const char* path = std::getenv("PATH");
        std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
        // The folders are tried in order, so the first executable match wins, as a shell would
        // pick it.
        for (std::string folder; std::getline(folders, folder, ':');)
        {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            // access with X_OK keeps only files this process may execute; empty PATH entries are
            // skipped.
            if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            {
                return candidate;
            }
        }
        // Callers test for this empty result to skip the cases whose tool is absent.
        return "";
    }

    ProcessResult RunTool(const std::string& tool, const std::vector<std::string>& arguments)
    {
        return RunProcess(FindTool(tool), arguments);
    }

    std::string Trimmed(std::string text)
    {
        // Strips only trailing newlines and spaces, so amd64 followed by a newline becomes amd64;
        // leading blanks and tabs stay.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        {
            text.pop_back();
        }
        return text;
    }

    class PackageTest : public ::testing::Test
    {
    protected:
        // Builds and unpacks the package once for the whole suite, and every test reads the
        // results through the static fields below.
        static void SetUpTestSuite()
        {
            for (const char* tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg"})
            {
                // At the first missing tool the reason is kept and setup stops before building
                // anything, so SetUp skips every test with that message.
                if (FindTool(tool).empty())
                {
                    skipReason = std::string(tool) + " is not installed (dpkg-dev)";
                    return;
                }
            }
            folder = std::make_unique<TemporaryFolder>();
            // cpack reads the configuration written into the build folder and places the .deb
            // under the scratch folder's package subfolder.
            const ProcessResult cpack = RunTool(
                "cpack", {"--config", std::string(HEIC_BINARY_DIR) + "/CPackConfig.cmake", "-B", *folder / "package"});
            // A failing ASSERT here only returns from this function and leaves package empty;
            // SetUp's check then fails each test instead of letting it run against nothing.
            ASSERT_EQ(cpack.exitStatus, 0) << cpack.out << cpack.err;
            // dpkg prints the architecture followed by a newline, hence Trimmed; the same value
            // must appear in the file name and in the Architecture field.
            architecture = Trimmed(RunTool("dpkg", {"--print-architecture"}).out);
            package = *folder / ("package/brivant-heic-converter_" HEIC_PROJECT_VERSION "_" + architecture + ".deb");
            // The expected name joins the package name, version and architecture with underscores;
            // HEIC_PROJECT_VERSION must be a string literal for the adjacent literals to merge.
            ASSERT_TRUE(std::filesystem::is_regular_file(package)) << cpack.out;
            // dpkg-deb -x extracts only the file tree into the root folder and runs no maintainer
            // scripts, so files can be checked and programs run without installing anything.
            const ProcessResult unpack = RunTool("dpkg-deb", {"-x", package, Root()});
            ASSERT_EQ(unpack.exitStatus, 0) << unpack.err;
        }

        // Releases the scratch folder that holds the package and its unpacked tree after the last
        // test.
        static void TearDownTestSuite() { folder.reset(); }

        void SetUp() override
        {
            if (!skipReason.empty())
            {
                GTEST_SKIP() << skipReason;
            }
            ASSERT_FALSE(package.empty());
        }

        static std::string Root() { return *folder / "root"; }

        // Reads one control field directly from the .deb, without installing it.
        static std::string Field(const std::string& name)
        {
            return Trimmed(RunTool("dpkg-deb", {"--field", package, name}).out);
        }

        static inline std::unique_ptr<TemporaryFolder> folder;
        static inline std::string skipReason;
        static inline std::string architecture;
        static inline std::string package;
    };

    TEST_F(PackageTest, TheControlFileNamesThePackageAndTheDependenciesOfItsPrograms)
    {
        EXPECT_EQ(Field("Package"), "brivant-heic-converter");
        EXPECT_EQ(Field("Version"), HEIC_PROJECT_VERSION);
        EXPECT_EQ(Field("Architecture"), architecture);
        EXPECT_EQ(Field("Section"), "graphics");
        // dpkg-shlibdeps found these from the programs: none is typed by hand.
        const std::string depends = Field("Depends");
        // The match is a substring search, so names without a soname number, such as libavcodec,
        // accept whichever versioned package dpkg-shlibdeps chose.
        for (const char* library : {"libc6", "libavcodec", "libswscale", "libdav1d", "libde265", "libexiv2", "liblcms2", "libmd0",
                                    "libjpeg62-turbo", "libpng16", "zlib1g", "libdeflate", "libwebp7", "libwebpmux",
                                    "libtiff", "libqt6widgets6", "libqt6network6", "libstdc++6"})
        {
            EXPECT_NE(depends.find(library), std::string::npos) << library << " missing from: " << depends;
        }
    }

    TEST_F(PackageTest, EveryFileIsWhereDebianPolicyPutsIt)
    {
        const std::vector<std::string> files = {
            "usr/bin/heicconv",
            "usr/bin/heicconv-thumbnailer",
            "usr/bin/brivant-heic-converter",
            "usr/share/applications/brivant-heic-converter.desktop",
            "usr/share/thumbnailers/brivant-heic-converter.thumbnailer",
            "usr/share/kio/servicemenus/brivant-heic-converter-servicemenu.desktop",
            "usr/share/nemo/actions/brivant-convert-to-jpeg.nemo_action",
            "usr/share/nemo/actions/brivant-convert-to-png.nemo_action",
            "usr/share/icons/hicolor/scalable/apps/brivant-heic-converter.svg",
            "usr/share/icons/hicolor/16x16/apps/brivant-heic-converter.png",
            "usr/share/icons/hicolor/48x48/apps/brivant-heic-converter.png",
            "usr/share/icons/hicolor/256x256/apps/brivant-heic-converter.png",
            "usr/share/mime/packages/brivant-heic-converter.xml",
            "usr/share/man/man1/heicconv.1.gz",
            "usr/share/man/man1/heicconv-thumbnailer.1.gz",
            "usr/share/man/man1/brivant-heic-converter.1.gz",
            "usr/share/bash-completion/completions/heicconv",
            "usr/share/zsh/vendor-completions/_heicconv",
            "usr/share/fish/vendor_completions.d/heicconv.fish",
            "usr/share/doc/brivant-heic-converter/copyright",
            "usr/share/doc/brivant-heic-converter/changelog.gz",
            "usr/share/doc/brivant-heic-converter/THIRD-PARTY-NOTICES.md.gz",
        };
        for (const std::string& file : files)
        {
            // Each path is relative to the unpacked root; a directory or a missing file fails with
            // that path shown.
            EXPECT_TRUE(std::filesystem::is_regular_file(Root() + "/" + file)) << file;
        }
        // Nothing outside /usr, where the package manager keeps what it installs.
        for (const auto& entry : std::filesystem::directory_iterator(Root()))
        {
            // Every top-level entry is compared by name, so any other folder or file at the root
            // fails one expectation of its own.
            EXPECT_EQ(entry.path().filename(), "usr");
        }
    }

    TEST_F(PackageTest, ThePackagedHeicconvConvertsAPhoto)
    {
        TemporaryFolder work;
        HEICWriter writer;
        // A 64 by 48 picture stored as the primary image gives a known size to check the converted
        // outputs against.
        writer.SetPrimary(writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48)));
        writer.WriteTo(work / "photo.heic");

        const std::string heicconv = Root() + "/usr/bin/heicconv";
        const ProcessResult version = RunProcess(heicconv, {"--version"});
        // Only the first line is compared; if there is no newline, find returns npos and the whole
        // output is used.
        EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "heicconv " HEIC_PROJECT_VERSION);

        // The next line expects the JPEG in the out folder, named after the input.
        const ProcessResult convert = RunProcess(heicconv, {"convert", "--quiet", "-o", work / "out", work / "photo.heic"});
        ASSERT_EQ(convert.exitStatus, 0) << convert.err;
        const DecodedImage image = DecodeJPEG(ReadFileBytes(work / "out/photo.jpg"));
        EXPECT_EQ(image.width, 64U);
        EXPECT_EQ(image.height, 48U);

        const ProcessResult thumbnail =
            RunProcess(Root() + "/usr/bin/heicconv-thumbnailer", {"-s", "32", work / "photo.heic", work / "thumb.png"});
        ASSERT_EQ(thumbnail.exitStatus, 0) << thumbnail.err;
        // Only the width is checked: with -s 32, the 64-pixel-wide picture must come out 32 pixels
        // wide.
        EXPECT_EQ(DecodePNG(ReadFileBytes(work / "thumb.png")).width, 32U);
    }

    TEST_F(PackageTest, TheManPagesRenderWithoutWarnings)
    {
        if (FindTool("man").empty())
        {
            GTEST_SKIP() << "man is not installed (man-db)";
        }
        for (const char* page : {"heicconv", "heicconv-thumbnailer", "brivant-heic-converter"})
        {
            // --warnings has man report formatter warnings on standard error, and -l reads the
            // given file rather than searching the manual, so an empty error stream means a clean
            // rendering.
            const ProcessResult man =
                RunTool("man", {"--warnings", "-l", Root() + "/usr/share/man/man1/" + page + ".1.gz"});
            EXPECT_EQ(man.exitStatus, 0) << page;
            EXPECT_EQ(man.err, "") << page;
            // SYNOPSIS in the output shows that the page rendered text and not an empty document.
            EXPECT_NE(man.out.find("SYNOPSIS"), std::string::npos) << page;
        }
    }

    TEST_F(PackageTest, AptWouldInstallIt)
    {
        if (FindTool("apt-get").empty())
        {
            GTEST_SKIP() << "apt-get is not installed";
        }
        // --simulate only prints the plan; the .deb is given by path, so its dependencies are
        // resolved against the configured archives.
        const ProcessResult apt = RunTool("apt-get", {"install", "--simulate", "--no-install-recommends", package});
        EXPECT_EQ(apt.exitStatus, 0) << apt.out << apt.err;
        // The simulated plan prints an Inst line for each package it would install, and this one
        // must be among them.
        EXPECT_NE(apt.out.find("Inst brivant-heic-converter"), std::string::npos) << apt.out;
    }

    TEST_F(PackageTest, LintianFindsNoErrors)
    {
        if (FindTool("lintian").empty())
        {
            GTEST_SKIP() << "lintian is not installed";
        }
        // --fail-on error makes lintian's exit status nonzero for error tags only, so warnings
        // still pass.
        const ProcessResult lintian = RunTool("lintian", {"--fail-on", "error", package});
        EXPECT_EQ(lintian.exitStatus, 0) << lintian.out << lintian.err;
        // Error tags are printed with an E: prefix, so their absence is checked as well as the
        // exit status.
        EXPECT_EQ(lintian.out.find("E: "), std::string::npos) << lintian.out;
    }
}
