#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <vector>

namespace HEIC
{
    // Decodes a whole JPEG file held in memory into interleaved R, G, B pixels with libjpeg.
    // Used for JPEG files under a HEIC name that go out in another format, or shrunk.
    class JPEGDecoder
    {
    public:
        // Returns the header's size and width * height * 3 bytes. Greyscale images come out
        // with three equal bytes per pixel. Failures (std::runtime_error):
        // - "JPEG conversion failed: " + the library's message for data it cannot decode;
        // - "JPEG conversion failed: CMYK images cannot be converted to RGB" for CMYK and YCCK;
        // - "Image is too large (WxH)" above 2^31 pixels.
        static InterleavedPixels Decode(const std::vector<uint8_t>& jpeg);
    };
}
