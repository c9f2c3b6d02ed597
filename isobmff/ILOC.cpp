/*
 * Reads the "iloc" box: its field sizes, then items, each with an ID, an optional construction
 * method, a data reference index, a base offset and a list of extents. Items and extents read
 * themselves from the stream when built, using the box's version and sizes, so ReadData must set
 * those before it creates any item. A per-box allowance, taken from the payload size and the
 * parser's limits, bounds how many extents may take no bytes of their own.
 */
#include "isobmff/ItemBoxes.hpp"

#include "isobmff/BoxReading.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <limits>
#include <stdexcept>

namespace ISOBMFF
{
    namespace
    {
        // Versions 1 and 2 carry a construction method and extent indices.
        bool HasIndexFields(uint8_t version)
        {
            // Version 0 has neither field, and versions above 2 are treated the same way.
            return version == 1 || version == 2;
        }

        // Bytes one field of the given size takes (ReadSizedValue reads only 2, 4 or 8).
        uint64_t FieldWidth(uint8_t size)
        {
            // Any other size, including 0, counts as 0 bytes: offset size 4 and length size 0 in
            // version 0 give a record width of 4.
            return size == 2 || size == 4 || size == 8 ? size : 0;
        }

        uint64_t ExtentRecordWidth(const ILOC& iloc)
        {
            // A width of zero means each extent is read from no bytes, so no payload size limits
            // how many of them an item can announce.
            const uint64_t indexWidth = HasIndexFields(iloc.GetVersion()) ? FieldWidth(iloc.GetIndexSize()) : 0;
            return indexWidth + FieldWidth(iloc.GetOffsetSize()) + FieldWidth(iloc.GetLengthSize());
        }
    }

    struct ILOC::Impl
    {
        uint8_t offsetSize = 0;
        uint8_t lengthSize = 0;
        uint8_t baseOffsetSize = 0;
        uint8_t indexSize = 0;
        std::vector<std::shared_ptr<Item>> items;
        // Extents the items still being read may claim; see ClaimExtents.
        uint64_t unclaimedExtents = 0;
    };

    ILOC::ILOC() : FullBox("iloc"), impl(std::make_unique<Impl>()) {}

    ILOC::~ILOC() = default;

    DisplayableProperties ILOC::GetDisplayableProperties() const
    {
        DisplayableProperties properties = FullBox::GetDisplayableProperties();
        properties.emplace_back("Offset size", std::to_string(impl->offsetSize));
        properties.emplace_back("Length size", std::to_string(impl->lengthSize));
        properties.emplace_back("Base offset size", std::to_string(impl->baseOffsetSize));
        // The index size is listed only for versions 1 and 2, the versions in which it is used.
        if (HasIndexFields(GetVersion()))
        {
            properties.emplace_back("Index size", std::to_string(impl->indexSize));
        }
        properties.emplace_back("Items", std::to_string(impl->items.size()));
        return properties;
    }

