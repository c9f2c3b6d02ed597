/*
 * Reads an "ispe" property: after the full-box version and flags come two 32-bit values, display
 * width then height, which are kept unchecked and returned by the getters.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct ISPE::Impl
    {
        uint32_t displayWidth = 0;
        uint32_t displayHeight = 0;
    };

    ISPE::ISPE() : FullBox("ispe"), impl(std::make_unique<Impl>()) {}

    ISPE::~ISPE() = default;

    void ISPE::InspectFields(BoxInspector& inspector) const
    {
        // The base version and flags are reported before the two dimensions, matching the order
        // they are read.
        FullBox::InspectFields(inspector);
        inspector.AddNumber("Display width", impl->displayWidth);
        inspector.AddNumber("Display height", impl->displayHeight);
    }

    void ISPE::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        impl->displayWidth = stream.ReadUInt32();
        impl->displayHeight = stream.ReadUInt32();
    }

    uint32_t ISPE::GetDisplayWidth() const
    {
        return impl->displayWidth;
    }

    uint32_t ISPE::GetDisplayHeight() const
    {
        return impl->displayHeight;
    }
}
