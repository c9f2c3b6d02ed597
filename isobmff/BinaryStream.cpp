#include "isobmff/Streams.hpp"

#include "isobmff/Errors.hpp"
#include "isobmff/MovieBoxes.hpp"
#include "isobmff/NumericCast.hpp"

#include <array>
#include <stdexcept>

namespace ISOBMFF
{
    namespace
    {
        template <std::size_t N>
        uint64_t ReadBigEndian(BinaryStream& stream)
        {
            std::array<uint8_t, N> bytes{};
            stream.Read(bytes.data(), N);
            uint64_t value = 0;
            for (uint8_t byte : bytes)
            {
                value = (value << 8) | byte;
            }
            return value;
        }
    }

    BinaryStream::~BinaryStream() = default;

    uint8_t BinaryStream::ReadUInt8()
    {
        return static_cast<uint8_t>(ReadBigEndian<1>(*this));
    }

    uint16_t BinaryStream::ReadUInt16()
    {
        return static_cast<uint16_t>(ReadBigEndian<2>(*this));
    }

    uint32_t BinaryStream::ReadUInt32()
    {
        return static_cast<uint32_t>(ReadBigEndian<4>(*this));
    }

    uint64_t BinaryStream::ReadUInt64()
    {
        return ReadBigEndian<8>(*this);
    }

    std::string BinaryStream::ReadFourCC()
    {
        std::array<uint8_t, 4> bytes{};
        Read(bytes.data(), bytes.size());
        return std::string(bytes.begin(), bytes.end());
    }

    std::string BinaryStream::ReadNullTerminatedString()
    {
        std::string text;
        for (uint8_t byte = ReadUInt8(); byte != 0; byte = ReadUInt8())
        {
            text.push_back(static_cast<char>(byte));
        }
        return text;
    }

    std::string BinaryStream::ReadPascalString()
    {
        const uint8_t length = ReadUInt8();
        std::string text(length, '\0');
        if (length != 0)
        {
            Read(reinterpret_cast<uint8_t*>(text.data()), length);
        }
        return text;
    }

    Matrix BinaryStream::ReadMatrix()
    {
        std::array<uint32_t, 9> values{};
        for (uint32_t& value : values)
        {
            value = ReadUInt32();
        }
        return Matrix(values);
    }

    std::vector<uint8_t> BinaryStream::ReadBytes(uint64_t count)
    {
        // A damaged length must fail here, not in the allocator.
        if (count > BytesAvailable())
        {
            throw Error(Errors::NotEnoughData);
        }
        std::vector<uint8_t> bytes(count);
        if (count != 0)
        {
            Read(bytes.data(), count);
        }
        return bytes;
    }

    std::vector<uint8_t> BinaryStream::ReadAllBytes()
    {
        return ReadBytes(BytesAvailable());
    }

    uint64_t BinaryStream::BytesAvailable()
    {
        const uint64_t position = Tell();
        Seek(0, SeekDirection::End);
        const uint64_t end = Tell();
        Seek(ToSigned(position), SeekDirection::Begin);
        return end - position;
    }

    void BinaryStream::Peek(uint8_t* buffer, uint64_t offset, uint64_t size)
    {
        const uint64_t position = Tell();
        Seek(ToSigned(offset), SeekDirection::Current);
        Read(buffer, size);
        Seek(ToSigned(position), SeekDirection::Begin);
    }
}
