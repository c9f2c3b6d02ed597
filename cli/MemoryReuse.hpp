#pragma once

namespace HEICConv
{
    // Lets the C library keep the memory of freed buffers for the next ones instead of giving
    // it back to the system at once. A conversion allocates and frees picture-sized buffers
    // over and over (a decoder's frames and tables for each tile, bands of the picture),
    // and memory handed back and asked for again costs a page fault for every 4 KiB touched,
    // which on a 12-megapixel photo comes to about a tenth of the work. Only buffers of a few
    // megabytes are kept, which adds a few megabytes to the peak.
    void KeepFreedMemoryForReuse();
}
