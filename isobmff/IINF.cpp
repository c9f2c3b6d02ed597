/*
 * Reads the "iinf" box and keeps its "infe" children as item information entries that can be
 * looked up by item ID. Children of any other type are dropped when added, so GetBoxes returns
 * only entries.
 */
#include "isobmff/ItemBoxes.hpp"

#include "isobmff/BoxReading.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct IINF::Impl
    {
        std::vector<std::shared_ptr<INFE>> entries;
    };

    IINF::IINF() : FullBox("iinf"), impl(std::make_unique<Impl>()) {}

    IINF::~IINF() = default;

    void IINF::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // The entry count is not trusted: the entries are the "infe" children present.
        if (GetVersion() == 0)
        {
            stream.ReadUInt16();
        }
        else
        {
            stream.ReadUInt32();
        }
        const std::vector<std::shared_ptr<Box>> children = ReadChildBoxes(parser, stream);
        // Entries are replaced on each read instead of appended to.
        impl->entries.clear();
        for (const auto& child : children)
        {
            AddBox(child);
        }
    }

    void IINF::AddBox(std::shared_ptr<Box> box)
    {
        // A child that is not an INFE casts to null and AddEntry drops it, so other box types are
        // silently discarded.
        AddEntry(std::dynamic_pointer_cast<INFE>(box));
    }

    std::vector<std::shared_ptr<Box>> IINF::GetBoxes() const
    {
        return {impl->entries.begin(), impl->entries.end()};
    }

    std::vector<std::shared_ptr<INFE>> IINF::GetEntries() const
    {
        return impl->entries;
    }

    std::shared_ptr<INFE> IINF::GetItemInfo(uint32_t itemID) const
    {
        // Linear search returning the first entry with that ID; later entries with the same ID are
        // unreachable here, and a missing ID gives null.
        for (const auto& entry : impl->entries)
        {
            if (entry->GetItemID() == itemID)
            {
                return entry;
            }
        }
        return nullptr;
    }

    void IINF::AddEntry(std::shared_ptr<INFE> entry)
    {
        if (entry)
        {
            impl->entries.push_back(std::move(entry));
        }
    }
}
