#include "fuzz/MemoryFile.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include <dirent.h>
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

    ScratchFolder::ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/heic-fuzz-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
        {
            FailWithErrno("mkdtemp");
        }
        path = name.data();
    }

    ScratchFolder::~ScratchFolder()
    {
        Empty();
        rmdir(path.c_str());
    }

    void ScratchFolder::Empty() const
    {
        DIR* folder = opendir(path.c_str());
        if (folder == nullptr)
        {
            return;
        }
        std::vector<std::string> names;
        while (const dirent* entry = readdir(folder))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
            {
                names.push_back(name);
            }
        }
        closedir(folder);
        for (const std::string& name : names)
        {
            unlink((path + "/" + name).c_str());
        }
    }
}