    void ILOC::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        FullBox::WriteDescription(os, indentLevel);
        // Writes the box's own description, then each item's, at the same indent level.
        DisplayableObjectContainer::WriteDescription(os, indentLevel);
    }

    void ILOC::ReadData(Parser& parser, BinaryStream& stream)
    {
        // Extents that take no bytes are bounded by the bytes of the payload.
        const uint64_t perByte = parser.GetLimits().fieldlessExtentsPerByte;
        // The allowance is the payload bytes times fieldlessExtentsPerByte, measured before any
        // header is read; an overflowing product is capped at the largest uint64_t. With 100 bytes
        // at 4 per byte, 400 fieldless extents are allowed.
        if (__builtin_mul_overflow(stream.BytesAvailable(), perByte, &impl->unclaimedExtents))
        {
            impl->unclaimedExtents = std::numeric_limits<uint64_t>::max();
        }
        FullBox::ReadData(parser, stream);
        const uint8_t sizes = stream.ReadUInt8();
        // The offset size is the high nibble and the length size the low one: 0x44 gives 4 and 4.
        // The next byte splits base offset size and index size the same way.
        impl->offsetSize = sizes >> 4;
        impl->lengthSize = sizes & 0x0F;
        const uint8_t moreSizes = stream.ReadUInt8();
        impl->baseOffsetSize = moreSizes >> 4;
        impl->indexSize = moreSizes & 0x0F;

        // Versions 2 and above use a 32-bit item count, versions 0 and 1 a 16-bit one.
        const uint32_t itemCount = GetVersion() > 1 ? stream.ReadUInt32() : stream.ReadUInt16();
        // No reservation from the count: it comes from the file, and a damaged one must fail
        // on the missing bytes, not in the allocator.
        impl->items.clear();
        for (uint32_t index = 0; index < itemCount; ++index)
        {
            // Each item reads from the stream and may claim extents from this box, so items must
            // be built in file order.
            impl->items.push_back(std::make_shared<Item>(stream, *this));
        }
    }

    void ILOC::ClaimExtents(uint64_t count) const
    {
        // The allowance is shared by all items of the box. With an allowance of 400, a claim of
        // 300 and then one of 150 throws on the second, and nothing is deducted for the failing
        // claim.
        if (count > impl->unclaimedExtents)
        {
            throw std::runtime_error("Item location box has more extents than bytes");
        }
        impl->unclaimedExtents -= count;
    }

    std::vector<std::shared_ptr<DisplayableObject>> ILOC::GetDisplayableObjects() const
    {
        return {impl->items.begin(), impl->items.end()};
    }

    uint8_t ILOC::GetOffsetSize() const
    {
        return impl->offsetSize;
    }

    uint8_t ILOC::GetLengthSize() const
    {
        return impl->lengthSize;
    }

    uint8_t ILOC::GetBaseOffsetSize() const
    {
        return impl->baseOffsetSize;
    }

    uint8_t ILOC::GetIndexSize() const
    {
        return impl->indexSize;
    }

    std::vector<std::shared_ptr<ILOC::Item>> ILOC::GetItems() const
    {
        return impl->items;
    }

    struct ILOC::Item::Impl
    {
        uint32_t itemID = 0;
        uint8_t constructionMethod = 0;
        uint16_t dataReferenceIndex = 0;
        uint64_t baseOffset = 0;
        std::vector<std::shared_ptr<Extent>> extents;
    };

    ILOC::Item::Item(BinaryStream& stream, const ILOC& iloc) : impl(std::make_unique<Impl>())
    {
        const uint8_t version = iloc.GetVersion();
        if (version < 2)
        {
            // Versions 0 and 1 use a 16-bit item ID, version 2 a 32-bit one.
            impl->itemID = stream.ReadUInt16();
        }
        else if (version == 2)
        {
            impl->itemID = stream.ReadUInt32();
        }
        if (HasIndexFields(version))
        {
            // Only the low 4 bits of this 16-bit field hold the construction method; the other
            // bits are dropped.
            impl->constructionMethod = static_cast<uint8_t>(stream.ReadUInt16() & 0x0F);
        }
        impl->dataReferenceIndex = stream.ReadUInt16();
        impl->baseOffset = ReadSizedValue(stream, iloc.GetBaseOffsetSize());
        const uint16_t extentCount = stream.ReadUInt16();
        // Extents with fields of their own are bounded by the bytes they are read from; only
        // those without need the box's allowance.
        if (ExtentRecordWidth(iloc) == 0)
        {
            // The claim is made before the loop, so an item announcing up to 65535 extents that
            // take no bytes fails before any of them is created.
            iloc.ClaimExtents(extentCount);
        }
        for (uint16_t index = 0; index < extentCount; ++index)
        {
            impl->extents.push_back(std::make_shared<Extent>(stream, iloc));
        }
    }

    ILOC::Item::~Item() = default;

    DisplayableProperties ILOC::Item::GetDisplayableProperties() const
    {
        return {
            {"Item ID", std::to_string(impl->itemID)},
            {"Construction method", std::to_string(impl->constructionMethod)},
            {"Data reference index", std::to_string(impl->dataReferenceIndex)},
            {"Base offset", std::to_string(impl->baseOffset)},
            {"Extent count", std::to_string(impl->extents.size())},
        };
    }

    std::string ILOC::Item::GetName() const
    {
        return "Item";
    }

    void ILOC::Item::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        DisplayableObject::WriteDescription(os, indentLevel);
        // Writes the item's own description, then its extents, at the same indent level.
        DisplayableObjectContainer::WriteDescription(os, indentLevel);
    }

    std::vector<std::shared_ptr<DisplayableObject>> ILOC::Item::GetDisplayableObjects() const
    {
        return {impl->extents.begin(), impl->extents.end()};
    }

    uint32_t ILOC::Item::GetItemID() const
    {
        return impl->itemID;
    }

    uint8_t ILOC::Item::GetConstructionMethod() const
    {
        return impl->constructionMethod;
    }

    uint16_t ILOC::Item::GetDataReferenceIndex() const
    {
        return impl->dataReferenceIndex;
    }

    uint64_t ILOC::Item::GetBaseOffset() const
    {
        return impl->baseOffset;
    }

    std::vector<std::shared_ptr<ILOC::Item::Extent>> ILOC::Item::GetExtents() const
    {
        return impl->extents;
    }

    struct ILOC::Item::Extent::Impl
    {
        uint64_t index = 0;
        uint64_t offset = 0;
        uint64_t length = 0;
    };

    ILOC::Item::Extent::Extent(BinaryStream& stream, const ILOC& iloc) : impl(std::make_unique<Impl>())
    {
        // Fields come in the order index (versions 1 and 2 only), offset, length, each read with
        // the size the box header gave it.
        if (HasIndexFields(iloc.GetVersion()))
        {
            impl->index = ReadSizedValue(stream, iloc.GetIndexSize());
        }
        impl->offset = ReadSizedValue(stream, iloc.GetOffsetSize());
        impl->length = ReadSizedValue(stream, iloc.GetLengthSize());
    }

    ILOC::Item::Extent::~Extent() = default;

    DisplayableProperties ILOC::Item::Extent::GetDisplayableProperties() const
    {
        return {
            {"Index", std::to_string(impl->index)},
            {"Offset", std::to_string(impl->offset)},
            {"Length", std::to_string(impl->length)},
        };
    }

    std::string ILOC::Item::Extent::GetName() const
    {
        return "Extent";
    }

    uint64_t ILOC::Item::Extent::GetIndex() const
    {
        return impl->index;
    }

    uint64_t ILOC::Item::Extent::GetOffset() const
    {
        return impl->offset;
    }

    uint64_t ILOC::Item::Extent::GetLength() const
    {
        return impl->length;
    }
}
