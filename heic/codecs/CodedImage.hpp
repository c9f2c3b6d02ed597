#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace HEIC
{
    // The codecs whose coded pictures the engine decodes.
    enum class Codec
    {
        HEVC, // an Annex B stream: parameter sets, then the coded slices
        AV1   // a low-overhead OBU stream: the sequence header, then the frame
    };

    // The part of a layered AV1 picture that is decoded ("a1op", "lsel"): the operating point
    // the decoder works to, and the spatial layer shown; without one, the highest layer the
    // operating point decodes. The default is the whole stream as a single-layer picture.
    struct LayerSelection
    {
        uint8_t operatingPoint = 0;
        std::optional<uint16_t> layer;

        bool IsDefault() const { return operatingPoint == 0 && !layer; }

        friend bool operator==(const LayerSelection&, const LayerSelection&) = default;
    };

    // One coded picture (a coded image item or one tile of a grid) with the codec its item type
    // names and the picture's nominal size, as File::GetCodedData gives it:
    // - HEVC: an Annex B stream, its parameter sets first, then the coded slices;
    // - AV1: a low-overhead OBU stream, its sequence header first, then the frame.
    struct CodedStream
    {
        CodedStream() = default;
        CodedStream(Codec codec, ImageSize size, std::vector<uint8_t> bytes, LayerSelection layers = {})
            : codec(codec), size(size), bytes(std::move(bytes)), layers(layers)
        {
        }

        Codec codec = Codec::HEVC;
        ImageSize size;
        std::vector<uint8_t> bytes;
        LayerSelection layers;
        // Decoded without the in-loop filters (HEVC's deblocking and sample adaptive offset), a
        // fraction of the work, for a picture that is only seen shrunk several times, where the
        // block edges they smooth are averaged away. AV1 pictures are decoded in full either way.
        bool skipInLoopFilters = false;

        friend bool operator==(const CodedStream&, const CodedStream&) = default;
    };

    // "HEVC" or "AV1", as messages name them.
    inline std::string CodecName(Codec codec)
    {
        return codec == Codec::AV1 ? "AV1" : "HEVC";
    }
}
