#pragma once

#include "heic/codecs/CodedImage.hpp"
#include "heic/codecs/lean/LeanPicture.hpp"

namespace HEIC
{
    // Decodes a HEVC stream (Annex B) with libde265 into the first picture it makes, with threads
    // worker threads (1: on the calling thread alone), without deblocking and sample adaptive
    // offset where the stream asks for it. The decoder is gone when this returns; the picture's
    // memory stays with the result (the memory it was decoded into, or, for a picture that
    // sample adaptive offset wrote into a buffer of the library's own, a copy of it).
    //
    // Throws std::runtime_error: "Coded image data is damaged" for damaged data (the stream's
    // structure, a decoder warning or error that says so, an MD5 picture hash that differs
    // (checked only with the in-loop filters, whose result it describes), a
    // picture the decoder did not write whole); "Error sending an AV packet: Invalid argument
    // (-22)" for a stream too large to hand over; "Error receiving an AV frame: End of file
    // (-541478725)" when no picture comes of the stream; "Error receiving an AV frame: " and
    // libde265's own text for any other failure of the library (out of memory, a feature it
    // lacks), which libavcodec words differently.
    LeanPicture DecodeHEVC(const CodedStream& input, unsigned threads);
}
