#include "heic/codecs/DecodedFrame.hpp"

#include "heic/codecs/avcodec/FrameStorage.hpp"
#include "heic/runtime/PageRelease.hpp"

#include <algorithm>
#include <utility>

extern "C"
{
#include <libavutil/frame.h>
}

namespace HEIC
{
    DecodedFrameStorage::~DecodedFrameStorage()
    {
        av_frame_free(&frame);
    }

    DecodedFrame::DecodedFrame(DecodedFrameStorage* frameStorage, const DecodedPlanesView& planesView)
        : storage(frameStorage), view(planesView)
    {
    }

    void DecodedFrame::ReleaseRows(uint64_t rows, unsigned chromaRowShift)
    {
        if (storage == nullptr || storage->frame == nullptr || av_frame_is_writable(storage->frame) == 0)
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
            ReleasePages(storage->frame->data[plane], planeRows * view.strides[plane]);
        }
    }

    DecodedFrame::~DecodedFrame()
    {
        delete storage;
    }

    DecodedFrame::DecodedFrame(DecodedFrame&& other) noexcept
        : storage(std::exchange(other.storage, nullptr)), view(std::exchange(other.view, DecodedPlanesView{}))
    {
    }

    DecodedFrame& DecodedFrame::operator=(DecodedFrame&& other) noexcept
    {
        if (this != &other)
        {
            delete storage;
            storage = std::exchange(other.storage, nullptr);
            view = std::exchange(other.view, DecodedPlanesView{});
        }
        return *this;
    }
}
