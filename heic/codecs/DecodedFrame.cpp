#include "heic/codecs/DecodedFrame.hpp"

#include <utility>

extern "C"
{
#include <libavutil/frame.h>
}

namespace HEIC
{
    DecodedFrame::DecodedFrame(AVFrame* decodedFrame, const DecodedPlanesView& planesView)
        : frame(decodedFrame), view(planesView)
    {
    }

    DecodedFrame::~DecodedFrame()
    {
        av_frame_free(&frame);
    }

    DecodedFrame::DecodedFrame(DecodedFrame&& other) noexcept
        : frame(std::exchange(other.frame, nullptr)), view(std::exchange(other.view, DecodedPlanesView{}))
    {
    }

    DecodedFrame& DecodedFrame::operator=(DecodedFrame&& other) noexcept
    {
        if (this != &other)
        {
            av_frame_free(&frame);
            frame = std::exchange(other.frame, nullptr);
            view = std::exchange(other.view, DecodedPlanesView{});
        }
        return *this;
    }
}
