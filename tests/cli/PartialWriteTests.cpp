// A destination file that cannot be written to the end (the file-size limit of the process is
// below the output's size, as on a full disk) fails with "Cannot write OUTPUT: File too large"
// and leaves nothing behind: neither the destination nor a temporary file.

#include "tests/fixtures/ChildProcess.hpp"
#include "tests/fixtures/GeneratedFiles.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    using HEICTest::TemporaryFolder;
    using Robustness::ProcessLimits;
    using Robustness::ProcessResult;
    using Robustness::RunProcess;

    const std::string heicconv = HEIC_BINARY_DIR "/bin/heicconv";

    // Far below the tens of kilobytes that the detailed image encodes to.
    constexpr uint64_t fileSizeLimit = 4096;

    class PartialWrite : public testing::TestWithParam<const char*>
    {
    };

    TEST_P(PartialWrite, FailsWithCannotWriteFileAndLeavesNoFile)
    {
        ASSERT_TRUE(std::filesystem::exists(heicconv)) << heicconv;
        const TemporaryFolder inputs;
        const std::string input = inputs.Write("detailed.heic", Robustness::DetailedImageFile());
        const std::vector<std::string> command = {heicconv, "convert", "--quiet", "-f", GetParam(), "-o"};

        // Without the limit the same conversion succeeds, so the limit is what makes it fail.
        {
            const TemporaryFolder outputs;
            std::vector<std::string> arguments = command;
            arguments.insert(arguments.end(), {outputs.Path(), input});
            const ProcessResult run = RunProcess(arguments);
            ASSERT_TRUE(run.exited && run.exitCode == 0) << run.Describe() << "\n" << run.errors;
            const auto written = outputs.EntryNames();
            ASSERT_EQ(written.size(), 1u);
            ASSERT_GT(std::filesystem::file_size(outputs / written[0]), fileSizeLimit);
        }

        const TemporaryFolder outputs;
        std::vector<std::string> arguments = command;
        arguments.insert(arguments.end(), {outputs.Path(), input});
        ProcessLimits limits;
        limits.fileSizeLimit = fileSizeLimit;
        const ProcessResult run = RunProcess(arguments, limits);

        ASSERT_TRUE(run.exited) << run.Describe() << "\n" << run.errors;
        EXPECT_EQ(run.exitCode, 1);
        const std::string extension = GetParam() == std::string("jpeg") ? "jpg" : GetParam();
        const std::string output = outputs / ("detailed." + extension);
        EXPECT_NE(run.errors.find(input + ": Cannot write " + output + ": File too large\n"), std::string::npos)
            << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(outputs.EntryNames(), std::vector<std::string>());
    }

    INSTANTIATE_TEST_SUITE_P(EachFormat, PartialWrite, testing::Values("jpeg", "png"));

    // A photo of 3072 x 3072 pixels (a grid of one detailed tile), whose JPEG at quality 100
    // takes long enough to write that the write can be caught while it is in progress.
    std::vector<uint8_t> LargePhoto()
    {
        constexpr uint32_t side = 256;
        constexpr uint32_t tiles = 12;
        const std::vector<uint8_t> rgb = HEICTest::NaturalPicture(side, side);
        const std::vector<uint8_t> coded = HEICTest::EncodeHEVC(
            side, side,
            [&](uint32_t x, uint32_t y)
            {
                const std::size_t at = (static_cast<std::size_t>(y) * side + x) * 3;
                return HEICTest::RGBColour{rgb[at], rgb[at + 1], rgb[at + 2]};
            });
        HEICTest::HEICWriter writer;
        std::vector<HEIC::ItemID> grid;
        for (uint32_t index = 0; index < tiles * tiles; ++index)
        {
            grid.push_back(writer.AddHEVCImage(side, side, coded));
        }
        writer.SetPrimary(writer.AddGrid(tiles, tiles, side * tiles, side * tiles, grid));
        return writer.Bytes();
    }

    bool IsTemporaryName(const std::string& name)
    {
        return name.rfind(".brivant-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
    }

    // SIGTERM (as SIGINT and SIGHUP) arriving while a file is being written: the process ends by
    // the signal, and neither the temporary file nor the output is left. The child is stopped
    // the moment its temporary file appears, so the signal lands inside the write; should the
    // write have finished already by then, the attempt is made again.
    TEST(InterruptedWrite, LeavesNeitherTheTemporaryFileNorTheOutput)
    {
        ASSERT_TRUE(std::filesystem::exists(heicconv)) << heicconv;
        const TemporaryFolder inputs;
        const std::string input = inputs.Write("large.heic", LargePhoto());

        bool caughtInTheWrite = false;
        for (int attempt = 0; attempt < 5 && !caughtInTheWrite; ++attempt)
        {
            const TemporaryFolder outputs;
            const int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, outputs.Path().c_str(), IN_CREATE), 0);

            std::vector<std::string> argumentStrings = {heicconv, "convert", "--quiet", "-q", "100", "-o",
                                                        outputs.Path(), input};
            std::vector<char*> argv;
            for (std::string& argument : argumentStrings)
            {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0)
            {
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                execve(argv[0], argv.data(), environ);
                _exit(127);
            }

            // Waits for the temporary file to be created, then stops the child there.
            bool stopped = false;
            pollfd events{watch, POLLIN, 0};
            while (!stopped && poll(&events, 1, 120000) > 0)
            {
                alignas(inotify_event) char buffer[4096];
                const ssize_t count = read(watch, buffer, sizeof(buffer));
                for (ssize_t offset = 0; offset < count;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                    if (event->len > 0 && IsTemporaryName(event->name))
                    {
                        kill(child, SIGSTOP);
                        stopped = true;
                        break;
                    }
                    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            close(watch);
            ASSERT_TRUE(stopped) << "no temporary file appeared";
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
            ASSERT_TRUE(WIFSTOPPED(status));

            const std::vector<std::string> whileStopped = outputs.EntryNames();
            caughtInTheWrite = whileStopped.size() == 1 && IsTemporaryName(whileStopped[0]);
            kill(child, SIGTERM);
            kill(child, SIGCONT);
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), SIGTERM);
            if (caughtInTheWrite)
            {
                EXPECT_EQ(outputs.EntryNames(), std::vector<std::string>()) << "the temporary file stayed";
            }
        }
        EXPECT_TRUE(caughtInTheWrite) << "every attempt finished its write before the signal";
    }
}
