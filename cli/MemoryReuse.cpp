#include "cli/MemoryReuse.hpp"

#include <malloc.h>

namespace HEICConv
{
    namespace
    {
        // Buffers up to this size, the most the C library allows, come from the heap instead of
        // mappings of their own that are unmapped on release. Everything a photo's tiles and
        // bands need lies far below it; only whole bitmaps of large pictures keep mappings.
        constexpr int largestReusedBuffer = 32 * 1024 * 1024;
        // Free memory at the top of a heap is returned beyond this much.
        constexpr int keptFreeMemory = 256 * 1024 * 1024;
    }

    void KeepFreedMemoryForReuse()
    {
        mallopt(M_MMAP_THRESHOLD, largestReusedBuffer);
        mallopt(M_TRIM_THRESHOLD, keptFreeMemory);
    }
}
