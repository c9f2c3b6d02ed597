// "heicconv thumbnail", as a file manager runs it: arguments without a shell in between.

#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // Prepends the subcommand, so each call lists only the thumbnail options and paths; the
    // program is the built heicconv under HEIC_BINARY_DIR.
    ProcessResult RunThumbnailCommand(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "thumbnail");
        return RunProcess(std::string(HEIC_BINARY_DIR) + "/bin/heicconv", arguments);
    }

    TEST(ThumbnailCommandTest, WritesOrReplacesThePNGAndReportsFailures)
    {
        TemporaryFolder folder;
        const std::string photo = folder / "photo.heic";
        HEICWriter writer;
        // A 256x192 picture that carries a 128x96 embedded thumbnail of another colour; this test
        // checks only sizes, so it does not tell which of the two was shrunk.
        const auto item = writer.AddHEVCImage(256, 192, QuadrantPictureHEVC(256, 192));
        writer.SetPrimary(item);
        writer.AddThumbnail(128, 96, SolidPictureHEVC(128, 96, green), item);
        writer.WriteTo(photo);
        const std::string output = folder / "out.png";
        // File managers create the output file first.
        HEICTest::WriteFileBytes(output, {'o', 'l', 'd'});

        // The output already holds the "old" bytes, so a PNG decoding from it afterwards shows the
        // file was replaced.
        ProcessResult run = RunThumbnailCommand({"-s", "64", photo, output});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        DecodedImage image = DecodePNG(ReadFileBytes(output));
        // The longer side is scaled to the size and the other keeps the aspect ratio: 192 * 64 /
        // 256 = 48.
        EXPECT_EQ(image.width, 64U);
        EXPECT_EQ(image.height, 48U);

        // 256 unless told otherwise.
        run = RunThumbnailCommand({photo, output});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        image = DecodePNG(ReadFileBytes(output));
        // Only the width is checked: with no -s the longer side becomes 256, the picture's own
        // width.
        EXPECT_EQ(image.width, 256U);

        run = RunThumbnailCommand({folder / "missing.heic", folder / "x.png"});
        EXPECT_EQ(run.exitStatus, 1);
        // Only the prefix, up to the photo's path, is fixed; the reason after it is left to the
        // reading error.
        EXPECT_EQ(run.err.rfind("heicconv: " + (folder / "missing.heic") + ": ", 0), 0U) << run.err;

        // A PNG that cannot be written: the message names it, not the photo.
        run = RunThumbnailCommand({photo, "/no/such/dir/x.png"});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.err, "heicconv: Cannot open /no/such/dir/x.png for writing: No such file or directory\n");

        run = RunThumbnailCommand({"-s", "0", photo, output});
        // Status 2 here, against 1 above, separates bad arguments from files that cannot be read
        // or written.
        EXPECT_EQ(run.exitStatus, 2) << "a size of 0 is a usage error";
    }
}
