#pragma once

// A detailed input file made with the test-fixture writer.

#include <cstdint>
#include <vector>

namespace Robustness
{
    // A 256 x 256 photograph-like HEIC image whose JPEG and PNG outputs are tens of kilobytes.
    std::vector<uint8_t> DetailedImageFile();
}
