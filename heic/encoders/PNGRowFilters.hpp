#pragma once

#include <cstddef>
#include <cstdint>

namespace HEIC
{
    // Filters one row of a PNG picture for compression, as good encoders do: each of the five
    // filters (None, Sub, Up, Average, Paeth) is tried and the one whose bytes, read as signed
    // numbers, have the smallest sum of absolute values is kept, the earlier filter on a tie.
    //
    // row and previous hold rowBytes bytes each; previous is the row above (zeros above the
    // first row). pixelBytes is the distance between a byte and the same byte of the pixel to
    // its left (1 to 8). out receives the filter type byte and the filtered row, rowBytes + 1
    // bytes. scratch holds 4 * rowBytes bytes the function may use. Thread-safe.
    void FilterPNGRow(const uint8_t* row, const uint8_t* previous, std::size_t rowBytes, std::size_t pixelBytes,
                      uint8_t* out, uint8_t* scratch);
}
