/*
 * Tests HEIC::Path: how it splits a path string into file name and extension, how it orders paths
 * as map keys, how it moves, and how it reads and sets file times. Name cases are table-driven
 * through a parameterized suite. Time cases use a fixture that makes a scratch folder with mkdtemp
 * holding a seven-byte file and read results back with statx, so the birth time can be checked
 * where the file system records it. A missing file reads as time 0, and setting its times neither
 * fails nor creates it.
 */
#include "heic/Path.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

namespace
{
    struct NameCase
    {
        std::string path;
        std::string fileName;
        std::string extension;
    };

    // Lets gtest name each parameter by its path in test output instead of dumping raw bytes.
    void PrintTo(const NameCase& nameCase, std::ostream* os)
    {
        *os << '"' << nameCase.path << '"';
    }

    class PathNameTest : public testing::TestWithParam<NameCase>
    {
    };

    TEST_P(PathNameTest, SplitsFileNameAndExtension)
    {
        const NameCase& expected = GetParam();
        const HEIC::Path path(expected.path);
        EXPECT_EQ(path.GetPath(), expected.path);
        EXPECT_EQ(path.GetFileName(), expected.fileName);
        EXPECT_EQ(path.GetExtension(), expected.extension);
    }

    // Only text after a '/' becomes the file name, so "photo.heic" with no slash has an empty name
    // and extension. Everything after the last dot of the name is the extension: "/tmp/.hidden"
    // gives "hidden", "trailing." gives "", and the dot in "/a.b/c" lies in a folder and does not
    // count.
    INSTANTIATE_TEST_SUITE_P(
        Names, PathNameTest,
        testing::Values(NameCase{"/Users/a/IMG_0001.HEIC", "IMG_0001.HEIC", "HEIC"},
                        NameCase{"/tmp/archive.tar.gz", "archive.tar.gz", "gz"},
                        NameCase{"/tmp/.hidden", ".hidden", "hidden"},
                        NameCase{"/tmp/dir/", "", ""},
                        NameCase{"photo.heic", "", ""},
                        NameCase{"/tmp/noextension", "noextension", ""},
                        NameCase{"/tmp/trailing.", "trailing.", ""},
                        NameCase{"/a.b/c", "c", ""},
                        NameCase{"/", "", ""},
                        NameCase{"//x.y", "x.y", "y"},
                        NameCase{"/tmp/./../Ünïcode.héic", "Ünïcode.héic", "héic"},
                        NameCase{"", "", ""}));

    TEST(PathTest, DefaultPathIsEmpty)
    {
        const HEIC::Path path;
        EXPECT_EQ(path.GetPath(), "");
        EXPECT_EQ(path.GetFileName(), "");
        EXPECT_EQ(path.GetExtension(), "");
    }

    TEST(PathTest, OrdersByTheBytesOfTheWholePath)
    {
        struct OrderCase
        {
            std::string less;
            std::string greater;
        };
        // "/a/B" sorts before "/a/b" because 'B' is 0x42 and 'b' is 0x62; a path that is a prefix
        // of another sorts first.
        const OrderCase cases[] = {
            {"/a/b", "/a/b/c"},
            {"/a/B", "/a/b"},
            {"/z/a.heic", "/z/b.heic"},
            {"", "/"},
            // Unsigned comparison: a UTF-8 lead byte sorts after every ASCII byte.
            {"/a/z", "/a/\xC3\xA9"},
        };
        for (const auto& c : cases)
        {
            const HEIC::Path less(c.less);
            const HEIC::Path greater(c.greater);
            EXPECT_TRUE(less < greater) << c.less << " < " << c.greater;
            EXPECT_FALSE(greater < less) << c.greater << " < " << c.less;
            // A path is never less than itself, which std::map needs for its ordering.
            EXPECT_FALSE(less < less) << c.less;
        }
    }

    TEST(PathTest, SameFileNameInDifferentFoldersIsADifferentKey)
    {
        std::map<HEIC::Path, int> paths;
        paths.emplace(HEIC::Path("/one/IMG.HEIC"), 1);
        paths.emplace(HEIC::Path("/two/IMG.HEIC"), 2);
        // emplace with a key already present inserts nothing, so the first value, 1, stays.
        paths.emplace(HEIC::Path("/one/IMG.HEIC"), 3);
        ASSERT_EQ(paths.size(), 2u);
        EXPECT_EQ(paths.begin()->second, 1);
        EXPECT_EQ(paths.rbegin()->second, 2);
    }

    TEST(PathTest, MovingTransfersTheParts)
    {
        HEIC::Path source("/x/y.png");
        HEIC::Path moved(std::move(source));
        EXPECT_EQ(moved.GetFileName(), "y.png");

        HEIC::Path assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.GetPath(), "/x/y.png");
        EXPECT_EQ(assigned.GetExtension(), "png");

