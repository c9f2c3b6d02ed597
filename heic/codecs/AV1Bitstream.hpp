#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC
{
    // What a converter needs to know of an AV1 sequence header OBU before decoding: the
    // picture's sample layout and its colour description.
    struct AV1SequenceHeader
    {
        uint32_t profile = 0;
        uint32_t bitDepth = 8;
        bool monochrome = false;
        uint32_t subsamplingX = 1;
        uint32_t subsamplingY = 1;
        // color_range: true for full range.
        bool fullRange = false;
        // From the colour description, when the header has one.
        std::optional<uint32_t> colourPrimaries;
        std::optional<uint32_t> transferCharacteristics;
        std::optional<uint32_t> matrixCoefficients;
        uint64_t maxWidth = 0;
        uint64_t maxHeight = 0;
    };

    // OBU types of the low-overhead format that the engine looks for.
    inline constexpr uint8_t OBUSequenceHeader = 1;
    inline constexpr uint8_t OBUTemporalDelimiter = 2;

    // One OBU of a low-overhead stream: its type and where its payload lies.
    struct OBUSpan
    {
        uint8_t type = 0;
        std::size_t start = 0;        // the first byte of the OBU header
        std::size_t payloadStart = 0; // the first byte after the header and size field
        std::size_t payloadSize = 0;
    };

    // The OBUs of a low-overhead stream in order. An OBU without a size field runs to the end
    // of the data. Returns nothing for data that is not such a stream (a forbidden bit set, a
    // size field that is too long or points past the end); never reads past size.
    std::optional<std::vector<OBUSpan>> SplitOBUs(const uint8_t* data, std::size_t size);

    // True when the stream holds an OBU of the given type; false also for a malformed stream.
    bool ContainsOBU(const std::vector<uint8_t>& stream, uint8_t type);

    // Reads the first sequence header OBU of a low-overhead stream. Returns nothing when the
    // stream has none or it cannot be read to the end of its colour configuration; never
    // throws for malformed bytes.
    std::optional<AV1SequenceHeader> ReadAV1SequenceHeader(const std::vector<uint8_t>& stream);

    // The same for the payload of one sequence header OBU (header and size field removed).
    std::optional<AV1SequenceHeader> ParseAV1SequenceHeader(const uint8_t* payload, std::size_t size);
}
