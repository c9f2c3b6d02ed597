#pragma once

// SHA-256 fingerprints of output files, to hold conversions of real photos to fixed bytes
// without keeping anything derived from the photos but the fingerprint.

#include <cstdint>
#include <string>
#include <vector>

namespace ConverterTest
{
    // The SHA-256 digest of bytes in lower-case hexadecimal (64 characters).
    std::string SHA256Hex(const std::vector<uint8_t>& bytes);
}
