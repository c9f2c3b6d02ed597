/*
 * Parses a track header box and holds its values for later reads. ReadData first lets FullBox read
 * the version and flags, then reads each field in stored order, choosing 64-bit or 32-bit widths
 * for the two times and the duration from that version. The values live in a private Impl, and the
 * getters return them as read. InspectFields hands the same values, apart from the reserved ones,
 * to any BoxInspector. Before ReadData every number is zero and the matrix is default-constructed.
 */
#include "isobmff/MovieBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    namespace
    {
        // 16.16 fixed point, both halves unsigned, computed in single precision.
        float ReadFixed16Dot16(BinaryStream& stream)
        {
            // Each half is a whole 16-bit count, with the integer half first in the stream; for
            // example, halves 1920 and 32768 give 1920 + 32768/65536 = 1920.5.
            const float integerPart = static_cast<float>(stream.ReadUInt16());
            const float fractionPart = static_cast<float>(stream.ReadUInt16());
            return integerPart + fractionPart * (1.0f / 65536.0f);
        }
    }

    struct TKHD::Impl
    {
        uint64_t creationTime = 0;
        uint64_t modificationTime = 0;
        uint32_t trackID = 0;
        // The reserved words are read only to move the stream past them, and neither InspectFields
        // nor any getter reports them.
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

    void TKHD::InspectFields(BoxInspector& inspector) const
    {
        // The base class reports its own fields first, so they come before the track header's
        // fields.
        FullBox::InspectFields(inspector);
        inspector.AddNumber("Creation time", impl->creationTime);
        inspector.AddNumber("Modification time", impl->modificationTime);
        inspector.AddNumber("Track ID", impl->trackID);
        inspector.AddNumber("Duration", impl->duration);
        inspector.AddNumber("Layer", impl->layer);
        inspector.AddNumber("Alternate group", impl->alternateGroup);
        inspector.AddNumber("Volume", impl->volume);
        inspector.AddNamedNumbers("Matrix", impl->matrix.GetNamedValues());
        inspector.AddReal("Width", impl->width);
        inspector.AddReal("Height", impl->height);
    }

    void TKHD::ReadData(Parser& parser, BinaryStream& stream)
    {
        // This must run first, because GetVersion below depends on the version byte it reads.
        FullBox::ReadData(parser, stream);
        // Only version 1 takes the 64-bit forms. Version 0, or any other version, reads 32-bit
        // values that are widened into the 64-bit fields.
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
        // Width and height are the last fields, and each one takes two 16-bit reads.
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
