#pragma once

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

    // The codec of a coded picture as File::GetCodedData gives it. The two forms tell themselves
    // apart by their first byte: an Annex B stream begins with a start code, whose first byte is
    // zero, and an OBU stream begins with an OBU header, which is never zero (type 0 is
    // reserved). An empty stream counts as HEVC.
    inline Codec CodecOfStream(const std::vector<uint8_t>& stream)
    {
        return !stream.empty() && stream.front() != 0 ? Codec::AV1 : Codec::HEVC;
    }

    // "HEVC" or "AV1", as messages name them.
    inline std::string CodecName(Codec codec)
    {
        return codec == Codec::AV1 ? "AV1" : "HEVC";
    }
}
