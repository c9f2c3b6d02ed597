#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    namespace
    {
        constexpr double chromaticityUnit = 0.00002;
        constexpr double luminanceUnit = 0.0001;
    }

    struct MDCV::Impl
    {
        std::array<Chromaticity, 3> primaries;
        Chromaticity whitePoint;
        uint32_t maximumLuminance = 0;
        uint32_t minimumLuminance = 0;
    };

    MDCV::MDCV() : Box("mdcv"), impl(std::make_unique<Impl>()) {}

    MDCV::~MDCV() = default;

    void MDCV::InspectFields(BoxInspector& inspector) const
    {
        const auto addChromaticity = [&inspector](const std::string& name, Chromaticity chromaticity)
        {
            inspector.AddReal(name + " x", chromaticity.x * chromaticityUnit);
            inspector.AddReal(name + " y", chromaticity.y * chromaticityUnit);
        };
        for (std::size_t index = 0; index < impl->primaries.size(); ++index)
        {
            addChromaticity("Display primary " + std::to_string(index), impl->primaries[index]);
        }
        addChromaticity("White point", impl->whitePoint);
        inspector.AddReal("Maximum luminance (cd/m2)", impl->maximumLuminance * luminanceUnit);
        inspector.AddReal("Minimum luminance (cd/m2)", impl->minimumLuminance * luminanceUnit);
    }

    void MDCV::ReadData(Parser&, BinaryStream& stream)
    {
        for (Chromaticity& primary : impl->primaries)
        {
            primary.x = stream.ReadUInt16();
            primary.y = stream.ReadUInt16();
        }
        impl->whitePoint.x = stream.ReadUInt16();
        impl->whitePoint.y = stream.ReadUInt16();
        impl->maximumLuminance = stream.ReadUInt32();
        impl->minimumLuminance = stream.ReadUInt32();
    }

    const std::array<MDCV::Chromaticity, 3>& MDCV::GetDisplayPrimaries() const
    {
        return impl->primaries;
    }

    MDCV::Chromaticity MDCV::GetWhitePoint() const
    {
        return impl->whitePoint;
    }

    uint32_t MDCV::GetMaximumLuminance() const
    {
        return impl->maximumLuminance;
    }

    uint32_t MDCV::GetMinimumLuminance() const
    {
        return impl->minimumLuminance;
    }
}
