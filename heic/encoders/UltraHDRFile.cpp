/*
 * Builds Ultra HDR files by splicing APP2 segments into JPEG bytes just after their leading
 * application segments. GainMapImageFile adds one ISO 21496-1 segment holding the whole gain map
 * metadata to the gain map image. JoinUltraHDR adds a version-only ISO segment and a Multi-Picture
 * Format index to the primary image, then appends the gain map image. The index has a fixed size,
 * so both images' final lengths and offsets are known before the index is built. Each length and
 * offset is written in 32 bits.
 */
#include "heic/encoders/UltraHDRFile.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        constexpr uint8_t app2Marker = 0xE2;
        // The name of an ISO 21496-1 segment, with its terminating zero.
        constexpr char isoName[] = "urn:iso:std:iso:ts:21496:-1";

        // Multi-Picture Format tags and the attributes of the two images.
        constexpr uint16_t mpfVersionTag = 0xB000;
        constexpr uint16_t numberOfImagesTag = 0xB001;
        constexpr uint16_t mpEntryTag = 0xB002;
        constexpr uint16_t undefinedType = 7;
        constexpr uint16_t longType = 4;
        constexpr uint32_t primaryImageAttribute = 0x030000; // baseline MP primary image, JPEG
        constexpr uint32_t gainMapAttribute = 0x000000;      // JPEG, undefined type
        // Each MP entry is attribute, length and offset (four bytes each) and two 2-byte
        // dependent-image entries, which is the 16 bytes MPFSegment writes per image.
        constexpr std::size_t mpEntrySize = 16;
        constexpr std::size_t imageCount = 2;
        // "MPF\0" before the TIFF header, whose offsets the index counts from.
        constexpr std::size_t mpfHeaderOffset = 4;
        // The TIFF header (8 bytes), the directory (count, three entries, next directory).
        constexpr std::size_t mpEntriesOffset = 8 + 2 + 3 * 12 + 4;

        // Writes the low length bytes of value, most significant first, and drops higher bytes:
        // 0x12345 with length 2 gives 0x23, 0x45.
        void AppendBigEndian(std::vector<uint8_t>& bytes, uint64_t value, int length)
        {
            for (int shift = 8 * (length - 1); shift >= 0; shift -= 8)
            {
                bytes.push_back(static_cast<uint8_t>(value >> shift));
            }
        }

        // A 12-byte TIFF directory entry; for the MP entry, whose 32 bytes do not fit in four, the
        // value field holds their offset from the TIFF header instead.
        void AppendEntry(std::vector<uint8_t>& bytes, uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
        {
            AppendBigEndian(bytes, tag, 2);
            AppendBigEndian(bytes, type, 2);
            AppendBigEndian(bytes, count, 4);
            AppendBigEndian(bytes, value, 4);
        }

        // A whole segment: marker, length and payload.
        std::vector<uint8_t> Segment(uint8_t marker, const std::vector<uint8_t>& payload)
        {
            // The length field counts itself and the payload but not the marker: a 10-byte payload
            // gives length 12 and a 14-byte segment.
            const std::size_t length = payload.size() + 2;
            std::vector<uint8_t> segment(2 + length);
            segment[0] = 0xFF;
            segment[1] = marker;
            segment[2] = static_cast<uint8_t>(length >> 8);
            segment[3] = static_cast<uint8_t>(length);
            std::copy(payload.begin(), payload.end(), segment.begin() + 4);
            return segment;
        }

        std::vector<uint8_t> ISOSegment(const std::vector<uint8_t>& metadata)
        {
            // sizeof keeps the name's terminating zero, which separates it from the metadata.
            std::vector<uint8_t> payload(isoName, isoName + sizeof(isoName));
            payload.insert(payload.end(), metadata.begin(), metadata.end());
            return Segment(app2Marker, payload);
        }

        std::vector<uint8_t> MPFSegment(uint64_t primaryLength, uint64_t gainMapOffset, uint64_t gainMapLength)
        {
            // "MPF\0", then a big-endian TIFF header ("MM", 42) whose first directory starts 8
            // bytes in, right after it; the directory count of 3 follows.
            std::vector<uint8_t> payload{'M', 'P', 'F', 0x00, 'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08};
            AppendBigEndian(payload, 3, 2);
            // The version value packs the four characters '0', '1', '0', '0' into the inline value
            // field, first character in the top byte.
            AppendEntry(payload, mpfVersionTag, undefinedType, 4, uint32_t{'0'} << 24 | '1' << 16 | '0' << 8 | '0');
            AppendEntry(payload, numberOfImagesTag, longType, 1, imageCount);
            AppendEntry(payload, mpEntryTag, undefinedType, mpEntrySize * imageCount, mpEntriesOffset);
            AppendBigEndian(payload, 0, 4); // no next directory
            const struct
            {
                uint32_t attribute;
                uint64_t length;
                uint64_t offset;
            } images[imageCount] = {{primaryImageAttribute, primaryLength, 0},
                                    {gainMapAttribute, gainMapLength, gainMapOffset}};
            for (const auto& image : images)
            {
                AppendBigEndian(payload, image.attribute, 4);
                AppendBigEndian(payload, image.length, 4);
                AppendBigEndian(payload, image.offset, 4);
                AppendBigEndian(payload, 0, 2); // no dependent images
                AppendBigEndian(payload, 0, 2);
            }
            // 12 header bytes, 42 directory bytes and 32 entry bytes make an 86-byte payload, so
            // the segment is always 90 bytes.
            return Segment(app2Marker, payload);
        }

        // Where the first segment after the leading application segments begins.
        std::size_t EndOfApplicationSegments(const std::vector<uint8_t>& jpeg)
        {
            // Scanning starts after the two-byte start-of-image marker, which the next check
            // requires.
            std::size_t position = 2;
            if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
            {
                throw std::runtime_error("JPEG file has no frame after its application segments");
            }
            // Each APPn segment (marker 0xFF 0xE0 to 0xFF 0xEF) is skipped by 2 plus its length
            // field: an APP0 of length 16 at position 2 moves the scan to 20.
            while (position + 4 <= jpeg.size() && jpeg[position] == 0xFF && (jpeg[position + 1] & 0xF0) == 0xE0)
            {
                position += 2 + (std::size_t{jpeg[position + 2]} << 8 | jpeg[position + 3]);
            }
            // A skip can run past the end; this rejects that case and also any non-marker byte
            // where the next segment should start.
            if (position + 2 > jpeg.size() || jpeg[position] != 0xFF)
            {
                throw std::runtime_error("JPEG file has no frame after its application segments");
            }
            return position;
        }
    }

    // The JPEG is taken by value, so the segment is inserted into this copy, which is then
    // returned.
    std::vector<uint8_t> GainMapImageFile(std::vector<uint8_t> gainMapJPEG, const GainMapDescription& description)
    {
        const std::size_t position = EndOfApplicationSegments(gainMapJPEG);
        const std::vector<uint8_t> segment = ISOSegment(ISOGainMapMetadata(description));
        gainMapJPEG.insert(gainMapJPEG.begin() + static_cast<std::ptrdiff_t>(position), segment.begin(), segment.end());
        return gainMapJPEG;
    }

    std::vector<uint8_t> JoinUltraHDR(std::vector<uint8_t> primary, const std::vector<uint8_t>& gainMap)
    {
        const std::size_t position = EndOfApplicationSegments(primary);
        // Only the version: a reader learns here that the file has a gain map whose metadata
        // it finds in the gain map image.
        std::vector<uint8_t> segments = ISOSegment({0x00, 0x00, 0x00, 0x00});
        // Where the MPF segment will start once the ISO segment is inserted at position.
        const std::size_t mpfStart = position + segments.size();
        // The index's size is fixed, so the primary image's final length is known before it.
        const std::size_t mpfSize = MPFSegment(0, 0, 0).size();
        // The primary image's length once both segments are in, which is also where the appended
        // gain map begins.
        const uint64_t primaryLength = primary.size() + segments.size() + mpfSize;
        // Skips the MPF segment's marker and length (4 bytes) and "MPF\0" to reach the TIFF header
        // the offsets count from.
        const uint64_t headerPosition = mpfStart + 4 + mpfHeaderOffset;
        // Example: a 1000-byte primary with position 20 gains 36 + 90 bytes, so primaryLength is
        // 1126, mpfStart 56, headerPosition 64 and the offset 1062.
        const uint64_t gainMapOffset = primaryLength - headerPosition;
        // The MP entries hold lengths and offsets in four bytes, so the whole file must fit 32
        // bits.
        if (primaryLength + gainMap.size() > std::numeric_limits<uint32_t>::max())
        {
            throw std::runtime_error("Ultra HDR file is too large");
        }
        const std::vector<uint8_t> index = MPFSegment(primaryLength, gainMapOffset, gainMap.size());
        segments.insert(segments.end(), index.begin(), index.end());
        // The segments go in before the gain map is appended; position, found in the original
        // bytes, is still correct because nothing has been inserted yet.
        primary.insert(primary.begin() + static_cast<std::ptrdiff_t>(position), segments.begin(), segments.end());
        primary.insert(primary.end(), gainMap.begin(), gainMap.end());
        return primary;
    }
}
