#include "isobmff/Streams.hpp"

#include "isobmff/Errors.hpp"
#include "isobmff/SeekTarget.hpp"

#include <cstring>
#include <stdexcept>

namespace ISOBMFF
{
    // A window [begin, begin + size) of a buffer that slices share; every position the
    // stream shows is relative to begin.
    struct BinaryDataStream::Impl
    {
        std::shared_ptr<const std::vector<uint8_t>> buffer;
        uint64_t begin = 0;
        uint64_t size = 0;
        uint64_t position = 0;
    };

    BinaryDataStream::BinaryDataStream(std::vector<uint8_t> data) : impl(std::make_unique<Impl>())
    {
        impl->size = data.size();
        impl->buffer = std::make_shared<const std::vector<uint8_t>>(std::move(data));
    }

    BinaryDataStream::BinaryDataStream(std::unique_ptr<Impl> window) : impl(std::move(window)) {}

    BinaryDataStream::~BinaryDataStream() = default;

    void BinaryDataStream::Read(uint8_t* buffer, uint64_t count)
    {
        if (impl->size - impl->position < count)
        {
            throw Error(Errors::NotEnoughData);
        }
        if (count != 0)
        {
            std::memcpy(buffer, impl->buffer->data() + impl->begin + impl->position, count);
            impl->position += count;
        }
    }

    uint64_t BinaryDataStream::Tell() const
    {
        return impl->position;
    }

    void BinaryDataStream::Seek(int64_t offset, SeekDirection direction)
    {
        impl->position = ComputeSeekTarget(impl->position, impl->size, offset, direction);
    }

    std::unique_ptr<BinaryDataStream> BinaryDataStream::ReadSlice(uint64_t count)
    {
        if (impl->size - impl->position < count)
        {
            throw Error(Errors::NotEnoughData);
        }
        auto window = std::make_unique<Impl>();
        window->buffer = impl->buffer;
        window->begin = impl->begin + impl->position;
        window->size = count;
        impl->position += count;
        return std::unique_ptr<BinaryDataStream>(new BinaryDataStream(std::move(window)));
    }
}
