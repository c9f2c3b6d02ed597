// A destination file that cannot be written to the end (the file-size limit of the process is
// below the output's size, as on a full disk) fails with "Cannot write file" and leaves
// nothing behind: neither the destination nor a temporary file.

#include "tests/fixtures/ChildProcess.hpp"
#include "tests/fixtures/GeneratedFiles.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
        EXPECT_NE(run.errors.find(input + ": Cannot write file\n"), std::string::npos) << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(outputs.EntryNames(), std::vector<std::string>());
    }

    INSTANTIATE_TEST_SUITE_P(EachFormat, PartialWrite, testing::Values("jpeg", "png"));
}
