#include "isobmff/MovieBoxes.hpp"

#include "isobmff/Streams.hpp"

#include <charconv>

namespace ISOBMFF
{
    namespace
    {
        // 16.16 fixed point, both halves unsigned, computed in single precision.
        float ReadFixed16Dot16(BinaryStream& stream)
        {
            const float integerPart = static_cast<float>(stream.ReadUInt16());
            const float fractionPart = static_cast<float>(stream.ReadUInt16());
            return integerPart + fractionPart * (1.0f / 65536.0f);
        }

        // Six digits after the point, no exponent, independent of the process locale.
        std::string FormatFixed6(float value)
        {
            char buffer[64];
            const auto result = std::to_chars(buffer, buffer + sizeof(buffer), static_cast<double>(value),
                                              std::chars_format::fixed, 6);
            return std::string(buffer, result.ptr);
        }
    }

    struct TKHD::Impl
    {
        uint64_t creationTime = 0;
        uint64_t modificationTime = 0;
        uint32_t trackID = 0;
        uint32_t reserved1 = 0;
        uint64_t duration = 0;
        std::array<uint32_t, 2> reserved2{};
        uint16_t layer = 0;
        uint16_t alternateGroup = 0;
        uint16_t volume = 0;
        uint16_t reserved3 = 0;
        Matrix matrix;
        float width = 0;
        float height = 0;
    };

    TKHD::TKHD() : FullBox("tkhd"), impl(std::make_unique<Impl>()) {}

    TKHD::~TKHD() = default;

    DisplayableProperties TKHD::GetDisplayableProperties() const
    {
        DisplayableProperties properties = FullBox::GetDisplayableProperties();
        properties.emplace_back("Creation time", std::to_string(impl->creationTime));
        properties.emplace_back("Modification time", std::to_string(impl->modificationTime));
        properties.emplace_back("Track ID", std::to_string(impl->trackID));
        properties.emplace_back("Duration", std::to_string(impl->duration));
        properties.emplace_back("Layer", std::to_string(impl->layer));
        properties.emplace_back("Alternate group", std::to_string(impl->alternateGroup));
        properties.emplace_back("Volume", std::to_string(impl->volume));
        properties.emplace_back("Matrix", impl->matrix.ToString());
        properties.emplace_back("Width", FormatFixed6(impl->width));
        properties.emplace_back("Height", FormatFixed6(impl->height));
        return properties;
    }

    void TKHD::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        const bool isLong = GetVersion() == 1;
        impl->creationTime = isLong ? stream.ReadUInt64() : stream.ReadUInt32();
        impl->modificationTime = isLong ? stream.ReadUInt64() : stream.ReadUInt32();
        impl->trackID = stream.ReadUInt32();
        impl->reserved1 = stream.ReadUInt32();
        impl->duration = isLong ? stream.ReadUInt64() : stream.ReadUInt32();
        for (uint32_t& value : impl->reserved2)
        {
            value = stream.ReadUInt32();
        }
        impl->layer = stream.ReadUInt16();
        impl->alternateGroup = stream.ReadUInt16();
        impl->volume = stream.ReadUInt16();
        impl->reserved3 = stream.ReadUInt16();
        impl->matrix = stream.ReadMatrix();
        impl->width = ReadFixed16Dot16(stream);
        impl->height = ReadFixed16Dot16(stream);
    }

    uint64_t TKHD::GetCreationTime() const
    {
        return impl->creationTime;
    }

    uint64_t TKHD::GetModificationTime() const
    {
        return impl->modificationTime;
    }

    uint32_t TKHD::GetTrackID() const
    {
        return impl->trackID;
    }

    uint64_t TKHD::GetDuration() const
    {
        return impl->duration;
    }

    uint16_t TKHD::GetLayer() const
    {
        return impl->layer;
    }

    uint16_t TKHD::GetAlternateGroup() const
    {
        return impl->alternateGroup;
    }

    uint16_t TKHD::GetVolume() const
    {
        return impl->volume;
    }

    Matrix TKHD::GetMatrix() const
    {
        return impl->matrix;
    }

    float TKHD::GetWidth() const
    {
        return impl->width;
    }

    float TKHD::GetHeight() const
    {
        return impl->height;
    }
}
