#pragma once

#include "isobmff/Streams.hpp"

#include <cstdint>

namespace ISOBMFF
{
    // The position a seek moves to, shared by every stream so they agree to the byte. Throws
    // "Invalid seek offset" for a negative offset from Begin, a positive one from End, or a
    // target outside [0, size].
    uint64_t ComputeSeekTarget(uint64_t position, uint64_t size, int64_t offset, SeekDirection direction);
}
