/*
 * Parses an item information entry whose layout depends on the full-box version read first.
 * Versions 0 and 1 hold a 16-bit ID, a protection index and up to three trailing strings. Versions
 * 2 and 3 add a four-character item type that decides which strings follow. The parsed values live
 * in the private Impl, where the getters return them unchanged and InspectFields lists them after
 * the version and flags.
 */
#include "isobmff/ItemBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/BoxReading.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct INFE::Impl
    {
        uint32_t itemID = 0;
        uint16_t itemProtectionIndex = 0;
        std::string itemType;
        std::string itemName;
        std::string contentType;
        std::string contentEncoding;
        std::string itemURIType;
    };

    INFE::INFE() : FullBox("infe"), impl(std::make_unique<Impl>()) {}

    INFE::~INFE() = default;

    void INFE::InspectFields(BoxInspector& inspector) const
    {
        FullBox::InspectFields(inspector);
        inspector.AddNumber("Item ID", impl->itemID);
        inspector.AddNumber("Item protection index", impl->itemProtectionIndex);
        inspector.AddString("Item type", impl->itemType);
        inspector.AddString("Item name", impl->itemName);
        inspector.AddString("Content type", impl->contentType);
        inspector.AddString("Content encoding", impl->contentEncoding);
        inspector.AddString("Item URI type", impl->itemURIType);
    }

    void INFE::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // GetVersion is only valid after FullBox::ReadData above, so the base fields must be read
        // first.
        const uint8_t version = GetVersion();
        if (version < 2)
        {
            // The version 1 extension fields are not read. Writers end these entries after the
            // last string they have a value for, so each string may be absent.
            impl->itemID = stream.ReadUInt16();
            impl->itemProtectionIndex = stream.ReadUInt16();
            impl->itemName = ReadOptionalPreferredString(parser, stream);
            impl->contentType = ReadOptionalPreferredString(parser, stream);
            impl->contentEncoding = ReadOptionalPreferredString(parser, stream);
            return;
        }

        // Version 2 stores a 16-bit ID and version 3 a 32-bit one; for any higher version neither
        // branch reads an ID, and itemID keeps the value it held.
        if (version == 2)
        {
            impl->itemID = stream.ReadUInt16();
        }
        else if (version == 3)
        {
            impl->itemID = stream.ReadUInt32();
        }
        impl->itemProtectionIndex = stream.ReadUInt16();
        impl->itemType = stream.ReadFourCC();
        impl->itemName = ReadPreferredString(parser, stream);
        // Only "mime" and "uri " items carry strings after the name; any other type, such as
        // "hvc1", ends the entry here and leaves the content and URI fields as they were, which is
        // empty on a freshly built box.
        if (impl->itemType == "mime")
        {
            impl->contentType = ReadPreferredString(parser, stream);
            // Optional, and empty means unencoded: phones end their XMP entries before it.
            impl->contentEncoding = ReadOptionalPreferredString(parser, stream);
        }
        else if (impl->itemType == "uri ")
        {
            impl->itemURIType = ReadPreferredString(parser, stream);
        }
    }

    uint32_t INFE::GetItemID() const
    {
        return impl->itemID;
    }

    uint16_t INFE::GetItemProtectionIndex() const
    {
        return impl->itemProtectionIndex;
    }

    std::string INFE::GetItemType() const
    {
        return impl->itemType;
    }

    std::string INFE::GetItemName() const
    {
        return impl->itemName;
    }

    std::string INFE::GetContentType() const
    {
        return impl->contentType;
    }

    std::string INFE::GetContentEncoding() const
    {
        return impl->contentEncoding;
    }

    std::string INFE::GetItemURIType() const
    {
        return impl->itemURIType;
    }
}
