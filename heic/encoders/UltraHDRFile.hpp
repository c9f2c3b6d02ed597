#pragma once

#include "heic/metadata/GainMapDescription.hpp"

#include <cstdint>
#include <vector>

namespace HEIC
{
    // The parts of an Ultra HDR file beyond what the JPEG encoder writes. Segments are placed
    // after the application segments the encoder writes at the start of a file and before its
    // frame, so that the pictures decode exactly as the encoder made them.

    // A gain map image of the JPEG encoder (with its hdrgm XMP packet) given the ISO 21496-1
    // form of description too: an APP2 segment "urn:iso:std:iso:ts:21496:-1" holding the
    // whole metadata.
    std::vector<uint8_t> GainMapImageFile(std::vector<uint8_t> gainMapJPEG, const GainMapDescription& description);

    // The whole file: the primary image (whose XMP packet already names the gain map's
    // length) given an APP2 ISO 21496-1 segment of the version alone and an APP2
    // Multi-Picture Format index (CIPA DC-007: the primary image, of type baseline MP primary
    // image, then the gain map, of undefined type, as Ultra HDR files list them, with offsets
    // counted from the index's TIFF header), then the gain map image.
    //
    // Throws std::runtime_error "JPEG file has no frame after its application segments" when
    // primary is not a JPEG file of the encoder's shape, and "Ultra HDR file is too large"
    // for a file whose offsets do not fit 32 bits.
    std::vector<uint8_t> JoinUltraHDR(std::vector<uint8_t> primary, const std::vector<uint8_t>& gainMap);
}
