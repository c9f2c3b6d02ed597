/*
 * Reads the "mvhd" movie header into Impl and hands its values back raw through getters. ReadData
 * must run FullBox::ReadData first, because the version it reads picks 32- or 64-bit times.
 * InspectFields likewise shows the FullBox fields before its own. Reserved and predefined words
 * are read only to advance the stream; they are neither shown nor returned.
 */
#include "isobmff/MovieBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct MVHD::Impl
    {
        // Kept 64-bit so that both the 32-bit form and the version 1 form fit.
        uint64_t creationTime = 0;
        uint64_t modificationTime = 0;
        uint32_t timescale = 0;
        uint64_t duration = 0;
        uint32_t rate = 0;
        uint16_t volume = 0;
        uint16_t reserved1 = 0;
        std::array<uint32_t, 2> reserved2{};
        Matrix matrix;
        std::array<uint32_t, 6> predefined{};
        uint32_t nextTrackID = 0;
    };

    MVHD::MVHD() : FullBox("mvhd"), impl(std::make_unique<Impl>()) {}

    MVHD::~MVHD() = default;

    void MVHD::InspectFields(BoxInspector& inspector) const
    {
        FullBox::InspectFields(inspector);
        inspector.AddNumber("Creation time", impl->creationTime);
        inspector.AddNumber("Modification time", impl->modificationTime);
        inspector.AddNumber("Timescale", impl->timescale);
        inspector.AddNumber("Duration", impl->duration);
        // Rate and volume are shown as raw fixed-point integers, not converted; a rate of
        // 0x00010000 shows as 65536.
        inspector.AddNumber("Rate", impl->rate);
        inspector.AddNumber("Volume", impl->volume);
        // The matrix appears as one field of nine named numbers, not as nine separate fields.
        inspector.AddNamedNumbers("Matrix", impl->matrix.GetNamedValues());
        inspector.AddNumber("Next track ID", impl->nextTrackID);
    }

    void MVHD::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // Only version 1 uses 64-bit times; every other version reads the 32-bit forms.
        const bool isLong = GetVersion() == 1;
        impl->creationTime = isLong ? stream.ReadUInt64() : stream.ReadUInt32();
        impl->modificationTime = isLong ? stream.ReadUInt64() : stream.ReadUInt32();
        impl->timescale = stream.ReadUInt32();
        // Duration follows timescale in both layouts, so the read order must match the file
        // exactly. A version 0 box reads 4+4+4+4 bytes before rate, and a version 1 box reads
        // 8+8+4+8.
        impl->duration = isLong ? stream.ReadUInt64() : stream.ReadUInt32();
        impl->rate = stream.ReadUInt32();
        impl->volume = stream.ReadUInt16();
        impl->reserved1 = stream.ReadUInt16();
        for (uint32_t& value : impl->reserved2)
        {
            value = stream.ReadUInt32();
        }
        impl->matrix = stream.ReadMatrix();
        for (uint32_t& value : impl->predefined)
        {
            value = stream.ReadUInt32();
        }
        impl->nextTrackID = stream.ReadUInt32();
    }

    uint64_t MVHD::GetCreationTime() const
    {
        return impl->creationTime;
    }

    uint64_t MVHD::GetModificationTime() const
    {
        return impl->modificationTime;
    }

    uint32_t MVHD::GetTimescale() const
    {
        return impl->timescale;
    }

    uint64_t MVHD::GetDuration() const
    {
        return impl->duration;
    }

    uint32_t MVHD::GetRate() const
    {
        return impl->rate;
    }

    uint16_t MVHD::GetVolume() const
    {
        return impl->volume;
    }

    Matrix MVHD::GetMatrix() const
    {
        return impl->matrix;
    }

    uint32_t MVHD::GetNextTrackID() const
    {
        return impl->nextTrackID;
    }
}
