#pragma once

#include "heic/ImageTypes.hpp"

struct AVFrame;

namespace HEIC
{
    // A picture decoded by CodedImageDecoder::DecodeFrame, kept in the library's own frame (a
    // reference to its buffers, given back when the object goes) instead of copied out: its
    // planes as View gives them stay valid as long as the object, after the decoder and its
    // context are long gone. Move-only; an object is used by one thread at a time.
    class DecodedFrame
    {
      public:
        // No picture: a 0x0 view.
        DecodedFrame() = default;
        ~DecodedFrame();
        DecodedFrame(DecodedFrame&& other) noexcept;
        DecodedFrame& operator=(DecodedFrame&& other) noexcept;
        DecodedFrame(const DecodedFrame&) = delete;
        DecodedFrame& operator=(const DecodedFrame&) = delete;

        // Takes over frame (which may be null) and shows view of it.
        DecodedFrame(AVFrame* frame, const DecodedPlanesView& view);

        const DecodedPlanesView& View() const { return view; }

        // Gives the memory of the picture's first rows back to the system (ReleasePages), for a
        // reader that has moved past them for good: rows luma rows and the chroma rows that
        // serve only them (chromaRowShift 1 for 4:2:0, where a chroma row serves two). They
        // read as zero afterwards. Does nothing to a frame whose buffers are shared.
        void ReleaseRows(uint64_t rows, unsigned chromaRowShift);

      private:
        AVFrame* frame = nullptr;
        DecodedPlanesView view;
    };
}
