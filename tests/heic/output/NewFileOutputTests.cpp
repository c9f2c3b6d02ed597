/*
 * Tests NewFileOutput, an output sink that holds small files back in memory and streams larger
 * ones to a prefixed temporary file, giving the destination its name only at Commit. Each list of
 * writes is replayed on a MemoryOutput to get the expected bytes, so the file is compared with
 * what the same writes leave in memory rather than with hand-built data. Failure cases check that
 * an output given up, refused or cut short leaves no file behind. Death tests run in child
 * processes to play a full disk with a file size limit, and to check that a signal handler calling
 * RemovePendingTemporaryFiles removes a stream's temporary file.
 */
#include "heic/output/OutputFile.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
    using ConverterTest::ReadFileBytes;
    using HEICTest::TemporaryFolder;
    using HEICTest::WriteFileBytes;

    constexpr std::size_t MiB = std::size_t{1} << 20;

    // Byte i is i*13+seed modulo 256, so seed 1 gives 1, 14, 27 and so on. Because 13 is odd the
    // pattern repeats only every 256 bytes, and a different seed shifts every byte, so pieces
    // written over one another stay distinguishable.
    std::vector<uint8_t> Pattern(std::size_t size, uint8_t seed)
    {
        std::vector<uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            bytes[i] = static_cast<uint8_t>(i * 13 + seed);
        }
        return bytes;
    }

    // rfind from position 0 matches the temporary-file prefix only at the start of a name.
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

    struct Piece
    {
        // Appended when offset is npos.
        uint64_t offset;
        std::size_t size;
    };

    // The offset sentinel that the Piece comment calls npos; no real offset in these cases comes
    // near it.
    constexpr uint64_t append = UINT64_MAX;

    // Seeds count up from 1 per piece, so replaying one list on two sinks yields the same bytes in
    // both.
    void Apply(HEIC::OutputSink& sink, const std::vector<Piece>& pieces)
    {
        uint8_t seed = 0;
        for (const Piece& piece : pieces)
        {
            const std::vector<uint8_t> bytes = Pattern(piece.size, ++seed);
            if (piece.offset == append)
            {
                sink.Write(bytes);
            }
            else
            {
                sink.WriteAt(piece.offset, bytes.data(), bytes.size());
            }
        }
    }

    // Whatever order the writes come in (small pieces held back, large ones written at once,
    // offsets filled in over bytes already on the disk or still held, a gap past the end), the
    // file holds what the same writes leave in memory, and reads back as it.
    TEST(NewFileOutputTest, TheFileHoldsWhatTheWritesLeaveInMemory)
    {
        // For example, "header filled in at the end" writes 8 + 2 MiB + 4000 bytes and then
        // overwrites bytes 4 to 7. "gap past the end" writes 10 bytes at offset 5000 when only 100
        // exist; whatever the memory sink leaves in the gap is what the file must hold.
        const struct
        {
            const char* name;
            std::vector<Piece> pieces;
        } cases[] = {
            {"nothing but small pieces", {{append, 8}, {append, 32768}, {append, 12}}},
            {"many pieces past the held size", {{append, 8}, {append, 700000}, {append, 700000}, {append, 700000}, {append, 5}}},
            {"one large piece", {{append, 3 * MiB + 7}}},
            {"header filled in at the end", {{append, 8}, {append, 2 * MiB}, {append, 4000}, {4, 4}}},
            {"fill in across the held bytes", {{append, MiB + 10}, {append, 1000}, {MiB, 100}}},
            {"gap past the end", {{append, 100}, {5000, 10}, {append, 20}}},
            {"gap past a written end", {{append, 2 * MiB}, {2 * MiB + 300, 10}, {append, 3}}},
        };
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            TemporaryFolder folder;
            std::vector<uint8_t> expected;
            HEIC::MemoryOutput memory(expected);
            Apply(memory, test.pieces);

            HEIC::NewFileOutput output(folder / "out.tiff");
            Apply(output, test.pieces);
            EXPECT_EQ(output.Size(), expected.size());
            // The buffer is 10 bytes longer than the file and filled with 0xEE, so ReadAt must
            // return exactly the file size and stop at the end.
            std::vector<uint8_t> readBack(expected.size() + 10, 0xEE);
            EXPECT_EQ(output.ReadAt(0, readBack.data(), readBack.size()), expected.size());
            readBack.resize(expected.size());
            EXPECT_EQ(readBack, expected);
            // After Commit the folder must hold out.tiff alone, so no temporary file may remain.
            output.Commit();

            EXPECT_EQ(ReadFileBytes(folder / "out.tiff"), expected);
            EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"out.tiff"});
        }
    }

    // A small file is only written by Commit; a large one goes to its temporary file as it
    // comes, and takes the destination's name only at the end.
    TEST(NewFileOutputTest, TheDestinationAppearsOnlyWhenComplete)
    {
        // 1000 bytes stays under one MiB and 3 MiB goes over it; temporary files are expected
        // exactly when the size exceeds one MiB.
        for (const std::size_t size : {std::size_t{1000}, 3 * MiB})
        {
            SCOPED_TRACE(size);
            TemporaryFolder folder;
            HEIC::NewFileOutput output(folder / "out.png");
            output.Write(Pattern(size, 1));
            EXPECT_EQ(HasTemporaryFiles(folder.Path()), size > MiB);
            EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
            output.Commit();
            EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"out.png"});
        }
    }

    // Returns the text of a runtime_error, or an empty string when the action completes; other
    // exception types propagate.
    std::string Failure(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }

    // An output given up half way (its encoder failed), or one whose destination was taken or
    // whose folder cannot hold it, leaves nothing behind, and says why with WriteNewFile's texts.
    TEST(NewFileOutputTest, AnOutputThatIsNotCompletedLeavesNothing)
    {
        TemporaryFolder folder;
        // taken.png holding "keep" must come through every case unchanged.
        WriteFileBytes(folder / "taken.png", {'k', 'e', 'e', 'p'});
        const std::string missing = folder / "missing/out.png";
        const struct
        {
            const char* name;
            std::function<void()> action;
            std::string error;
        } cases[] = {
            {"encoder failed after writing",
             [&] {
                 HEIC::NewFileOutput output(folder / "out.png");
                 output.Write(Pattern(3 * MiB, 2));
                 // The output is destroyed during unwinding without Commit, and the 3 MiB it
                 // already streamed must not remain.
                 throw std::runtime_error("row unavailable");
             },
             "row unavailable"},
            {"destination taken",
             [&] {
                 HEIC::NewFileOutput output(folder / "taken.png");
                 output.Write(Pattern(3 * MiB, 2));
                 output.Commit();
             },
             "Destination file already exists"},
            {"folder missing, large file",
             [&] {
                 HEIC::NewFileOutput output(missing);
                 // A large write to a missing folder fails inside Write, when the stream opens its
                 // file; the small case only fails at Commit. Both messages name the destination.
                 output.Write(Pattern(3 * MiB, 2));
             },
             "Cannot open " + missing + " for writing: No such file or directory"},
            {"folder missing, small file",
             [&] {
                 HEIC::NewFileOutput output(missing);
                 output.Write(Pattern(10, 2));
                 output.Commit();
             },
             "Cannot open " + missing + " for writing: No such file or directory"},
        };
        for (const auto& test : cases)
        {
            SCOPED_TRACE(test.name);
            EXPECT_EQ(Failure(test.action), test.error);
            EXPECT_EQ(folder.EntryNames(), std::vector<std::string>{"taken.png"});
            EXPECT_EQ(ReadFileBytes(folder / "taken.png"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
        }
    }

    // A full disk is played by a file size limit, SIGXFSZ ignored so that write() fails: the
    // write in the middle of the stream fails, and the output then removes its file.
    [[noreturn]] void StreamBeyondFileSizeLimit(const TemporaryFolder& folder)
    {
        // Ten half-MiB writes total 5 MiB, far past the limit of MiB + 4096 bytes, so one must
        // fail. written counts the writes that returned, and the check requires it to be between 1
        // and 10 exclusive, so the failure comes mid-stream rather than at the first write or at
        // Commit.
        const rlimit limit{MiB + 4096, MiB + 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        int written = 0;
        const std::string error = Failure([&] {
            HEIC::NewFileOutput output(folder / "out.png");
            for (; written < 10; ++written)
            {
                output.Write(Pattern(MiB / 2, 3));
            }
            output.Commit();
        });
        const bool failedInTheMiddle = written > 1 && written < 10;
        // The verdict is passed as the exit code, since gtest checks made in a death-test child do
        // not reach the parent; _exit skips destructors.
        _exit(error == "Cannot write " + (folder / "out.png") + ": File too large" && failedInTheMiddle &&
                      folder.EntryNames().empty()
                  ? 0
                  : 1);
    }

    TEST(NewFileOutputDeathTest, FailedWriteInTheMiddleLeavesNothingBehind)
    {
        TemporaryFolder folder;
        EXPECT_EXIT(StreamBeyondFileSizeLimit(folder), testing::ExitedWithCode(0), "");
    }

    void RemoveAndExit(int)
    {
        HEIC::RemovePendingTemporaryFiles();
        // Exit code 3 marks that the handler ran, apart from the _exit(1) fallbacks.
        _exit(3);
    }

    [[noreturn]] void InterruptStream(const TemporaryFolder& folder)
    {
        std::signal(SIGTERM, RemoveAndExit);
        HEIC::NewFileOutput output(folder / "out.tiff");
        output.Write(Pattern(3 * MiB, 4));
        // Without a temporary file present before the signal, the test would pass without proving
        // anything.
        if (!HasTemporaryFiles(folder.Path()))
        {
            _exit(1);
        }
        raise(SIGTERM);
        // Reached only if the handler did not end the process.
        _exit(1);
    }

    TEST(NewFileOutputDeathTest, SignalHandlerRemovesTheTemporaryFileOfAStream)
    {
        TemporaryFolder folder;
        EXPECT_EXIT(InterruptStream(folder), testing::ExitedWithCode(3), "");
        // The parent checks after the child is gone: the handler must have removed the temporary
        // file, leaving the folder empty.
        EXPECT_TRUE(folder.EntryNames().empty());
    }
}
