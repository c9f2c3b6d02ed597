#pragma once

// The input of the metadata target: one selector byte, then the bytes the operation takes.
// The selector's value modulo metadataOperationCount picks the operation; the rest of it
// (value / metadataOperationCount) is the operation's variant, whose bits each operation reads
// as MetadataFuzzer.cpp says.

#include <cstdint>

namespace Fuzz
{
    enum class MetadataOperation : uint8_t
    {
        // An "Exif" item, as the engine takes it into an output: its APP1 payload, the
        // orientation tag, location removal and orientation reset (variant bits 0 and 1), and
        // the capture time.
        ExifItem,
        // A whole JPEG file's capture time (a JPEG file under a HEIC name).
        JPEGCaptureTime,
        // An XMP packet: location removal and orientation reset (bits 0 and 1), then split for
        // segments of a size that bits 2 and 3 pick.
        XMPPacket,
        // An ICC profile: the transform to sRGB, and a row of pixels through it.
        ICCProfile,
        // An "nclx" description (primaries and transfer, 16 bits each, big-endian): the profile
        // made for it, and the transform to sRGB from that profile.
        ColourDescription,
        // The bytes as the metadata of an output file of the format that bits 0 and 1 pick
        // (JPEG, PNG, WebP, TIFF), as bits 2 and 3 say: an "Exif" item, an ICC profile or an
        // XMP packet (the last also for 3).
        IntoOutput,
    };

    constexpr uint8_t metadataOperationCount = 6;

    constexpr uint8_t MetadataSelector(MetadataOperation operation, uint8_t variant = 0)
    {
        return static_cast<uint8_t>(static_cast<uint8_t>(operation) + variant * metadataOperationCount);
    }
}
