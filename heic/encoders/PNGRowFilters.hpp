#pragma once

#include <cstddef>
#include <cstdint>

namespace HEIC
{
    // How a filtered row's cost is judged when the filter is chosen.
    enum class PNGFilterCost
    {
        // The sum of its bytes' absolute values, read as signed numbers: quick, and good for
        // 8-bit samples.
        AbsoluteSum,
        // The bits its bytes would take, each coded by how often its value occurs in the row (the
        // row's zeroth-order entropy). For 16-bit samples: their low bytes are noise under every
        // filter and swamp a sum of absolute values, whereas how often the values recur follows
        // the deflated size; a 16-bit camera picture deflates about a fifth smaller.
        Entropy,
    };

    // Filters one row of a PNG picture for compression, as good encoders do: each of the five
    // filters (None, Sub, Up, Average, Paeth) is tried and the one whose bytes cost least, as
    // cost judges, is kept, the earlier filter on a tie.
    //
    // row and previous hold rowBytes bytes each; previous is the row above (zeros above the
    // first row). pixelBytes is the distance between a byte and the same byte of the pixel to
    // its left (1 to 8). out receives the filter type byte and the filtered row, rowBytes + 1
    // bytes. scratch holds 4 * rowBytes bytes the function may use. Thread-safe.
    void FilterPNGRow(const uint8_t* row, const uint8_t* previous, std::size_t rowBytes, std::size_t pixelBytes,
                      PNGFilterCost cost, uint8_t* out, uint8_t* scratch);
}
