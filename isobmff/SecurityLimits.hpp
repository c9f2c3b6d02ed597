#pragma once

#include <cstddef>
#include <cstdint>

namespace ISOBMFF
{
    // The bounds that keep a damaged or hostile file from exhausting the stack, the memory or
    // the time of whatever reads it, in one place. The defaults are far beyond what any real
    // photo needs; the parser and the file model are handed one structure and take every bound
    // from it.
    struct SecurityLimits
    {
        // The deepest nesting of boxes a parse accepts. Real files nest fewer than a dozen
        // levels; the bound keeps a file made of nothing but nested box headers from exhausting
        // the stack, since every level is one reader call deeper.
        std::size_t maximumNestingDepth = 64;

        // Extents that take no bytes of their own (an "iloc" entry whose offset and length
        // fields have width 0) an item location box may list per byte of its payload. Extents
        // with fields are bounded by the bytes they are read from.
        uint64_t fieldlessExtentsPerByte = 1;

        // The most pixels one picture may have. Sizes come from the files being converted, so
        // they are checked before anything is allocated or a byte count computed from them.
        // Within the default, a pixel count times 8 cannot overflow a 64-bit byte count; bitmaps
        // never hold more than the default, so the bound may be lowered but not raised.
        uint64_t maximumPixelCount = uint64_t{1} << 31;

        // The coded data one image's streams may take: this many bytes per pixel of its size
        // (as much as its bitmap needs; real photos use a small fraction), plus the room below
        // for the parameter sets and headers of pictures too small to count. A grid may name
        // one tile many times, and each naming copies the tile's data, so without a bound a
        // small file could demand gigabytes of copies.
        uint64_t codedBytesPerPixel = 3;
        uint64_t codedHeaderRoom = uint64_t{64} << 20;
    };
}
