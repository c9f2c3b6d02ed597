#pragma once

#include <cstdint>

namespace ISOBMFF
{
    // The one checked conversion between signed and unsigned 64-bit positions and offsets:
    // a value with its top bit set (negative, or above INT64_MAX) throws "Bad numeric cast".
    uint64_t ToUnsigned(int64_t value);
    int64_t ToSigned(uint64_t value);
}
