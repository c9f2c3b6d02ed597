#include "cli/MemoryReuse.hpp"

#include <malloc.h>

namespace HEICConv
{
    namespace
    {
        // Buffers up to this size come from the heap instead of mappings of their own that are
        // unmapped on release: a decoder's frames and tables for a tile, and the bands of a
        // 4032-pixel-wide photo kept in planes (3 MiB each). Larger ones, whole bitmaps and
        // encoded files that grow by doubling, keep their mappings, so that what they leave
        // behind goes back to the system at once; reusing them gained nothing and raised the
        // peak by up to 20 MB.
        constexpr int largestReusedBuffer = 4 * 1024 * 1024;
        // Free memory at the top of a heap is returned beyond this much.
        constexpr int keptFreeMemory = 64 * 1024 * 1024;
    }

    void KeepFreedMemoryForReuse()
    {
        mallopt(M_MMAP_THRESHOLD, largestReusedBuffer);
        mallopt(M_TRIM_THRESHOLD, keptFreeMemory);
    }
}
