#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

namespace HEIC
{
    // Changes to Exif data on its way into an output file.
    struct ExifChanges
    {
        // Drops the GPS directory: coordinates, altitude, direction, the place's name, the
        // satellite time. Every other tag stays.
        bool removeLocation = false;
        // Sets an orientation tag that is present to 1 (upright), for pixels already turned.
        bool resetOrientation = false;
    };

    // Exif data, as the payload of a JPEG APP1 segment ("Exif\0\0" and the TIFF data), read
    // with exiv2 and changed as asked. Without changes the payload comes back byte for byte;
    // with changes exiv2 writes it again, in place where it can. A payload that exiv2 cannot
    // read, or cannot write back, gives an empty result and a log line saying why: damaged
    // Exif data is left out of an output, never a reason to fail it.
    std::vector<uint8_t> ChangeExifPayload(const std::vector<uint8_t>& payload, const ExifChanges& changes);

    // The value of the orientation tag (1 to 8 in well-formed data) of such a payload; nothing
    // when the payload has none or cannot be read.
    std::optional<uint16_t> ExifOrientation(const std::vector<uint8_t>& payload);

    // The time the photo was taken, from DateTimeOriginal ("YYYY:MM:DD HH:MM:SS") of such a
    // payload, as seconds since the epoch: in the zone OffsetTimeOriginal ("+HH:MM") names
    // ("Z" for UTC) when it is there, in the local time zone otherwise. Nothing when the payload cannot be
    // read or has no valid DateTimeOriginal.
    std::optional<std::time_t> ExifCaptureTime(const std::vector<uint8_t>& payload);

    // The same for the Exif data of a whole JPEG file.
    std::optional<std::time_t> JPEGCaptureTime(const std::vector<uint8_t>& jpeg);
}
