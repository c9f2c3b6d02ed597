#pragma once

#include "heic/encoders/OutputSink.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace HEIC
{
    // Writes data as a new file at path, all or nothing.
    //
    // The bytes go to a hidden temporary file in the destination's folder, which is flushed to
    // the disk, closed and only then given the destination's name. An existing file is never
    // replaced, and a failure at any point removes the temporary file, so the destination either
    // holds every byte or does not exist.
    //
    // Failures (std::runtime_error), each naming path (never the temporary file) and the
    // system's reason:
    // - "Cannot open PATH for writing: REASON": the temporary file cannot be created in the
    //   folder ("No such file or directory", "Permission denied", ...);
    // - "Cannot write PATH: REASON": writing, flushing, closing or renaming failed ("No space
    //   left on device", "File too large" beyond the file-size limit when SIGXFSZ is ignored);
    // - "Destination file already exists": a file or folder appeared at path.
    void WriteNewFile(const std::string& path, const std::vector<uint8_t>& data);

    // WriteNewFile for a destination that the caller names on purpose and that may already
    // exist, such as the output file a thumbnailer has created for the result: an existing
    // file is replaced in one step (readers see the old or the new bytes, never a mix). Fails
    // as WriteNewFile does, "Cannot write PATH: Is a directory" when path is a folder.
    void ReplaceFile(const std::string& path, const std::vector<uint8_t>& data);

    // WriteNewFile for a file that an encoder writes as it makes it, so that a large file is
    // never held whole in memory: the same temporary file, created once about a MiB has been
    // written (a smaller file is written whole by Commit), and the bytes written out in pieces
    // of about that size. Commit then flushes it to the disk, closes it and gives it the
    // destination's name; an output destroyed without a successful Commit (an encoder's
    // failure, a write's) removes its temporary file, so the destination either holds every
    // byte or does not exist. RemovePendingTemporaryFiles removes it too.
    //
    // Fails, from the write that needed the file or from Commit, with WriteNewFile's texts:
    // "Cannot open PATH for writing: REASON", "Cannot write PATH: REASON" (also when reading
    // back or measuring the file fails), "Destination file already exists". Used by one
    // thread at a time.
    class NewFileOutput final : public OutputSink
    {
      public:
        explicit NewFileOutput(const std::string& path);
        ~NewFileOutput();

        NewFileOutput(const NewFileOutput&) = delete;
        NewFileOutput& operator=(const NewFileOutput&) = delete;

        void WriteAt(uint64_t offset, const uint8_t* data, std::size_t size) override;
        std::size_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size) override;
        uint64_t Size() override;
        // The temporary file, created if need be, with every byte in it.
        std::string FileOnDisk() override;

        // Completes the file as WriteNewFile does (an empty one too); nothing is written after.
        void Commit();

      private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // Removes the temporary files of every WriteNewFile, ReplaceFile and NewFileOutput still in
    // progress in this process. Async-signal-safe: meant for a handler of SIGINT or SIGTERM that then ends
    // the process, so that an interrupted run leaves nothing half-written behind. Writes on
    // other threads may go on meanwhile: one that is creating its temporary file is waited for
    // (the time of one open()), and from the call on no write creates one; those still to
    // come fail with "Cannot open PATH for writing: Interrupted system call".
    //
    // The temporary paths live in the engine's one piece of process-wide state: a fixed table
    // of 128 path slots, each claimed by one write for its duration (a write waits while every
    // slot is taken), whose state is a lock-free atomic so that a signal handler can read it
    // without locks or allocations.
    void RemovePendingTemporaryFiles() noexcept;
}
