#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC
{
    // The codecs whose coded pictures the engine decodes.
    enum class Codec
    {
        HEVC, // an Annex B stream: parameter sets, then the coded slices
        AV1   // a low-overhead OBU stream: the sequence header, then the frame
    };

    // One coded picture (a coded image item or one tile of a grid) with the codec its item type
    // names and the picture's nominal size, as File::GetCodedData gives it:
    // - HEVC: an Annex B stream, its parameter sets first, then the coded slices;
    // - AV1: a low-overhead OBU stream, its sequence header first, then the frame.
    struct CodedStream
    {
        Codec codec = Codec::HEVC;
        ImageSize size;
        std::vector<uint8_t> bytes;

        friend bool operator==(const CodedStream&, const CodedStream&) = default;
    };

    // "HEVC" or "AV1", as messages name them.
    inline std::string CodecName(Codec codec)
    {
        return codec == Codec::AV1 ? "AV1" : "HEVC";
    }
}
