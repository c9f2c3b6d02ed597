#include "heic/ImageLimits.hpp"

#include "heic/Errors.hpp"

#include <stdexcept>

namespace HEIC
{
    uint64_t CheckedPixelCount(const ImageSize& size, const ISOBMFF::SecurityLimits& limits)
    {
        uint64_t pixels = 0;
        if (__builtin_mul_overflow(size.width, size.height, &pixels) || pixels > limits.maximumPixelCount ||
            pixels > maximumPixelCount)
        {
            throw Errors::ImageTooLarge(size);
        }
        return pixels;
    }
}
