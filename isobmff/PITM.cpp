/*
 * Reads the "pitm" primary item box: after the FullBox header comes an item ID whose width depends
 * on the version.
 */
#include "isobmff/FileBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct PITM::Impl
    {
        uint32_t itemID = 0;
    };

    PITM::PITM() : FullBox("pitm"), impl(std::make_unique<Impl>()) {}

    PITM::~PITM() = default;

    void PITM::InspectFields(BoxInspector& inspector) const
    {
        FullBox::InspectFields(inspector);
        inspector.AddNumber("Item ID", impl->itemID);
    }

    void PITM::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // Version 0 holds a 16-bit ID, which is widened to 32 bits; any other version reads 32
        // bits.
        impl->itemID = GetVersion() == 0 ? stream.ReadUInt16() : stream.ReadUInt32();
    }

    uint32_t PITM::GetItemID() const
    {
        return impl->itemID;
    }
}
