#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct A1OP::Impl
    {
        uint8_t operatingPoint = 0;
    };

    A1OP::A1OP() : Box("a1op"), impl(std::make_unique<Impl>()) {}

    A1OP::~A1OP() = default;

    void A1OP::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Operating point", impl->operatingPoint);
    }

    void A1OP::ReadData(Parser&, BinaryStream& stream)
    {
        impl->operatingPoint = stream.ReadUInt8();
    }

    uint8_t A1OP::GetOperatingPoint() const
    {
        return impl->operatingPoint;
    }
}
