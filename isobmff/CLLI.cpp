#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct CLLI::Impl
    {
        uint16_t maximumContentLightLevel = 0;
        uint16_t maximumFrameAverageLightLevel = 0;
    };

    CLLI::CLLI() : Box("clli"), impl(std::make_unique<Impl>()) {}

    CLLI::~CLLI() = default;

    void CLLI::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("MaxCLL (cd/m2)", impl->maximumContentLightLevel);
        inspector.AddNumber("MaxFALL (cd/m2)", impl->maximumFrameAverageLightLevel);
    }

    void CLLI::ReadData(Parser&, BinaryStream& stream)
    {
        impl->maximumContentLightLevel = stream.ReadUInt16();
        impl->maximumFrameAverageLightLevel = stream.ReadUInt16();
    }

    uint16_t CLLI::GetMaximumContentLightLevel() const
    {
        return impl->maximumContentLightLevel;
    }

    uint16_t CLLI::GetMaximumFrameAverageLightLevel() const
    {
        return impl->maximumFrameAverageLightLevel;
    }
}