        // A moved-from path may be assigned to again.
        moved = HEIC::Path("/again.jpg");
        EXPECT_EQ(moved.GetExtension(), "jpg");
    }

    // A scratch folder with one file in it, removed afterwards.
    class PathTimesTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // mkdtemp replaces the trailing XXXXXX in place, so the string's own writable buffer
            // is passed.
            std::string pattern = (std::filesystem::temp_directory_path() / "heic-path-XXXXXX").string();
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            folder = pattern;
            file = folder + "/file.jpg";
            // The temporary stream writes "content", seven bytes, and closes at the end of the
            // statement; the last test checks that size.
            std::ofstream(file) << "content";
        }

        void TearDown() override
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }

        static struct statx Status(const std::string& path)
        {
            struct statx status = {};
            // The birth time is requested but may not be filled in; stx_mask tells the tests
            // whether it was.
            EXPECT_EQ(statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status), 0);
            return status;
        }

        static void SetTimes(const std::string& path, timespec access, timespec modification)
        {
            const timespec times[2] = {access, modification};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }

        std::string folder;
        std::string file;
    };

    TEST_F(PathTimesTest, ReadsModificationAndBirthTimes)
    {
        // The nanoseconds, 999999999, must be dropped, not rounded up: the read time is
        // 1600000000.
        SetTimes(file, {1000, 0}, {1600000000, 999999999});
        const HEIC::Path path(file);
        EXPECT_EQ(path.GetModificationTime(), 1600000000);

        const struct statx status = Status(file);
        if ((status.stx_mask & STATX_BTIME) != 0)
        {
            EXPECT_EQ(path.GetCreationTime(), status.stx_btime.tv_sec);
        }
        else
        {
            // Without a recorded birth time the modification time stands in for it.
            EXPECT_EQ(path.GetCreationTime(), 1600000000);
        }
    }

    TEST_F(PathTimesTest, MissingFileReadsAsTheEpoch)
    {
        const HEIC::Path path(folder + "/missing.heic");
        EXPECT_EQ(path.GetCreationTime(), 0);
        EXPECT_EQ(path.GetModificationTime(), 0);

        // Setting the times of a missing file neither fails nor creates it.
        path.SetCreationTime(5);
        path.SetModificationTime(5);
        EXPECT_FALSE(std::filesystem::exists(path.GetPath()));
    }

    TEST_F(PathTimesTest, SetModificationTimeSetsAccessAndModificationToWholeSeconds)
    {
        SetTimes(file, {1, 500}, {2, 500});
        // Both times start with 500 ns, and afterwards both must be exactly 1500000000 s and 0 ns.
        HEIC::Path(file).SetModificationTime(1500000000);
        const struct statx status = Status(file);
        EXPECT_EQ(status.stx_mtime.tv_sec, 1500000000);
        EXPECT_EQ(status.stx_mtime.tv_nsec, 0u);
        EXPECT_EQ(status.stx_atime.tv_sec, 1500000000);
        EXPECT_EQ(status.stx_atime.tv_nsec, 0u);
    }

    TEST_F(PathTimesTest, SetCreationTimeRestoresTheModificationTime)
    {
        SetTimes(file, {42, 0}, {1700000000, 0});
        const HEIC::Path path(file);
        path.SetCreationTime(1000000000);

        const struct statx status = Status(file);
        // Access had been 42 and ends equal to the modification time, which stays 1700000000.
        EXPECT_EQ(status.stx_mtime.tv_sec, 1700000000);
        EXPECT_EQ(status.stx_atime.tv_sec, 1700000000);
        // A birth time never rises above what it was, whatever the file system allows.
        if ((status.stx_mask & STATX_BTIME) != 0)
        {
            EXPECT_LE(path.GetCreationTime(), status.stx_btime.tv_sec);
        }
    }

    TEST_F(PathTimesTest, CopyingTimesLikeTheConverterMatchesTheSource)
    {
        const std::string sourceFile = folder + "/source.heic";
        std::ofstream(sourceFile) << "source";
        SetTimes(sourceFile, {1650000000, 0}, {1600000000, 123456789});

        const HEIC::Path source(sourceFile);
        const HEIC::Path destination(file);
        destination.SetCreationTime(source.GetCreationTime());
        destination.SetModificationTime(source.GetModificationTime());

        const struct statx status = Status(file);
        EXPECT_EQ(status.stx_mtime.tv_sec, 1600000000);
        // Access ends equal to the modification time, not the source's access time of 1650000000.
        EXPECT_EQ(status.stx_atime.tv_sec, status.stx_mtime.tv_sec);
        EXPECT_EQ(destination.GetModificationTime(), source.GetModificationTime());
    }

    TEST_F(PathTimesTest, CopyingTimesOfAnUnreadableSourceSetsTheEpoch)
    {
        const HEIC::Path source(folder + "/missing.heic");
        const HEIC::Path destination(file);
        destination.SetCreationTime(source.GetCreationTime());
        destination.SetModificationTime(source.GetModificationTime());
        // The source reads as 0, so the destination's modification time becomes the epoch, while
        // its seven bytes of content are untouched. CopyFileTimes, by contrast, leaves the
        // destination as it is.
        EXPECT_EQ(Status(file).stx_mtime.tv_sec, 0);
        EXPECT_EQ(std::filesystem::file_size(file), 7u);
    }
}
