#include "heic/output/OutputFile.hpp"

#include "heic/Errors.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace HEIC
{
    namespace
    {
        // The temporary files of writes in progress, kept where a signal handler can reach them
        // without taking a lock or allocating: a fixed table of path slots whose state is a
        // lock-free atomic. A slot's path is only read while its state says Pending.
        enum SlotState : int
        {
            Free = 0,
            Claimed = 1,
            Pending = 2
        };

        struct PendingSlot
        {
            std::atomic<int> state{Free};
            char path[PATH_MAX] = {};
        };

        static_assert(std::atomic<int>::is_always_lock_free);

        constexpr std::size_t pendingSlotCount = 128;
        PendingSlot pendingSlots[pendingSlotCount];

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
        PendingSlot& ClaimSlot()
        {
            for (;;)
            {
                for (auto& slot : pendingSlots)
                {
                    int expected = Free;
                    if (slot.state.compare_exchange_strong(expected, Claimed, std::memory_order_acquire))
                    {
                        return slot;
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
                const std::string folder = FolderOf(destination);
                for (int attempt = 0; attempt < 100; ++attempt)
                {
                    path = folder + "/.brivant-" + std::to_string(getpid()) + "-" +
                           std::to_string(temporaryNameCounter.fetch_add(1)) + ".tmp";
                    if (path.size() >= sizeof(slot.path))
                    {
                        errno = ENAMETOOLONG;
                        break;
                    }
                    // Published before the file exists so that no moment passes in which the
                    // file is there and a signal handler does not know it.
                    slot.state.store(Claimed, std::memory_order_relaxed);
                    std::memcpy(slot.path, path.c_str(), path.size() + 1);
                    slot.state.store(Pending, std::memory_order_release);

                    descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                    if (descriptor >= 0)
                    {
                        return;
                    }
                    if (errno != EEXIST)
                    {
                        break;
                    }
                }
                const int openError = errno;
                slot.state.store(Free, std::memory_order_release);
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
                slot.state.store(Free, std::memory_order_release);
            }

            TemporaryFile(const TemporaryFile&) = delete;
            TemporaryFile& operator=(const TemporaryFile&) = delete;

            // Writes every byte, flushes them to the disk and closes the file. A write beyond the
            // file-size limit fails here with EFBIG only when SIGXFSZ is ignored (heicconv does);
            // otherwise that signal ends the process.
            void WriteAll(const std::vector<uint8_t>& data)
            {
                const uint8_t* next = data.data();
                std::size_t remaining = data.size();
                while (remaining > 0)
                {
                    const ssize_t written = write(descriptor, next, remaining);
                    if (written < 0)
                    {
                        if (errno == EINTR)
                        {
                            continue;
                        }
                        FailWrite(destination);
                    }
                    next += written;
                    remaining -= static_cast<std::size_t>(written);
                }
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
            PendingSlot& slot;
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

    void RemovePendingTemporaryFiles() noexcept
    {
        for (auto& slot : pendingSlots)
        {
            if (slot.state.load(std::memory_order_acquire) == Pending)
            {
                unlink(slot.path);
            }
        }
    }
}
