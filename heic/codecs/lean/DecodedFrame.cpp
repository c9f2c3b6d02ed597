/*
 * Frees the lean storage. It owns its buffers only when marked releasable and it is the sole
 * holder of its memory.
 */
#include "heic/codecs/DecodedFrame.hpp"

#include "heic/codecs/lean/LeanPicture.hpp"

namespace HEIC
{
    void DecodedFrameStorageDeleter::operator()(DecodedFrameStorage* storage) const noexcept
    {
        delete storage;
    }

    bool OwnsItsBuffers(const DecodedFrameStorage& storage) noexcept
    {
        return storage.releasable && storage.memory.use_count() == 1;
    }
}
