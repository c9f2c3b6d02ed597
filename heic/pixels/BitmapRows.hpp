#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace HEIC
{
    // Row y of a picture, as the encoders take their input.
    using BitmapRowSource = std::function<const uint8_t*(uint64_t row)>;

    // The rows of the three-byte-per-pixel bitmap in pixels, which must outlive the source.
    // Throws "Invalid image dimensions or data size" when pixels is not width * 3 * height bytes.
    BitmapRowSource RowsOfBitmap(const std::vector<uint8_t>& pixels, ImageSize size);
}
