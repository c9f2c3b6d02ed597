#pragma once

#include "isobmff/BoxModel.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF
{
    class INFE;

    // "iinf": the item information box; keeps only its "infe" children.
    class IINF : public FullBox, public Container
    {
    public:
        IINF();
        ~IINF() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        // Appends box only when it is an INFE; other boxes are ignored.
        void AddBox(std::shared_ptr<Box> box) override;

        // The entries as boxes, in order.
        std::vector<std::shared_ptr<Box>> GetBoxes() const override;

        std::vector<std::shared_ptr<INFE>> GetEntries() const;

        // The first entry with itemID; null when none.
        std::shared_ptr<INFE> GetItemInfo(uint32_t itemID) const;

        // Appends entry; null is ignored.
        void AddEntry(std::shared_ptr<INFE> entry);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "infe": one item's ID, type and names.
    class INFE : public FullBox
    {
    public:
        INFE();
        ~INFE() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint32_t GetItemID() const;
        uint16_t GetItemProtectionIndex() const;

        // Four characters ("hvc1", "grid", "Exif", ...); empty for versions 0 and 1.
        std::string GetItemType() const;
        std::string GetItemName() const;
        std::string GetContentType() const;
        std::string GetContentEncoding() const;
        std::string GetItemURIType() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "iloc": where each item's bytes lie.
    class ILOC : public FullBox, public DisplayableObjectContainer
    {
    public:
        class Item;

        ILOC();
        ~ILOC() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;
        std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const override;

        // Byte widths of the record fields (0, 2, 4 or 8 in practice).
        uint8_t GetOffsetSize() const;
        uint8_t GetLengthSize() const;
        uint8_t GetBaseOffsetSize() const;
        uint8_t GetIndexSize() const;

        std::vector<std::shared_ptr<Item>> GetItems() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        // Called by each item record whose extents have only zero-width fields, before it
        // creates them: throws "Item location box has more extents than bytes" once the items
        // of this box have asked for more such extents than the payload has bytes. Those
        // extents take no bytes at all, so without this bound a handful of bytes could ask
        // for millions of extent objects.
        void ClaimExtents(uint64_t count) const;

        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // One item of "iloc" with its extents.
    class ILOC::Item : public DisplayableObject, public DisplayableObjectContainer
    {
    public:
        class Extent;

        // Reads one item record laid out by iloc's version and field sizes.
        Item(BinaryStream& stream, const ILOC& iloc);
        ~Item() override;

        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

        std::string GetName() const override;
        std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const override;

        uint32_t GetItemID() const;

        // 0 = file offset, 1 = offset inside "idat", 2 = item offset.
        uint8_t GetConstructionMethod() const;
        uint16_t GetDataReferenceIndex() const;
        uint64_t GetBaseOffset() const;
        std::vector<std::shared_ptr<Extent>> GetExtents() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // One byte range of an item.
    class ILOC::Item::Extent : public DisplayableObject
    {
    public:
        // Reads one extent record laid out by iloc's version and field sizes.
        Extent(BinaryStream& stream, const ILOC& iloc);
        ~Extent() override;

        Extent(const Extent&) = delete;
        Extent& operator=(const Extent&) = delete;

        std::string GetName() const override;

        uint64_t GetIndex() const;
        uint64_t GetOffset() const;
        uint64_t GetLength() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "iref": the item reference box. Its children learn its version (16- or 32-bit IDs)
    // through the parser's info store under the key "iref" while they are read.
    class IREF : public FullBox, public Container
    {
    public:
        IREF();
        ~IREF() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        // Appends any non-null box.
        void AddBox(std::shared_ptr<Box> box) override;

        // Every reference, typed or not, in file order.
        std::vector<std::shared_ptr<Box>> GetBoxes() const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // One reference of "iref": a "from" item and its "to" items; the box type names the
    // kind of reference. Outside an "iref" it keeps its raw payload and reads no IDs.
    class SingleItemTypeReferenceBox : public Box
    {
    public:
        explicit SingleItemTypeReferenceBox(const std::string& name);
        ~SingleItemTypeReferenceBox() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint32_t GetFromItemID() const;
        std::vector<uint32_t> GetToItemIDs() const;
        void AddToItemID(uint32_t itemID);

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "dimg": a derived image (a grid) and its source images (tiles).
    class DIMG : public SingleItemTypeReferenceBox
    {
    public:
        DIMG();
        ~DIMG() override;
    };

    // "thmb": a thumbnail and the image it depicts.
    class THMB : public SingleItemTypeReferenceBox
    {
    public:
        THMB();
        ~THMB() override;
    };

    // "cdsc": a metadata item (Exif, ...) and the image it describes.
    class CDSC : public SingleItemTypeReferenceBox
    {
    public:
        CDSC();
        ~CDSC() override;
    };
}
