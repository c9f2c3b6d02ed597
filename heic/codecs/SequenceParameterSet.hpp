#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC
{
    // What a converter needs to know of an HEVC sequence parameter set before decoding: the
    // picture's sample layout and the colour signal description of its VUI.
    struct SequenceParameterSet
    {
        // 0 monochrome, 1 4:2:0, 2 4:2:2, 3 4:4:4.
        uint32_t chromaFormat = 1;
        uint32_t lumaBitDepth = 8;
        uint32_t chromaBitDepth = 8;
        uint64_t width = 0;
        uint64_t height = 0;

        // From the VUI's video signal type, when the stream has one.
        std::optional<bool> fullRange;
        // From the VUI's colour description, when the stream has one.
        std::optional<uint32_t> matrixCoefficients;
    };

    // Reads the first sequence parameter set (NAL unit type 33) of an Annex B stream. Returns
    // nothing when the stream has none or it cannot be read to the end of its VUI; never throws
    // for malformed bytes.
    std::optional<SequenceParameterSet> ReadSequenceParameterSet(const std::vector<uint8_t>& annexB);

    // The same for the bytes of one NAL unit (its two header bytes first, emulation prevention
    // bytes still in place).
    std::optional<SequenceParameterSet> ParseSequenceParameterSet(const uint8_t* nalUnit, std::size_t size);
}
