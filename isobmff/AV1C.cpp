#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct AV1C::Impl
    {
        uint8_t marker = 0;
        uint8_t version = 0;
        uint8_t seqProfile = 0;
        uint8_t seqLevelIdx0 = 0;
        uint8_t seqTier0 = 0;
        uint8_t highBitdepth = 0;
        uint8_t twelveBit = 0;
        uint8_t monochrome = 0;
        uint8_t chromaSubsamplingX = 0;
        uint8_t chromaSubsamplingY = 0;
        uint8_t chromaSamplePosition = 0;
        uint8_t initialPresentationDelayPresent = 0;
        uint8_t initialPresentationDelayMinusOne = 0;
        std::vector<uint8_t> configOBUs;
    };

    AV1C::AV1C() : Box("av1C"), impl(std::make_unique<Impl>()) {}

    AV1C::~AV1C() = default;

    void AV1C::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Marker", impl->marker);
        inspector.AddNumber("Version", impl->version);
        inspector.AddNumber("Seq profile", impl->seqProfile);
        inspector.AddNumber("Seq level idx 0", impl->seqLevelIdx0);
        inspector.AddNumber("Seq tier 0", impl->seqTier0);
        inspector.AddNumber("High bitdepth", impl->highBitdepth);
        inspector.AddNumber("Twelve bit", impl->twelveBit);
        inspector.AddNumber("Monochrome", impl->monochrome);
        inspector.AddNumber("Chroma subsampling x", impl->chromaSubsamplingX);
        inspector.AddNumber("Chroma subsampling y", impl->chromaSubsamplingY);
        inspector.AddNumber("Chroma sample position", impl->chromaSamplePosition);
        inspector.AddNumber("Initial presentation delay present", impl->initialPresentationDelayPresent);
        inspector.AddNumber("Initial presentation delay minus one", impl->initialPresentationDelayMinusOne);
        inspector.AddBytes("Config OBUs", impl->configOBUs);
        inspector.AddNumber("Config OBUs size", impl->configOBUs.size());
    }

    void AV1C::ReadData(Parser&, BinaryStream& stream)
    {
        // Four fixed bytes, read one at a time so that a record cut short fails with the
        // stream's error, then the configuration OBUs up to the end of the box.
        const uint8_t markerAndVersion = stream.ReadUInt8();
        impl->marker = markerAndVersion >> 7;
        impl->version = markerAndVersion & 0x7F;

        const uint8_t profileAndLevel = stream.ReadUInt8();
        impl->seqProfile = profileAndLevel >> 5;
        impl->seqLevelIdx0 = profileAndLevel & 0x1F;

        const uint8_t layout = stream.ReadUInt8();
        impl->seqTier0 = (layout >> 7) & 0x01;
        impl->highBitdepth = (layout >> 6) & 0x01;
        impl->twelveBit = (layout >> 5) & 0x01;
        impl->monochrome = (layout >> 4) & 0x01;
        impl->chromaSubsamplingX = (layout >> 3) & 0x01;
        impl->chromaSubsamplingY = (layout >> 2) & 0x01;
        impl->chromaSamplePosition = layout & 0x03;

        const uint8_t delay = stream.ReadUInt8();
        impl->initialPresentationDelayPresent = (delay >> 4) & 0x01;
        // Without the present flag the low bits are reserved and mean nothing.
        impl->initialPresentationDelayMinusOne = impl->initialPresentationDelayPresent != 0 ? (delay & 0x0F) : 0;

        impl->configOBUs = stream.ReadAllBytes();
    }

    uint8_t AV1C::GetMarker() const
    {
        return impl->marker;
    }

    uint8_t AV1C::GetVersion() const
    {
        return impl->version;
    }

    uint8_t AV1C::GetSeqProfile() const
    {
        return impl->seqProfile;
    }

    uint8_t AV1C::GetSeqLevelIdx0() const
    {
        return impl->seqLevelIdx0;
    }

    uint8_t AV1C::GetSeqTier0() const
    {
        return impl->seqTier0;
    }

    uint8_t AV1C::GetHighBitdepth() const
    {
        return impl->highBitdepth;
    }

    uint8_t AV1C::GetTwelveBit() const
    {
        return impl->twelveBit;
    }

    uint8_t AV1C::GetMonochrome() const
    {
        return impl->monochrome;
    }

    uint8_t AV1C::GetChromaSubsamplingX() const
    {
        return impl->chromaSubsamplingX;
    }

    uint8_t AV1C::GetChromaSubsamplingY() const
    {
        return impl->chromaSubsamplingY;
    }

    uint8_t AV1C::GetChromaSamplePosition() const
    {
        return impl->chromaSamplePosition;
    }

    uint8_t AV1C::GetInitialPresentationDelayPresent() const
    {
        return impl->initialPresentationDelayPresent;
    }

    uint8_t AV1C::GetInitialPresentationDelayMinusOne() const
    {
        return impl->initialPresentationDelayMinusOne;
    }

    std::vector<uint8_t> AV1C::GetConfigOBUs() const
    {
        return impl->configOBUs;
    }
}
