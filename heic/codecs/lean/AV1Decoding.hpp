#pragma once

#include "heic/codecs/CodedImage.hpp"
#include "heic/codecs/lean/LeanPicture.hpp"

namespace HEIC
{
    // Decodes an AV1 stream (low-overhead OBUs) with libdav1d, set up as libavcodec sets it up
    // (film grain applied, the stream's LayerSelection, threads kept to one picture), into the
    // picture the selection names: by default the first picture given out; with a layer
    // chosen, the picture that many after the first, every layer being given out. The decoder
    // is gone when this returns; the picture's reference stays with the result.
    //
    // Throws std::runtime_error: "Coded image data is damaged" where libdav1d finds the data
    // invalid; "Error receiving an AV frame: End of file (-541478725)" when no picture (or no
    // picture of the chosen layer) comes of the stream; "Error receiving an AV frame: " and the
    // C library's text for libdav1d's other failures (out of memory, an unsupported stream),
    // as libavcodec reports them; "Cannot open the AV1 codec: ..." when libdav1d cannot start.
    LeanPicture DecodeAV1(const CodedStream& input, unsigned threads);
}
