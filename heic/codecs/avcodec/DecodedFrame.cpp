/*
 * Releases libavcodec's hold on a decoded picture by freeing the frame the storage keeps. The
 * storage counts as owning its buffers only while that frame exists and is writable.
 */
#include "heic/codecs/DecodedFrame.hpp"

#include "heic/codecs/avcodec/FrameStorage.hpp"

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

    void DecodedFrameStorageDeleter::operator()(DecodedFrameStorage* storage) const noexcept
    {
        delete storage;
    }

    bool OwnsItsBuffers(const DecodedFrameStorage& storage) noexcept
    {
        return storage.frame != nullptr && av_frame_is_writable(storage.frame) != 0;
    }
}
