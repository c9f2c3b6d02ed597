/*
 * Parses the item property association box: a 32-bit count of entries, each naming an item and
 * listing its associations, and each association holding an essential bit and a property index.
 * The Entry and Association constructors read straight from the stream and ask the owning box for
 * the layout. Its version fixes the item ID width and flag bit 0 the association width, so
 * FullBox::ReadData must run before any entry is built. Entries and associations are also exposed
 * as displayable children.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    namespace
    {
        // Flag bit 0 selects 15-bit property indices instead of 7-bit ones.
        bool HasWideIndices(const IPMA& ipma)
        {
            return (ipma.GetFlags() & 1) != 0;
        }
    }

    struct IPMA::Impl
    {
        std::vector<std::shared_ptr<Entry>> entries;
    };

    IPMA::IPMA() : FullBox("ipma"), impl(std::make_unique<Impl>()) {}

    IPMA::~IPMA() = default;

    void IPMA::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Entries", impl->entries.size());
    }

    void IPMA::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        const uint32_t entryCount = stream.ReadUInt32();
        // Entries are appended as they are read, never reserved from the damaged-or-not count.
        impl->entries.clear();
        for (uint32_t index = 0; index < entryCount; ++index)
        {
            impl->entries.push_back(std::make_shared<Entry>(stream, *this));
        }
    }

    std::vector<std::shared_ptr<DisplayableObject>> IPMA::GetDisplayableObjects() const
    {
        // Builds a new vector of base-class pointers that share the same entries.
        return {impl->entries.begin(), impl->entries.end()};
    }

    std::vector<std::shared_ptr<IPMA::Entry>> IPMA::GetEntries() const
    {
        return impl->entries;
    }

    std::shared_ptr<IPMA::Entry> IPMA::GetEntry(uint32_t itemID) const
    {
        // Linear search that returns the first entry whose ID matches; later duplicates are never
        // returned, and no match gives null.
        for (const auto& entry : impl->entries)
        {
            if (entry->GetItemID() == itemID)
            {
                return entry;
            }
        }
        return nullptr;
    }

    struct IPMA::Entry::Impl
    {
        uint32_t itemID = 0;
        std::vector<std::shared_ptr<Association>> associations;
    };

    IPMA::Entry::Entry(BinaryStream& stream, const IPMA& ipma) : impl(std::make_unique<Impl>())
    {
        // Version 0 stores 16-bit item IDs, any other version 32-bit ones.
        impl->itemID = ipma.GetVersion() == 0 ? stream.ReadUInt16() : stream.ReadUInt32();
        // The count is one byte, so an entry holds at most 255 associations.
        const uint8_t associationCount = stream.ReadUInt8();
        for (uint8_t index = 0; index < associationCount; ++index)
        {
            impl->associations.push_back(std::make_shared<Association>(stream, ipma));
        }
    }

    IPMA::Entry::~Entry() = default;

    void IPMA::Entry::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Item ID", impl->itemID);
        inspector.AddNumber("Associations", impl->associations.size());
    }

    std::string IPMA::Entry::GetName() const
    {
        return "Entry";
    }

    std::vector<std::shared_ptr<DisplayableObject>> IPMA::Entry::GetDisplayableObjects() const
    {
        return {impl->associations.begin(), impl->associations.end()};
    }

    uint32_t IPMA::Entry::GetItemID() const
    {
        return impl->itemID;
    }

    std::vector<std::shared_ptr<IPMA::Entry::Association>> IPMA::Entry::GetAssociations() const
    {
        return impl->associations;
    }

    struct IPMA::Entry::Association::Impl
    {
        bool essential = false;
        uint16_t propertyIndex = 0;
    };

    IPMA::Entry::Association::Association(BinaryStream& stream, const IPMA& ipma) : impl(std::make_unique<Impl>())
    {
        if (HasWideIndices(ipma))
        {
            // Wide form: the top bit is the essential flag and the low 15 bits are the index, so
            // 0x8003 gives essential with index 3.
            const uint16_t value = stream.ReadUInt16();
            impl->essential = (value >> 15) != 0;
            impl->propertyIndex = value & 0x7FFF;
        }
        else
        {
            // Narrow form: 0x85 gives essential with index 5, and 0x05 gives non-essential with
            // index 5.
            const uint8_t value = stream.ReadUInt8();
            impl->essential = (value >> 7) != 0;
            impl->propertyIndex = value & 0x7F;
        }
    }

    IPMA::Entry::Association::~Association() = default;

    void IPMA::Entry::Association::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddBool("Essential", impl->essential);
        inspector.AddNumber("Property index", impl->propertyIndex);
    }

    std::string IPMA::Entry::Association::GetName() const
    {
        return "Association";
    }

    bool IPMA::Entry::Association::IsEssential() const
    {
        return impl->essential;
    }

    uint16_t IPMA::Entry::Association::GetPropertyIndex() const
    {
        return impl->propertyIndex;
    }
}
