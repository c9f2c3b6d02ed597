/*
 * Reads an "imir" property's single byte, keeping only its lowest bit to choose the axis, and
 * reports both the axis number and a text saying which sides swap.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct IMIR::Impl
    {
        Axis axis = Axis::Horizontal;
    };

    IMIR::IMIR() : Box("imir"), impl(std::make_unique<Impl>()) {}

    IMIR::~IMIR() = default;

    void IMIR::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Axis", static_cast<uint8_t>(impl->axis));
        inspector.AddString("Direction",
                            impl->axis == Axis::Horizontal ? "top and bottom swap" : "left and right swap");
    }

    void IMIR::ReadData(Parser&, BinaryStream& stream)
    {
        // Bits above bit 0 are discarded: 0x01 and 0xFF both give Vertical, while 0x00 and 0xFE
        // give Horizontal.
        impl->axis = (stream.ReadUInt8() & 0x01) != 0 ? Axis::Vertical : Axis::Horizontal;
    }

    IMIR::Axis IMIR::GetAxis() const
    {
        return impl->axis;
    }
}
