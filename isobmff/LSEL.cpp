/*
 * Reads the "lsel" property: one 16-bit layer ID kept in Impl and returned by GetLayerID.
 * InspectFields shows it as a number and adds a "Layer" note only when the ID equals anyLayer.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct LSEL::Impl
    {
        uint16_t layerID = anyLayer;
    };

    LSEL::LSEL() : Box("lsel"), impl(std::make_unique<Impl>()) {}

    LSEL::~LSEL() = default;

    void LSEL::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Layer ID", impl->layerID);
        if (impl->layerID == anyLayer)
        {
            inspector.AddString("Layer", "the highest decoded");
        }
    }

    void LSEL::ReadData(Parser&, BinaryStream& stream)
    {
        impl->layerID = stream.ReadUInt16();
    }

    uint16_t LSEL::GetLayerID() const
    {
        return impl->layerID;
    }
}
