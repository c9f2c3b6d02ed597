#pragma once

#include <cstdint>
#include <vector>

namespace HEIC
{
    // Reserves room in out for bytes more than it holds, for an encoder whose output grows a
    // piece at a time to about a size known beforehand (an upper bound). A large reservation
    // costs address space only: its pages take memory once they are written, so the output
    // grows without being moved, and without the old and the new buffer held at once as
    // growing by doubling does. A reservation the system refuses is left out (the output then
    // grows as usual). Never throws.
    void ReserveOutput(std::vector<uint8_t>& out, uint64_t bytes) noexcept;
}
