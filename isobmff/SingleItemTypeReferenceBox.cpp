/*
 * Reads one reference of an "iref" box: a from-item ID, a 16-bit count and that many to-item IDs.
 * Each ID is 16 bits under iref version 0 and 32 bits under version 1. The enclosing IREF is found
 * through the parser's info under IREFInfoKey. DIMG, THMB and CDSC are this box with fixed names.
 */
#include "isobmff/ItemBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/InfoKeys.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct SingleItemTypeReferenceBox::Impl
    {
        uint32_t fromItemID = 0;
        std::vector<uint32_t> toItemIDs;
    };

    SingleItemTypeReferenceBox::SingleItemTypeReferenceBox(const std::string& name)
        : Box(name), impl(std::make_unique<Impl>())
    {
    }

    SingleItemTypeReferenceBox::~SingleItemTypeReferenceBox() = default;

    void SingleItemTypeReferenceBox::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("From item ID", impl->fromItemID);
        inspector.AddNumbers("To item IDs", {impl->toItemIDs.begin(), impl->toItemIDs.end()});
    }

    void SingleItemTypeReferenceBox::ReadData(Parser& parser, BinaryStream& stream)
    {
        // The ID width comes from the enclosing "iref"; outside one there is nothing to go by.
        const auto* iref = static_cast<const IREF*>(parser.GetInfo(IREFInfoKey));
        if (iref == nullptr)
        {
            // Falls back to the base Box reading, and the IDs stay at 0 and empty.
            Box::ReadData(parser, stream);
            return;
        }
        const uint8_t version = iref->GetVersion();
        if (version > 1)
        {
            // An unknown version reads nothing, leaving fromItemID 0 and no to-item IDs.
            return;
        }
        const bool wideIDs = version == 1;
        impl->fromItemID = wideIDs ? stream.ReadUInt32() : stream.ReadUInt16();
        const uint16_t count = stream.ReadUInt16();
        // Under version 0 with count 2, this reads 2 + 2 + 2 × 2 = 8 bytes in all; the count caps
        // the list at 65535 IDs.
        for (uint16_t index = 0; index < count; ++index)
        {
            AddToItemID(wideIDs ? stream.ReadUInt32() : stream.ReadUInt16());
        }
    }

    uint32_t SingleItemTypeReferenceBox::GetFromItemID() const
    {
        return impl->fromItemID;
    }

    std::vector<uint32_t> SingleItemTypeReferenceBox::GetToItemIDs() const
    {
        return impl->toItemIDs;
    }

    void SingleItemTypeReferenceBox::AddToItemID(uint32_t itemID)
    {
        // Appends as given: duplicates and order are kept.
        impl->toItemIDs.push_back(itemID);
    }

    DIMG::DIMG() : SingleItemTypeReferenceBox("dimg") {}
    DIMG::~DIMG() = default;

    THMB::THMB() : SingleItemTypeReferenceBox("thmb") {}
    THMB::~THMB() = default;

    CDSC::CDSC() : SingleItemTypeReferenceBox("cdsc") {}
    CDSC::~CDSC() = default;
}
