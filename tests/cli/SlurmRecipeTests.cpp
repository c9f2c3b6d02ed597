// README's Slurm job array for converting a library on many machines, run on a real Slurm
// cluster of this one machine: the script and the commands are taken from README itself, with
// /shared replaced by the test's folder, so that what README shows is what works.

#include "tests/cli/LocalSlurm.hpp"
#include "tests/cli/PhotoLibrary.hpp"
#include "tests/cli/ReadmeRecipes.hpp"

#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
    using namespace RecipeTest;
    using ConverterTest::ByteVector;
    using ConverterTest::ReadFileBytes;
    using HEICTest::TemporaryFolder;

    bool Shell(const std::string& command)
    {
        return RunRecipe(command) == 0;
    }

    // Every regular file below folder: relative path to bytes.
    std::map<std::string, ByteVector> Tree(const std::string& folder)
    {
        std::map<std::string, ByteVector> tree;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        {
            if (entry.is_regular_file())
            {
                tree[std::filesystem::relative(entry.path(), folder).string()] = ReadFileBytes(entry.path().string());
            }
        }
        return tree;
    }

    // The JSON lines heicconv wrote for one array task.
    std::vector<nlohmann::json> TaskLog(const std::string& logs, int task)
    {
        std::vector<nlohmann::json> lines;
        std::ifstream file(logs + "/heicconv-" + std::to_string(task) + ".jsonl");
        for (std::string line; std::getline(file, line);)
        {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

    int Converted(const std::vector<nlohmann::json>& log)
    {
        return log.empty() || log.back()["type"] != "summary" ? -1 : log.back()["converted"].get<int>();
    }

    TEST(SlurmRecipeTest, JobArrayWritesWhatOneRunWritesAndRetriesOnlyWhatIsMissing)
    {
        if (!LocalSlurm::Installed())
        {
            if (std::getenv("HEIC_FULL_SUITE") != nullptr)
            {
                FAIL() << "Slurm (slurmctld, slurmd, slurm-client, munge) is missing, though ./test.sh installs it";
            }
            GTEST_SKIP() << "Slurm is not installed (./test.sh installs slurmctld, slurmd, slurm-client and munge)";
        }
        TemporaryFolder shared;
        TemporaryFolder cluster;
        const std::vector<std::string> photos = WritePhotoLibrary(shared / "photos");
        ASSERT_TRUE(Shell("cd '" + shared.Path() + "' && heicconv convert --quiet -o expected photos >/dev/null"));
        const auto expected = Tree(shared / "expected");
        ASSERT_EQ(expected.size(), photos.size());

        const std::string section = ReadmeSection("Converting a library on many machines");
        const auto here = [&](const std::string& text) { return ReplaceAll(text, "/shared", shared.Path()); };
        ASSERT_TRUE(Shell(here(CodeBlockWith(section, "-print0 > /shared/photos.list"))));
        std::ofstream(shared / "convert-library.sbatch") << here(CodeBlockWith(section, "#SBATCH --array="));

        // README's submission and retry, run from the folder of the script. sbatch waits for
        // every task of the array and fails when one does; as this machine may have fewer than
        // the script's 8 cores, each task asks for one, which also runs tasks side by side.
        const std::vector<std::string> commands =
            ShellCommands(CodeBlockWith(section, "sbatch convert-library.sbatch"));
        ASSERT_EQ(commands.size(), 3u);
        ASSERT_EQ(commands[0], "mkdir -p /shared/logs");
        ASSERT_EQ(commands[1].substr(0, 7), "sbatch ");
        ASSERT_EQ(commands[2].find("sbatch --array=3,7 "), 0u) << commands[2];

        LocalSlurm slurm(cluster.Path());
        const auto submit = [&](const std::string& command)
        {
            return Shell("cd '" + shared.Path() + "' && " + slurm.ClientEnvironment() +
                         "timeout 300 sbatch --wait --cpus-per-task=1 " + command.substr(7));
        };
        ASSERT_TRUE(Shell(here(commands[0])));
        ASSERT_TRUE(submit(commands[1])) << slurm.Logs();
        EXPECT_EQ(Tree(shared / "converted"), expected);

        // Each of the 16 tasks ran heicconv once over its slice; together they converted every photo once.
        const std::string logs = shared / "logs";
        int converted = 0;
        for (int task = 0; task < 16; ++task)
        {
            SCOPED_TRACE("task " + std::to_string(task));
            EXPECT_TRUE(std::filesystem::exists(logs + "/heicconv-" + std::to_string(task) + ".log"));
            const int taskConverted = Converted(TaskLog(logs, task));
            EXPECT_GE(taskConverted, 0);
            converted += taskConverted;
        }
        EXPECT_EQ(converted, static_cast<int>(photos.size()));

        // The retry of two tasks writes again what their slices lost, and nothing else.
        std::size_t lost = 0;
        for (const int task : {3, 7})
        {
            for (const auto& line : TaskLog(logs, task))
            {
                for (const auto& output : line.value("outputs", nlohmann::json::array()))
                {
                    lost += std::filesystem::remove(output.get<std::string>()) ? 1 : 0;
                }
            }
        }
        ASSERT_GT(lost, 0u) << "the retried slices hold photos";
        ASSERT_TRUE(submit(commands[2])) << slurm.Logs();
        EXPECT_EQ(Tree(shared / "converted"), expected);
        EXPECT_EQ(Converted(TaskLog(logs, 3)) + Converted(TaskLog(logs, 7)), static_cast<int>(lost));
        EXPECT_TRUE(Shell(slurm.ClientEnvironment() + "test -z \"$(squeue -h)\"")) << "no job is left";
    }
}
