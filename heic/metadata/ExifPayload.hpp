#pragma once

#include <cstdint>
#include <vector>

namespace HEIC
{
    // The payload of a JPEG APP1 segment for the data of a HEIC "Exif" item.
    //
    // The item starts with a 4-byte big-endian offset to the TIFF header, counted from the end of
    // that field. Phones write "Exif" and two zero bytes right after the field; those bytes are
    // then already an APP1 payload and are returned unchanged. Otherwise the TIFF data at the
    // offset is returned behind the "Exif\0\0" identifier that every reader looks for.
    //
    // An empty result (with a log line saying why) means that no Exif segment can be written:
    // the item is shorter than its offset field, the offset points at or past its end, or the
    // payload would not fit into one JPEG segment.
    std::vector<uint8_t> MakeExifSegmentPayload(const std::vector<uint8_t>& item);

    // The TIFF data of an APP1 payload (the bytes after "Exif\0\0"), as formats that keep Exif
    // in a chunk or directory of their own want it; a payload without the identifier is taken
    // as TIFF data already.
    std::vector<uint8_t> ExifTIFFData(const std::vector<uint8_t>& payload);
}
