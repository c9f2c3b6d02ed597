/*
 * Reads and exposes the "frma" box, whose payload is one four-character data format code, and
 * reports that code as a string field when inspected.
 */
#include "isobmff/MovieBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct FRMA::Impl
    {
        std::string dataFormat;
    };

    FRMA::FRMA() : Box("frma"), impl(std::make_unique<Impl>()) {}

    FRMA::~FRMA() = default;

    void FRMA::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddString("Data format", impl->dataFormat);
    }

    void FRMA::ReadData(Parser&, BinaryStream& stream)
    {
        // Only four bytes are read here; any further payload bytes are left unread by this method.
        impl->dataFormat = stream.ReadFourCC();
    }

    std::string FRMA::GetDataFormat() const
    {
        return impl->dataFormat;
    }
}
