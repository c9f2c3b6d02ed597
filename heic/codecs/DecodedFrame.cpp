/*
 * Holds a backend's storage together with the view of its planes, moves the two as one pair, and
 * lets a reader give back the memory of rows it has finished with.
 */
#include "heic/codecs/DecodedFrame.hpp"

#include "heic/runtime/PageRelease.hpp"

#include <algorithm>
#include <utility>

namespace HEIC
{
    // What every backend's frame does alike; its storage is the backend's.

    DecodedFrame::DecodedFrame(DecodedFrameStorage* frameStorage, const DecodedPlanesView& planesView)
        : storage(frameStorage), view(planesView)
    {
    }

    DecodedFrame::~DecodedFrame() = default;

    // The moved-from frame's view becomes the empty 0x0 one, so it never shows planes whose
    // storage it no longer holds.
    DecodedFrame::DecodedFrame(DecodedFrame&& other) noexcept
        : storage(std::move(other.storage)), view(std::exchange(other.view, DecodedPlanesView{}))
    {
    }

    DecodedFrame& DecodedFrame::operator=(DecodedFrame&& other) noexcept
    {
        if (this != &other)
        {
            storage = std::move(other.storage);
            view = std::exchange(other.view, DecodedPlanesView{});
        }
        return *this;
    }

    // Rows past the height are clamped and a plane with no pointer is skipped; with rows 5 and
    // chromaRowShift 1, chroma rows 0 and 1 go and row 2 stays, as luma row 5 still needs it.
    void DecodedFrame::ReleaseRows(uint64_t rows, unsigned chromaRowShift)
    {
        if (storage == nullptr || !OwnsItsBuffers(*storage))
        {
            return;
        }
        // The view shows the storage's own buffers, which its planes point into.
        rows = std::min(rows, view.size.height);
        for (int plane = 0; plane < 3; ++plane)
        {
            if (view.planes[plane] == nullptr)
            {
                continue;
            }
            const uint64_t planeRows = plane == 0 ? rows : rows >> chromaRowShift;
            ReleasePages(const_cast<uint8_t*>(view.planes[plane]), planeRows * view.strides[plane]);
        }
    }
}
