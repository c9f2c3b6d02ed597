#include "isobmff/Streams.hpp"

#include "isobmff/SeekTarget.hpp"
#include "isobmff/StreamErrors.hpp"

#include <cstring>
#include <stdexcept>

namespace ISOBMFF
{
    struct BinaryDataStream::Impl
    {
        std::vector<uint8_t> data;
        uint64_t position = 0;
    };

    BinaryDataStream::BinaryDataStream(std::vector<uint8_t> data) : impl(std::make_unique<Impl>())
    {
        impl->data = std::move(data);
    }

    BinaryDataStream::~BinaryDataStream() = default;

    void BinaryDataStream::Read(uint8_t* buffer, uint64_t count)
    {
        if (impl->data.size() - impl->position < count)
        {
            throw std::runtime_error(NotEnoughDataMessage);
        }
        if (count != 0)
        {
            std::memcpy(buffer, impl->data.data() + impl->position, count);
            impl->position += count;
        }
    }

    uint64_t BinaryDataStream::Tell() const
    {
        return impl->position;
    }

    void BinaryDataStream::Seek(int64_t offset, SeekDirection direction)
    {
        impl->position = ComputeSeekTarget(impl->position, impl->data.size(), offset, direction);
    }
}
