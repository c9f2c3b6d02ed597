// The temporary folder that the tests and the fuzz targets write their files into.

#include "tests/converter/ImageReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using ConverterTest::ReadFileBytes;
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;
    using Names = std::vector<std::string>;

    // Points TMPDIR at another folder for as long as it lives, then restores what was there.
    class TemporaryDirectoryOverride
    {
    public:
        explicit TemporaryDirectoryOverride(const std::string& folder)
        {
            // getenv gives null when TMPDIR is unset; previous then stays empty, so the destructor
            // removes the variable instead of setting it to an empty string.
            if (const char* value = std::getenv("TMPDIR"))
            {
                previous = value;
            }
            // The last argument 1 makes setenv replace any value already there.
            setenv("TMPDIR", folder.c_str(), 1);
        }

        ~TemporaryDirectoryOverride()
        {
            if (previous)
            {
                setenv("TMPDIR", previous->c_str(), 1);
            }
            else
            {
                unsetenv("TMPDIR");
            }
        }

        // Copying is disabled so that only one object restores TMPDIR.
        TemporaryDirectoryOverride(const TemporaryDirectoryOverride&) = delete;
        TemporaryDirectoryOverride& operator=(const TemporaryDirectoryOverride&) = delete;

    private:
        std::optional<std::string> previous;
    };

    // A file, a hidden file and a subfolder holding a file, in folder.
    void FillWithEveryKindOfEntry(const TemporaryFolder& folder)
    {
        folder.Write("b.heic", {1});
        folder.Write(".hidden", {2});
        // The subfolder holding a file means that removing the folder has to go recursively.
        std::filesystem::create_directory(folder / "a");
        WriteFileBytes(folder / "a/inner.jpg", {3});
    }

    TEST(TemporaryFolderTest, LivesUnderTMPDIRAndGoesWithEverythingInIt)
    {
        const TemporaryFolder outer;
        {
            // From here on, new folders are expected inside outer, which the parent check below
            // relies on.
            const TemporaryDirectoryOverride override(outer.Path());
            const TemporaryFolder inner;
            EXPECT_EQ(std::filesystem::path(inner.Path()).parent_path(), outer.Path());
            EXPECT_TRUE(inner.EntryNames().empty());
            FillWithEveryKindOfEntry(inner);

            const TemporaryFolder sibling;
            // Two folders made in the same directory must get different names.
            EXPECT_NE(sibling.Path(), inner.Path());
        }
        // Leaving the block destroys sibling, inner and then the override, in reverse order of
        // construction; outer can only be empty if inner took its hidden file and its nested
        // subfolder with it.
        EXPECT_EQ(outer.EntryNames(), Names{});
    }

    TEST(TemporaryFolderTest, EntryNamesAreSortedAndIncludeHiddenOnes)
    {
        const TemporaryFolder folder;
        FillWithEveryKindOfEntry(folder);
        // In byte order '.' sorts before the letters, so the hidden file comes first; the
        // subfolder is listed but its contents are not.
        const Names expected = {".hidden", "a", "b.heic"};
        EXPECT_EQ(folder.EntryNames(), expected);
        EXPECT_EQ(TemporaryFolder::EntryNames(folder.Path()), expected);
        EXPECT_EQ(TemporaryFolder::EntryNames(folder / "a"), Names{"inner.jpg"});
    }

    TEST(TemporaryFolderTest, WriteReplacesTheFileAndReturnsItsPath)
    {
        const TemporaryFolder folder;
        EXPECT_EQ(folder.Write("photo.heic", {1, 2, 3}), folder / "photo.heic");
        EXPECT_EQ(ReadFileBytes(folder / "photo.heic"), (ConverterTest::ByteVector{1, 2, 3}));

        // A second write with fewer bytes leaves only the new bytes, so the file is replaced
        // rather than overwritten in place.
        EXPECT_EQ(folder.Write("photo.heic", {9}), folder / "photo.heic");
        EXPECT_EQ(ReadFileBytes(folder / "photo.heic"), ConverterTest::ByteVector{9});

        // An empty vector still truncates the file to zero length.
        WriteFileBytes(folder / "photo.heic", {});
        EXPECT_EQ(std::filesystem::file_size(folder / "photo.heic"), 0u);
    }

    TEST(TemporaryFolderTest, EmptyRemovesEveryEntryButKeepsTheFolderAndWhatLinksPointTo)
    {
        const TemporaryFolder elsewhere;
        const std::string target = elsewhere.Write("kept.jpg", {4});
        const std::filesystem::path folderOfTarget = elsewhere.Path();

        const TemporaryFolder folder;
        FillWithEveryKindOfEntry(folder);
        // Both links point outside folder; the check on elsewhere afterwards shows that emptying
        // removes the links themselves without following them.
        std::filesystem::create_symlink(target, folder / "file-link");
        std::filesystem::create_directory_symlink(folderOfTarget, folder / "folder-link");

        folder.Empty();
        EXPECT_EQ(folder.EntryNames(), Names{});
        EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
        EXPECT_EQ(elsewhere.EntryNames(), Names{"kept.jpg"});

        folder.Write("again.jpg", {5});
        EXPECT_EQ(folder.EntryNames(), Names{"again.jpg"});
        folder.Empty();
        // Emptying a folder that is already empty must succeed too.
        folder.Empty();
        EXPECT_EQ(folder.EntryNames(), Names{});
    }

    TEST(TemporaryFolderTest, FailuresThrowRuntimeErrors)
    {
        const TemporaryFolder folder;
        const struct
        {
            const char* description;
            std::function<void()> action;
        } cases[] = {
            {"write into a missing folder", [&] { folder.Write("missing/file.heic", {1}); }},
            {"write bytes over a folder", [&] { WriteFileBytes(folder.Path(), {1}); }},
            {"list a missing folder", [&] { TemporaryFolder::EntryNames(folder / "missing"); }},
            {"create under a missing TMPDIR",
             [&] {
                 // The override is restored during unwinding when the constructor below throws, so
                 // later tests see the original TMPDIR.
                 const TemporaryDirectoryOverride override(folder / "missing");
                 const TemporaryFolder unreachable;
             }},
        };
        // Filesystem failures count here because std::filesystem::filesystem_error derives from
        // std::runtime_error.
        for (const auto& testCase : cases)
        {
            EXPECT_THROW(testCase.action(), std::runtime_error) << testCase.description;
        }
        // None of the failed actions left anything behind in folder.
        EXPECT_EQ(folder.EntryNames(), Names{});
    }
}
