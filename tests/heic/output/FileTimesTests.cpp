/*
 * Tests CopyFileTimes, which copies a source file's times onto a destination and reports failures
 * as lines in the running task's log rather than by throwing. Each test runs the copy inside a
 * Task so those lines can be captured, then reads the destination's modification time with stat.
 * The fixture gives the source a known time of 1300000000 seconds before every test.
 */
#include "heic/output/FileTimes.hpp"
#include "heic/Path.hpp"
#include "heic/runtime/Task.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

namespace
{
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;

    // Runs the copy on a Task and returns every line it logged. The callback is set before Start
    // so that lines logged early are captured, and Wait makes the log complete before it is
    // returned. "photo.heic" is the label each log line begins with.
    std::vector<std::string> CopyTimesInTask(const std::string& source, const std::string& destination)
    {
        std::vector<std::string> log;
        HEIC::Task task([&] { HEIC::CopyFileTimes(HEIC::Path(source), HEIC::Path(destination), "photo.heic"); });
        task.SetLogCallback([&](const std::string& line) { log.push_back(line); });
        task.Start();
        task.Wait();
        return log;
    }

    time_t ModificationTime(const std::string& path)
    {
        struct stat status {};
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value; on failure the zeroed status makes the result 0.
        EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
        return status.st_mtim.tv_sec;
    }

    class CopyFileTimesTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            WriteFileBytes(folder / "source", {1});
            WriteFileBytes(folder / "destination", {2});
            // Access and modification are both 1300000000 s and 0 µs. The destination keeps its
            // own fresh times, so a match after the copy can only come from the source.
            const timeval times[2] = {{1300000000, 0}, {1300000000, 0}};
            ASSERT_EQ(utimes((folder / "source").c_str(), times), 0);
        }

        TemporaryFolder folder;
    };

    TEST_F(CopyFileTimesTest, DestinationTakesTheSourceTimes)
    {
        EXPECT_TRUE(CopyTimesInTask(folder / "source", folder / "destination").empty());
        EXPECT_EQ(ModificationTime(folder / "destination"), 1300000000);
    }

    TEST_F(CopyFileTimesTest, UnreadableSourceTimesLeaveTheDestinationAsItIs)
    {
        const time_t before = ModificationTime(folder / "destination");
        EXPECT_EQ(CopyTimesInTask(folder / "gone", folder / "destination"),
                  std::vector<std::string>{"photo.heic - cannot read the file times of the source"});
        // An unreadable source must not be copied as time 0; the destination keeps the time it
        // had.
        EXPECT_EQ(ModificationTime(folder / "destination"), before) << "not the epoch";
    }

    TEST_F(CopyFileTimesTest, TimesThatCannotBeSetAreLogged)
    {
        // A missing destination is reported in the log with its own text, distinct from the read
        // failure.
        EXPECT_EQ(CopyTimesInTask(folder / "source", folder / "gone"),
                  std::vector<std::string>{"photo.heic - cannot set the file times of the destination"});
    }
}
