#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Fuzz
{
    // A file that lives only in memory (memfd_create), reachable by path through
    // /proc/self/fd, so code that opens paths can read fuzz input without touching the disk.
    // The descriptor is closed, and the memory released, with the object.
    class MemoryFile
    {
    public:
        // Throws std::system_error when the file cannot be created or filled.
        MemoryFile(const uint8_t* data, std::size_t size);
        ~MemoryFile();

        MemoryFile(const MemoryFile&) = delete;
        MemoryFile& operator=(const MemoryFile&) = delete;

        // "/proc/self/fd/N": opening it opens the same file, positioned at its start.
        const std::string& GetPath() const { return path; }

    private:
        int descriptor = -1;
        std::string path;
    };
}
