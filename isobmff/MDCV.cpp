/*
 * Reads the "mdcv" property. It reads three display primaries and a white point as 16-bit x,y
 * pairs, then maximum and minimum luminance as 32-bit values, and stores them raw in Impl in that
 * file order. The getters return these raw numbers. Only InspectFields scales them to reals, by
 * dividing by the step constants.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    namespace
    {
        // Divided by rather than multiplied, so that the shortest decimal of each value is the
        // one the file means (0.046, not 0.046000000000000006).
        constexpr double chromaticitySteps = 50000;
        // A raw luminance of 10000000 shows as 1000 cd/m2.
        constexpr double luminanceSteps = 10000;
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
        // Each chromaticity becomes two fields, the name plus " x" and " y"; a raw x of 15000
        // shows as 0.3.
        const auto addChromaticity = [&inspector](const std::string& name, Chromaticity chromaticity)
        {
            inspector.AddReal(name + " x", chromaticity.x / chromaticitySteps);
            inspector.AddReal(name + " y", chromaticity.y / chromaticitySteps);
        };
        // Primaries are numbered from 0, so the names run from "Display primary 0 x" to "Display
        // primary 2 y".
        for (std::size_t index = 0; index < impl->primaries.size(); ++index)
        {
            addChromaticity("Display primary " + std::to_string(index), impl->primaries[index]);
        }
        addChromaticity("White point", impl->whitePoint);
        // The uint32_t converts to double before the division, so the fraction is kept rather than
        // truncated: 5 shows as 0.0005, not 0.
        inspector.AddReal("Maximum luminance (cd/m2)", impl->maximumLuminance / luminanceSteps);
        inspector.AddReal("Minimum luminance (cd/m2)", impl->minimumLuminance / luminanceSteps);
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
