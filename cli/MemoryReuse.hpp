#pragma once

namespace HEICConv
{
    // Lets the C library keep the memory of freed buffers for the next ones instead of giving
    // it back to the system at once. A conversion allocates and frees picture-sized buffers
    // over and over (a decoder's frames for each tile, bands of the picture, encoded files),
    // and memory handed back and asked for again costs a page fault for every 4 KiB touched,
    // which on a 12-megapixel photo comes to about a tenth of the work. The peak stays what
    // the conversions need at once; it is only kept until the process ends.
    void KeepFreedMemoryForReuse();
}
