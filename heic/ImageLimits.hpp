#pragma once

#include "heic/ImageTypes.hpp"
#include "isobmff/SecurityLimits.hpp"

#include <cstdint>

namespace HEIC
{
    // The most pixels one picture buffer may hold (see SecurityLimits::maximumPixelCount).
    inline constexpr uint64_t maximumPixelCount = ISOBMFF::SecurityLimits{}.maximumPixelCount;

    // width * height, or std::runtime_error "Image is too large (WIDTHxHEIGHT)" when the product
    // overflows or exceeds the limits' maximumPixelCount. Within the default limit, pixel counts
    // times 3 cannot overflow a 64-bit byte count.
    uint64_t CheckedPixelCount(const ImageSize& size, const ISOBMFF::SecurityLimits& limits = {});
}
