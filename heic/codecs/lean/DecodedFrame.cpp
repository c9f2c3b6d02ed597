#include "heic/codecs/DecodedFrame.hpp"

#include "heic/codecs/lean/LeanPicture.hpp"
#include "heic/runtime/PageRelease.hpp"

#include <algorithm>
#include <utility>

namespace HEIC
{
    DecodedFrame::DecodedFrame(DecodedFrameStorage* frameStorage, const DecodedPlanesView& planesView)
        : storage(frameStorage), view(planesView)
    {
    }

    void DecodedFrame::ReleaseRows(uint64_t rows, unsigned chromaRowShift)
    {
        if (storage == nullptr || !storage->releasable || storage->memory.use_count() != 1)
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
            ReleasePages(const_cast<uint8_t*>(storage->planes[plane]), planeRows * view.strides[plane]);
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
