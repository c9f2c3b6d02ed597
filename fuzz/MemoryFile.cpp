#include "fuzz/MemoryFile.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <sys/mman.h>
#include <unistd.h>

namespace Fuzz
{
    namespace
    {
        [[noreturn]] void FailWithErrno(const char* what)
        {
            throw std::system_error(errno, std::generic_category(), what);
        }
    }

    MemoryFile::MemoryFile(const uint8_t* data, std::size_t size)
    {
        descriptor = memfd_create("fuzz-input", MFD_CLOEXEC);
        if (descriptor < 0)
        {
            FailWithErrno("memfd_create");
        }
        std::size_t written = 0;
        while (written < size)
        {
            const ssize_t result = write(descriptor, data + written, size - written);
            if (result < 0)
            {
                if (errno == EINTR)
                {
                    continue;
                }
                const int error = errno;
                close(descriptor);
                errno = error;
                FailWithErrno("write");
            }
            written += static_cast<std::size_t>(result);
        }
        path = "/proc/self/fd/" + std::to_string(descriptor);
    }

    MemoryFile::~MemoryFile()
    {
        close(descriptor);
    }
}
