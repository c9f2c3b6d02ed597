/*
 * Turns a HEIC Exif item into a JPEG APP1 payload, and strips the identifier from such a payload
 * for formats that want bare TIFF data. MakeExifSegmentPayload keeps the bytes after the offset
 * field when they already start with the identifier. Otherwise it builds the identifier followed
 * by the TIFF data at the offset. Both paths then face the segment size limit.
 */
#include "heic/metadata/ExifPayload.hpp"

#include "heic/runtime/Task.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace HEIC
{
    namespace
    {
        constexpr std::array<uint8_t, 6> exifIdentifier = {'E', 'x', 'i', 'f', 0, 0};

        constexpr std::size_t offsetFieldSize = 4;

        // A JPEG marker segment holds at most 65535 bytes, two of which are its length field.
        constexpr std::size_t maximumSegmentPayload = 65533;

        uint64_t ReadBigEndian32(const uint8_t* bytes)
        {
            return (uint64_t{bytes[0]} << 24) | (uint64_t{bytes[1]} << 16) | (uint64_t{bytes[2]} << 8) |
                   uint64_t{bytes[3]};
        }

        bool StartsWithIdentifier(std::vector<uint8_t>::const_iterator begin,
                                  std::vector<uint8_t>::const_iterator end)
        {
            return static_cast<std::size_t>(end - begin) >= exifIdentifier.size() &&
                   std::equal(exifIdentifier.begin(), exifIdentifier.end(), begin);
        }
    }

    std::vector<uint8_t> MakeExifSegmentPayload(const std::vector<uint8_t>& item)
    {
        if (item.size() < offsetFieldSize)
        {
            Task::Log("Exif data dropped: the item has only " + std::to_string(item.size()) + " bytes");
            return {};
        }

        const auto afterField = item.begin() + offsetFieldSize;
        std::vector<uint8_t> payload;
        // When the identifier follows the field, the offset value is not read at all.
        if (StartsWithIdentifier(afterField, item.end()))
        {
            payload.assign(afterField, item.end());
        }
        else
        {
            // For example, a 20-byte item with offset 6 has 16 bytes after the field, and the
            // payload is the identifier plus the last 10 bytes, 16 in all; an offset of 16 or more
            // is refused.
            const uint64_t offset = ReadBigEndian32(item.data());
            const uint64_t available = item.size() - offsetFieldSize;
            if (offset >= available)
            {
                Task::Log("Exif data dropped: its TIFF header offset " + std::to_string(offset) +
                          " is past the end of the " + std::to_string(item.size()) + " byte item");
                return {};
            }
            payload.reserve(exifIdentifier.size() + available - offset);
            payload.assign(exifIdentifier.begin(), exifIdentifier.end());
            payload.insert(payload.end(), afterField + static_cast<std::ptrdiff_t>(offset), item.end());
        }

        // The check comes after the identifier is added, because the identifier is part of the
        // segment.
        if (payload.size() > maximumSegmentPayload)
        {
            Task::Log("Exif data dropped: " + std::to_string(payload.size()) +
                      " bytes do not fit into a JPEG segment");
            return {};
        }
        return payload;
    }

    std::vector<uint8_t> ExifTIFFData(const std::vector<uint8_t>& payload)
    {
        if (StartsWithIdentifier(payload.begin(), payload.end()))
        {
            return {payload.begin() + static_cast<std::ptrdiff_t>(exifIdentifier.size()), payload.end()};
        }
        // A payload without the identifier is returned whole, even when it is shorter than six
        // bytes.
        return payload;
    }
}
