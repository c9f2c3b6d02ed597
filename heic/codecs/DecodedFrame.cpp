#include "heic/codecs/DecodedFrame.hpp"

#include "heic/runtime/PageRelease.hpp"

#include <algorithm>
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

    void DecodedFrame::ReleaseRows(uint64_t rows, unsigned chromaRowShift)
    {
        if (frame == nullptr || av_frame_is_writable(frame) == 0)
        {
            return;
        }
        rows = std::min(rows, view.size.height);
        for (int plane = 0; plane < 3; ++plane)
        {
            if (view.planes[plane] == nullptr)
            {
                continue;
            }
            const uint64_t planeRows = plane == 0 ? rows : rows >> chromaRowShift;
            ReleasePages(frame->data[plane], planeRows * view.strides[plane]);
        }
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
