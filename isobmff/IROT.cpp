/*
 * Reads an "irot" property as one byte and keeps its lowest two bits as the angle value.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct IROT::Impl
    {
        uint8_t angle = 0;
    };

    IROT::IROT() : Box("irot"), impl(std::make_unique<Impl>()) {}

    IROT::~IROT() = default;

    void IROT::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Angle", impl->angle);
    }

    void IROT::ReadData(Parser&, BinaryStream& stream)
    {
        // Masking limits the angle to 0 through 3: a byte of 0x07 gives 3.
        impl->angle = stream.ReadUInt8() & 0x03;
    }

    uint8_t IROT::GetAngle() const
    {
        return impl->angle;
    }
}
