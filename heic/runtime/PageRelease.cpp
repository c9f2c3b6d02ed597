#include "heic/runtime/PageRelease.hpp"

#include <sys/mman.h>
#include <unistd.h>

namespace HEIC
{
    void ReleasePages(uint8_t* begin, std::size_t bytes) noexcept
    {
        const long pageSize = sysconf(_SC_PAGESIZE);
        if (begin == nullptr || pageSize <= 0)
        {
            return;
        }
        const auto page = static_cast<uintptr_t>(pageSize);
        const auto start = reinterpret_cast<uintptr_t>(begin);
        const uintptr_t first = (start + page - 1) / page * page;
        const uintptr_t end = (start + bytes) / page * page;
        if (end <= first)
        {
            return;
        }
        // Whole pages strictly inside the range: an allocator's own bookkeeping next to the
        // buffer is never touched.
        madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
}
