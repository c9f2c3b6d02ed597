#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>

namespace HEIC
{
    // The most pixels one picture buffer may hold. Sizes come from the files being converted,
    // so they are checked before anything is allocated or any byte count is computed from them.
    inline constexpr uint64_t maximumPixelCount = uint64_t{1} << 31;

    // width * height, or std::runtime_error "Image is too large (WIDTHxHEIGHT)" when the product
    // overflows or exceeds maximumPixelCount. Within the limit, pixel counts times 3 cannot
    // overflow a 64-bit byte count.
    uint64_t CheckedPixelCount(const ImageSize& size);
}
