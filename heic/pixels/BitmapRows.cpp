/*
 * Checks that a packed three-byte-per-pixel buffer is exactly width * 3 * height bytes, then hands
 * out row y as a pointer y rows in.
 */
#include "heic/pixels/BitmapRows.hpp"

#include "heic/Errors.hpp"

#include <stdexcept>

namespace HEIC
{
    BitmapRowSource RowsOfBitmap(const std::vector<uint8_t>& pixels, ImageSize size)
    {
        uint64_t expectedBytes = 0;
        // Overflowing products also throw, rather than wrapping to a matching size.
        if (__builtin_mul_overflow(size.width, uint64_t{3}, &expectedBytes) ||
            __builtin_mul_overflow(expectedBytes, size.height, &expectedBytes) || pixels.size() != expectedBytes)
        {
            throw Error(Errors::InvalidDimensions);
        }
        const uint8_t* data = pixels.data();
        const uint64_t rowBytes = size.width * 3;
        // The lambda holds a raw pointer, so it is valid only while pixels lives.
        return [data, rowBytes](uint64_t row) { return data + row * rowBytes; };
    }
}
