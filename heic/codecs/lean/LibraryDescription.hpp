#pragma once

#include <string>

namespace HEIC
{
    // "description (code)" for a failure code in libavcodec's numbering (a negated errno value,
    // or its end-of-stream code), worded as libavcodec words it, so that the lean backend's
    // failures read as the full engine's do.
    std::string LibraryDescription(int code);

    // libavcodec's end-of-stream code: the end of the stream came without a picture.
    inline constexpr int EndOfStreamCode = -541478725;

    // libavcodec's code for data it found invalid.
    inline constexpr int InvalidDataCode = -1094995529;
}
