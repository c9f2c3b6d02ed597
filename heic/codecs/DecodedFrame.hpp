#pragma once

#include "heic/ImageTypes.hpp"

#include <memory>

namespace HEIC
{
    // The decoding backend's own hold on a decoded picture's buffers (libavcodec's frame, or the
    // lean backend's picture memory); each backend defines it, and DecodedFrame's members, in
    // its own folder of codecs/.
    struct DecodedFrameStorage;

    // Gives a backend's storage back; defined beside the storage, in the backend's folder.
    struct DecodedFrameStorageDeleter
    {
        void operator()(DecodedFrameStorage* storage) const noexcept;
    };

    // Whether the picture's buffers are storage's alone (no other reference shares them), so
    // that the pages of rows read for good may be given back; defined by each backend.
    bool OwnsItsBuffers(const DecodedFrameStorage& storage) noexcept;

    // A picture decoded by CodedImageDecoder::DecodeFrame, kept in the library's own buffers (a
    // reference to them, given back when the object goes) instead of copied out: its planes as
    // View gives them stay valid as long as the object, after the decoder and its context are
    // long gone. Move-only; an object is used by one thread at a time.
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

        // Takes over storage (which may be null) and shows view of it.
        DecodedFrame(DecodedFrameStorage* storage, const DecodedPlanesView& view);

        const DecodedPlanesView& View() const { return view; }

        // Gives the memory of the picture's first rows back to the system (ReleasePages), for a
        // reader that has moved past them for good: rows luma rows and the chroma rows that
        // serve only them (chromaRowShift 1 for 4:2:0, where a chroma row serves two). They
        // read as zero afterwards. Does nothing to a frame whose buffers are shared.
        void ReleaseRows(uint64_t rows, unsigned chromaRowShift);

      private:
        std::unique_ptr<DecodedFrameStorage, DecodedFrameStorageDeleter> storage;
        DecodedPlanesView view;
    };
}
