/*
 * Tests WriteNewFile, which writes a whole buffer to a new file through a prefixed temporary file
 * and never replaces an existing entry. Failures surface as runtime_error texts naming the
 * destination, which WriteError turns into strings for comparison. Death tests run in child
 * processes, one under a file size limit and others raising SIGTERM, whose handler calls
 * RemovePendingTemporaryFiles while a large write or busy writers on other threads are still
 * running.
 */
#include "heic/output/OutputFile.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using ConverterTest::ReadFileBytes;
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;

    // Returns the error text, or an empty string when the write succeeds.
    std::string WriteError(const std::string& path, const std::vector<uint8_t>& data)
    {
        try
        {
            HEIC::WriteNewFile(path, data);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }

    bool HasTemporaryFiles(const std::string& folder)
    {
        for (const auto& name : TemporaryFolder::EntryNames(folder))
        {
            if (name.rfind(".brivant-", 0) == 0)
            {
                return true;
            }
        }
        return false;
    }

    TEST(WriteNewFileTest, WritesEveryByteWithTheUsualPermissions)
    {
        TemporaryFolder folder;
        std::vector<uint8_t> data(100000);
        for (std::size_t i = 0; i < data.size(); ++i)
        {
            // Seven is odd, so i*7 modulo 256 runs through every byte value.
            data[i] = static_cast<uint8_t>(i * 7);
        }
        HEIC::WriteNewFile(folder / "out.jpg", data);
        EXPECT_EQ(ReadFileBytes(folder / "out.jpg"), data);
        EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"out.jpg"});

        // The umask can only be read by setting it, so it is set to 0 and restored at once. The
        // expected mode is 0666 with the umask bits cleared; a umask of 022 gives 0644.
        const mode_t mask = umask(0);
        umask(mask);
        struct stat status {};
        ASSERT_EQ(stat((folder / "out.jpg").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
    }

    TEST(WriteNewFileTest, NeverReplacesWhatIsThere)
    {
        TemporaryFolder folder;
        WriteFileBytes(folder / "taken.jpg", {'k', 'e', 'e', 'p'});
        std::filesystem::create_directory(folder / "folder.jpg");
        // A directory and a dangling symlink both count as taken.
        std::filesystem::create_symlink(folder / "nowhere", folder / "link.jpg");

        for (const char* name : {"taken.jpg", "folder.jpg", "link.jpg"})
        {
            EXPECT_EQ(WriteError(folder / name, {1, 2, 3}), "Destination file already exists") << name;
        }
        EXPECT_EQ(ReadFileBytes(folder / "taken.jpg"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        // The link's target must not appear, so the write did not follow the link.
        EXPECT_FALSE(std::filesystem::exists(folder / "nowhere"));
        EXPECT_FALSE(HasTemporaryFiles(folder.Path()));
    }

    TEST(WriteNewFileTest, UnusableFolderCannotBeOpened)
    {
        TemporaryFolder folder;
        WriteFileBytes(folder / "plain-file", {1});
        // The message names the destination, never the temporary file, and says why.
        EXPECT_EQ(WriteError(folder / "missing/out.jpg", {1}),
                  "Cannot open " + (folder / "missing/out.jpg") + " for writing: No such file or directory");
        // A path that runs through a regular file fails with "Not a directory".
        EXPECT_EQ(WriteError(folder / "plain-file/out.jpg", {1}),
                  "Cannot open " + (folder / "plain-file/out.jpg") + " for writing: Not a directory");
        EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"plain-file"});
    }

    // Tests run as root, where permission bits stop nothing, so a full disk is played by a file
    // size limit. The child ignores SIGXFSZ so that the limit makes write() fail instead.
    [[noreturn]] void WriteBeyondFileSizeLimit(const TemporaryFolder& folder)
    {
        // A limit of 4096 bytes against 100000 bytes of data forces write() to fail with "File too
        // large", and the folder must then be empty.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string error = WriteError(folder / "out.jpg", std::vector<uint8_t>(100000, 1));
        _exit(error == "Cannot write " + (folder / "out.jpg") + ": File too large" && folder.EntryNames().empty() ? 0 : 1);
    }

    TEST(WriteNewFileDeathTest, FailedWriteLeavesNothingBehind)
    {
        TemporaryFolder folder;
        EXPECT_EXIT(WriteBeyondFileSizeLimit(folder), testing::ExitedWithCode(0), "");
    }

    void RemoveAndExit(int)
    {
        HEIC::RemovePendingTemporaryFiles();
        _exit(3);
    }

    [[noreturn]] void InterruptLargeWrite(const TemporaryFolder& folder)
    {
        std::signal(SIGTERM, RemoveAndExit);
        // 256 MiB keeps the writer busy long enough for the signal to arrive mid-write.
        const std::vector<uint8_t> data(256u << 20, 1);
        std::thread writer([&] { WriteError(folder / "big.jpg", data); });
        // Interrupt as soon as the temporary file shows up, long before 256 MB are written.
        while (!HasTemporaryFiles(folder.Path()))
        {
            std::this_thread::yield();
        }
        // raise runs the handler on this thread while the writer thread is still writing; the
        // handler's _exit(3) ends the process, so join and _exit(1) are reached only if it did
        // not.
        raise(SIGTERM);
        writer.join();
        _exit(1);
    }

    TEST(WriteNewFileDeathTest, SignalHandlerRemovesTheTemporaryFileOfAWriteInProgress)
    {
        TemporaryFolder folder;
        EXPECT_EXIT(InterruptLargeWrite(folder), testing::ExitedWithCode(3), "");
        EXPECT_FALSE(HasTemporaryFiles(folder.Path()));
    }
}

namespace
{
    // Writers on other threads go on while the handler runs: one may be just creating its
    // temporary file. Each round interrupts a few writers that write small files without pause
    // and looks for anything the handler missed.
    [[noreturn]] void InterruptBusyWriters(const TemporaryFolder& folder)
    {
        // Three threads each write one-byte files named "<writer>-<n>" without end; the 2 ms sleep
        // lets them get going, and only the handler's _exit stops them.
        std::signal(SIGTERM, RemoveAndExit);
        std::vector<std::thread> writers;
        for (int writer = 0; writer < 3; ++writer)
        {
            writers.emplace_back(
                [&, writer]
                {
                    const std::string prefix = folder / std::to_string(writer);
                    for (int file = 0;; ++file)
                    {
                        WriteError(prefix + "-" + std::to_string(file), {1});
                    }
                });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        raise(SIGTERM);
        _exit(1);
    }

    TEST(WriteNewFileDeathTest, SignalHandlerMissesNoTemporaryFileOfWritersOnOtherThreads)
    {
        // A hundred rounds, since a temporary file created at the moment the handler runs turns up
        // only in some rounds.
        for (int round = 0; round < 100; ++round)
        {
            SCOPED_TRACE(round);
            TemporaryFolder folder;
            EXPECT_EXIT(InterruptBusyWriters(folder), testing::ExitedWithCode(3), "");
            // ASSERT stops at the first round that leaves a temporary file behind.
            ASSERT_FALSE(HasTemporaryFiles(folder.Path()));
        }
    }
}
