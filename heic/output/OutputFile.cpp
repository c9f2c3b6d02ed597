#include "heic/output/OutputFile.hpp"

#include "heic/Errors.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HEIC
{
    namespace
    {
        // The temporary files of writes in progress, kept where a signal handler can reach them
        // without taking a lock or allocating: a fixed table of path slots whose state is a
        // lock-free atomic. A slot's path is only read while its state says Creating or Pending.
        //
        // Other threads go on writing while a handler runs, so the handler and the writers meet
        // in a handshake on sequentially consistent atomics: the handler first closes the table,
        // then reads every slot; a writer first publishes its slot, then reads whether the table
        // is closed. One of the two always sees the other: either the writer gives up before it
        // creates a file, or the handler sees the slot and waits for the file to be created
        // before it removes it.
        enum SlotState : int
        {
            Free = 0,
            Claimed = 1,
            // The path is published; the file is being created and may or may not exist yet.
            Creating = 2,
            // The file exists, or has already been moved onto its destination.
            Pending = 3
        };

        struct PendingSlot
        {
            std::atomic<int> state{Free};
            // The thread creating the file: a handler that interrupted that very thread cannot
            // wait for it, and removes whatever the path names instead.
            std::atomic<pid_t> creator{0};
            char path[PATH_MAX] = {};
        };

        static_assert(std::atomic<int>::is_always_lock_free);
        static_assert(std::atomic<pid_t>::is_always_lock_free);
        static_assert(std::atomic<bool>::is_always_lock_free);

        constexpr std::size_t pendingSlotCount = 128;
        PendingSlot pendingSlots[pendingSlotCount];

        // Set once by RemovePendingTemporaryFiles: from then on no temporary file is created.
        std::atomic<bool> tableClosed{false};

        // Makes temporary names unique within the process; the process ID in the name keeps
        // processes apart.
        std::atomic<uint64_t> temporaryNameCounter{0};

        // The failures name the destination and the reason errno gives; call them right after
        // the failed call, before anything else can change errno.
        [[noreturn]] void FailOpen(const std::string& destination)
        {
            throw Errors::CannotOpenForWriting(destination, std::strerror(errno));
        }

        [[noreturn]] void FailWrite(const std::string& destination)
        {
            throw Errors::CannotWriteFile(destination, std::strerror(errno));
        }

        std::string FolderOf(const std::string& path)
        {
            const auto slash = path.rfind('/');
            if (slash == std::string::npos)
            {
                return ".";
            }
            return slash == 0 ? std::string("/") : path.substr(0, slash);
        }

        // Waits for a free slot when every one is taken; a slot is held only for the time one
        // file is written, so the wait is short and in practice never happens.
        // Null, with errno EINTR, once the table is closed.
        PendingSlot* ClaimSlot()
        {
            for (;;)
            {
                for (auto& slot : pendingSlots)
                {
                    int expected = Free;
                    if (slot.state.compare_exchange_strong(expected, Claimed))
                    {
                        // Closed: the process is ending, and the slot's path must stay as the
                        // handler may be reading it.
                        if (tableClosed.load())
                        {
                            slot.state.store(Free);
                            errno = EINTR;
                            return nullptr;
                        }
                        return &slot;
                    }
                }
                std::this_thread::yield();
            }
        }

        bool MoveWithoutReplacing(const std::string& from, const std::string& to)
        {
            if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            {
                return true;
            }
            if (errno == EEXIST)
            {
                throw Error(Errors::DestinationExists);
            }
            if (errno != EINVAL && errno != ENOSYS)
            {
                return false;
            }
            // The file system cannot rename without replacing: a hard link fails just as safely
            // when the name is taken.
            if (link(from.c_str(), to.c_str()) != 0)
            {
                if (errno == EEXIST)
                {
                    throw Error(Errors::DestinationExists);
                }
                return false;
            }
            unlink(from.c_str());
            return true;
        }

        // A temporary file in the destination's folder that removes itself unless it was moved
        // onto the destination. Its failures name the destination.
        class TemporaryFile
        {
        public:
            explicit TemporaryFile(const std::string& destinationPath)
                : slot(ClaimSlot()), destination(destinationPath)
            {
                if (slot == nullptr)
                {
                    FailOpen(destination);
                }
                const std::string folder = FolderOf(destination);
                for (int attempt = 0; attempt < 100; ++attempt)
                {
                    path = folder + "/.brivant-" + std::to_string(getpid()) + "-" +
                           std::to_string(temporaryNameCounter.fetch_add(1)) + ".tmp";
                    if (path.size() >= sizeof(slot->path))
                    {
                        errno = ENAMETOOLONG;
                        break;
                    }
                    // Published before the file exists so that no moment passes in which the
                    // file is there and a signal handler does not know it.
                    slot->state.store(Claimed);
                    std::memcpy(slot->path, path.c_str(), path.size() + 1);
                    slot->creator.store(gettid());
                    slot->state.store(Creating);
                    if (tableClosed.load())
                    {
                        errno = EINTR;
                        break;
                    }

                    descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                    if (descriptor >= 0)
                    {
                        slot->state.store(Pending);
                        return;
                    }
                    if (errno != EEXIST)
                    {
                        break;
                    }
                }
                const int openError = errno;
                slot->state.store(Free);
                errno = openError;
                FailOpen(destination);
            }

            ~TemporaryFile()
            {
                if (descriptor >= 0)
                {
                    close(descriptor);
                }
                if (!moved)
                {
                    unlink(path.c_str());
                }
                slot->state.store(Free);
            }

            TemporaryFile(const TemporaryFile&) = delete;
            TemporaryFile& operator=(const TemporaryFile&) = delete;

            // Writes every byte, flushes them to the disk and closes the file. A write beyond the
            // file-size limit fails here with EFBIG only when SIGXFSZ is ignored (heicconv does);
            // otherwise that signal ends the process.
            void WriteAll(const std::vector<uint8_t>& data)
            {
                WriteAt(0, data.data(), data.size());
                FlushAndClose();
            }

            // Writes every byte at offset, as WriteAll does.
            void WriteAt(uint64_t offset, const uint8_t* next, std::size_t remaining)
            {
                while (remaining > 0)
                {
                    const ssize_t written = pwrite(descriptor, next, remaining, static_cast<off_t>(offset));
                    if (written < 0)
                    {
                        if (errno == EINTR)
                        {
                            continue;
                        }
                        FailWrite(destination);
                    }
                    next += written;
                    offset += static_cast<uint64_t>(written);
                    remaining -= static_cast<std::size_t>(written);
                }
            }

            std::size_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size)
            {
                std::size_t done = 0;
                while (done < size)
                {
                    const ssize_t count = pread(descriptor, data + done, size - done, static_cast<off_t>(offset + done));
                    if (count < 0 && errno == EINTR)
                    {
                        continue;
                    }
                    if (count < 0)
                    {
                        FailWrite(destination);
                    }
                    if (count == 0)
                    {
                        break;
                    }
                    done += static_cast<std::size_t>(count);
                }
                return done;
            }

            uint64_t MeasuredSize()
            {
                struct stat status{};
                if (fstat(descriptor, &status) != 0)
                {
                    FailWrite(destination);
                }
                return static_cast<uint64_t>(status.st_size);
            }

            // Flushes the bytes to the disk and closes the file.
            void FlushAndClose()
            {
                if (fsync(descriptor) != 0)
                {
                    FailWrite(destination);
                }
                const int result = close(descriptor);
                descriptor = -1;
                if (result != 0)
                {
                    FailWrite(destination);
                }
            }

            const std::string& Path() const { return path; }

            void MoveTo()
            {
                if (!MoveWithoutReplacing(path, destination))
                {
                    FailWrite(destination);
                }
                moved = true;
            }

            void MoveOnto()
            {
                if (rename(path.c_str(), destination.c_str()) != 0)
                {
                    FailWrite(destination);
                }
                moved = true;
            }

        private:
            PendingSlot* slot;
            std::string destination;
            std::string path;
            int descriptor = -1;
            bool moved = false;
        };
    }

    void WriteNewFile(const std::string& path, const std::vector<uint8_t>& data)
    {
        TemporaryFile file(path);
        file.WriteAll(data);
        file.MoveTo();
    }

    void ReplaceFile(const std::string& path, const std::vector<uint8_t>& data)
    {
        TemporaryFile file(path);
        file.WriteAll(data);
        file.MoveOnto();
    }

    struct NewFileOutput::Impl
    {
        // Bytes are held back until about this many have gathered, so that the file is written
        // in large pieces, and created only when a conversion has produced that much: a small
        // file is written whole at the end, as WriteNewFile writes it.
        static constexpr std::size_t heldBytes = std::size_t{1} << 20;

        std::string destination;
        std::optional<TemporaryFile> file;
        // The bytes from heldStart on, not written yet; those before are in the file.
        std::vector<uint8_t> held;
        uint64_t heldStart = 0;
        uint64_t size = 0;
        // The file was handed to a library that may rewrite it: its length is measured.
        bool handedOver = false;
        bool committed = false;

        void Create()
        {
            if (!file)
            {
                file.emplace(destination);
            }
        }

        void WriteHeld()
        {
            Create();
            file->WriteAt(heldStart, held.data(), held.size());
            heldStart += held.size();
            held.clear();
        }
    };

    NewFileOutput::NewFileOutput(const std::string& path) : impl(std::make_unique<Impl>())
    {
        impl->destination = path;
    }

    NewFileOutput::~NewFileOutput() = default;

    void NewFileOutput::WriteAt(uint64_t offset, const uint8_t* data, std::size_t size)
    {
        Impl& output = *impl;
        if (output.committed)
        {
            throw std::logic_error("The output file is already complete");
        }
        if (offset < output.heldStart || output.handedOver || (output.held.empty() && offset == output.heldStart &&
                                                               size >= Impl::heldBytes))
        {
            if (!output.held.empty())
            {
                output.WriteHeld();
            }
            output.Create();
            output.file->WriteAt(offset, data, size);
            output.size = std::max(output.size, offset + size);
            output.heldStart = output.size;
            return;
        }
        const auto start = static_cast<std::size_t>(offset - output.heldStart);
        if (output.held.size() < start + size)
        {
            output.held.resize(start + size);
        }
        if (size != 0)
        {
            std::memcpy(output.held.data() + start, data, size);
        }
        output.size = std::max(output.size, output.heldStart + output.held.size());
        if (output.held.size() >= Impl::heldBytes)
        {
            output.WriteHeld();
        }
    }

    std::size_t NewFileOutput::ReadAt(uint64_t offset, uint8_t* data, std::size_t size)
    {
        Impl& output = *impl;
        std::size_t done = 0;
        if (offset < output.heldStart && output.file)
        {
            const auto fromFile = static_cast<std::size_t>(std::min<uint64_t>(size, output.heldStart - offset));
            done = output.file->ReadAt(offset, data, fromFile);
            if (done < fromFile)
            {
                return done;
            }
        }
        const uint64_t position = offset + done;
        if (position >= output.heldStart && position < output.heldStart + output.held.size())
        {
            const auto start = static_cast<std::size_t>(position - output.heldStart);
            const std::size_t count = std::min(size - done, output.held.size() - start);
            std::memcpy(data + done, output.held.data() + start, count);
            done += count;
        }
        return done;
    }

    uint64_t NewFileOutput::Size()
    {
        if (impl->handedOver && !impl->committed)
        {
            impl->size = impl->file->MeasuredSize();
        }
        return impl->size;
    }

    std::string NewFileOutput::FileOnDisk()
    {
        impl->WriteHeld();
        impl->handedOver = true;
        return impl->file->Path();
    }

    void NewFileOutput::Commit()
    {
        Impl& output = *impl;
        if (output.committed)
        {
            return;
        }
        output.WriteHeld();
        std::vector<uint8_t>().swap(output.held);
        if (output.handedOver)
        {
            output.size = output.file->MeasuredSize();
        }
        output.file->FlushAndClose();
        output.file->MoveTo();
        output.committed = true;
    }

    void RemovePendingTemporaryFiles() noexcept
    {
        tableClosed.store(true);
        const pid_t self = gettid();
        for (auto& slot : pendingSlots)
        {
            int state = slot.state.load();
            // Another thread is between publishing its path and learning whether open()
            // created the file: a matter of one system call.
            while (state == Creating && slot.creator.load() != self)
            {
                state = slot.state.load();
            }
            if (state == Creating || state == Pending)
            {
                unlink(slot.path);
            }
        }
    }
}
