#pragma once

#include "heic/codecs/DecodedFrame.hpp"

struct AVFrame;

namespace HEIC
{
    // libavcodec's hold on a decoded picture: the frame (a reference to its buffers), freed
    // with the object.
    struct DecodedFrameStorage
    {
        explicit DecodedFrameStorage(AVFrame* decoded) : frame(decoded) {}
        ~DecodedFrameStorage();
        DecodedFrameStorage(const DecodedFrameStorage&) = delete;
        DecodedFrameStorage& operator=(const DecodedFrameStorage&) = delete;

        AVFrame* frame;
    };
}
