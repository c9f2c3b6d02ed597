/*
 * Tests FileBaseName and UniqueFilename, which picks the destination name for a converted file.
 * That name is the source's base name with the new extension in the output folder, with "-1", "-2"
 * and so on appended while the name is taken on disk or already in the claimed set. The claimed
 * set keeps sources with one name apart within a batch without creating any file.
 */
#include "heic/output/UniqueFilename.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;

    // A leading dot alone is not an extension here, so ".hidden" stays whole, unlike Path's
    // GetExtension, which returns "hidden".
    TEST(FileBaseNameTest, DropsOnlyTheLastExtension)
    {
        const struct
        {
            const char* name;
            const char* base;
        } cases[] = {
            {"IMG_0001.HEIC", "IMG_0001"},
            {"photo.final.HEIC", "photo.final"},
            {"README", "README"},
            {".hidden", ".hidden"},
            {".hidden.heic", ".hidden"},
            {"trailing.", "trailing"},
        };
        for (const auto& testCase : cases)
        {
            EXPECT_EQ(HEIC::FileBaseName(testCase.name), testCase.base) << testCase.name;
        }
    }

    TEST(UniqueFilenameTest, CountsUpPastNamesTakenOnDisk)
    {
        TemporaryFolder folder;
        std::set<std::string> claimed;
        EXPECT_EQ(HEIC::UniqueFilename(folder.Path(), "/photos/IMG.HEIC", "jpg", claimed), folder / "IMG.jpg");

        // Only IMG-1.jpg on disk: IMG.jpg itself is free.
        WriteFileBytes(folder / "IMG-1.jpg", {1});
        std::set<std::string> fresh;
        // Each call gets a fresh set, so only what is on disk decides the name.
        EXPECT_EQ(HEIC::UniqueFilename(folder.Path(), "/photos/IMG.HEIC", "jpg", fresh), folder / "IMG.jpg");

        WriteFileBytes(folder / "IMG.jpg", {1});
        std::set<std::string> again;
        // IMG.jpg and IMG-1.jpg are both taken, so counting reaches 2.
        EXPECT_EQ(HEIC::UniqueFilename(folder.Path(), "/photos/IMG.HEIC", "jpg", again), folder / "IMG-2.jpg");
    }

    TEST(UniqueFilenameTest, FoldersAndDanglingLinksCountAsTaken)
    {
        TemporaryFolder folder;
        std::filesystem::create_directory(folder / "IMG.png");
        std::filesystem::create_symlink(folder / "nowhere", folder / "IMG-1.png");
        std::set<std::string> claimed;
        // The dangling link counts as taken even though std::filesystem::exists, which follows
        // links, would report it absent.
        EXPECT_EQ(HEIC::UniqueFilename(folder.Path(), "IMG.heic", "png", claimed), folder / "IMG-2.png");
    }

    TEST(UniqueFilenameTest, SourcesOfOneBatchNeverShareADestination)
    {
        TemporaryFolder folder;
        std::set<std::string> claimed;
        const std::string first = HEIC::UniqueFilename(folder.Path(), "/a/IMG.HEIC", "jpg", claimed);
        const std::string second = HEIC::UniqueFilename(folder.Path(), "/b/IMG.HEIC", "jpg", claimed);
        // The same folder spelled differently still claims the same names.
        const std::string third = HEIC::UniqueFilename(folder.Path() + "/./", "/c/IMG.heic", "jpg", claimed);
        EXPECT_EQ(first, folder / "IMG.jpg");
        EXPECT_EQ(second, folder / "IMG-1.jpg");
        // The name keeps the folder as it was spelled; the claim still counts, so counting reaches
        // 2.
        EXPECT_EQ(third, folder.Path() + "/./IMG-2.jpg");
        EXPECT_TRUE(folder.EntryNames().empty()) << "naming must not create files";
    }

    TEST(UniqueFilenameTest, EmptyFolderMeansTheCurrentOne)
    {
        std::set<std::string> claimed;
        const std::string name = HEIC::UniqueFilename("", "no-such-file-here.heic", "jpg", claimed);
        EXPECT_EQ(name.find('/'), std::string::npos);
        // 17 is the length of "no-such-file-here", so only the base name is checked and not the
        // suffix after it.
        EXPECT_EQ(name.substr(0, 17), "no-such-file-here");
    }
}
