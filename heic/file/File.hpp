#pragma once

#include "heic/codecs/CodedImage.hpp"
#include "heic/ImageTypes.hpp"
#include "isobmff/BoxModel.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/SecurityLimits.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    // One item reference of "iref": its kind ("dimg", "thmb", "cdsc", ...), the item it is
    // from and the items it points to, in stored order.
    struct ItemReference
    {
        std::string type;
        ItemID from = 0;
        std::vector<ItemID> to;
    };

    // Which item references File::GetItemReferences gives: those of the kind (any kind when
    // empty), from the item, and with the item among their targets; a part left out lets every
    // reference through.
    struct ReferenceFilter
    {
        std::string type = {};
        std::optional<ItemID> from = std::nullopt;
        std::optional<ItemID> to = std::nullopt;
    };

    // The targets of the references, one reference after the other.
    std::vector<ItemID> TargetsOf(const std::vector<ItemReference>& references);

    // The engine's view of one input file: parses it, checks that it has the boxes a HEIC
    // still image needs, and answers questions about its items. A JPEG file under a HEIC name
    // is recognised (IsJPEG) instead of rejected.
    //
    // The file stays open for the object's life and item payloads are read from it on demand,
    // so an object serves one thread at a time. Failures are Error (Errors.hpp) with fixed
    // texts; a failed query leaves the object usable.
    class File
    {
    public:
        // Throws "File is not a valid HEIC file" when the file cannot be parsed, or the text
        // of the first missing box ("FTYP box is missing", "META.IINF box is missing", ...)
        // or "File is neither HEVC nor AV1 encoded" (the primary item is neither an "hvc1" nor
        // an "av01" item nor a "grid", "iden" or "iovl" with such an input, whatever the brands
        // ("heic", "avif", "avis" or none of them); one without inputs passes), unless the file
        // starts with a JPEG signature. Parsing and the item queries
        // keep to limits. A parse failure keeps the code of its cause (TruncatedData,
        // LimitExceeded, ...), except that data that is no media file at all is NotHEIC.
        explicit File(const std::string& path, const ISOBMFF::SecurityLimits& limits = {});
        virtual ~File();

        File(const File&) = delete;
        File& operator=(const File&) = delete;

        // True when the file is a JPEG file. Such a file has no items: the item queries then
        // answer as for a file without any (IDs 0, empty lists, empty payloads).
        bool IsJPEG() const;

        ItemID GetPrimaryItemID() const;

        // The item with a "thmb" reference to the primary item; 0 when there is none.
        ItemID GetThumbnailItemID() const;

        // Every item information entry, in file order (duplicates included).
        std::vector<ItemID> GetItemIDs() const;

        // The four-character type ("hvc1", "grid", "Exif", ...); empty for an unknown item.
        std::string GetItemType(ItemID itemID) const;

        // True when the item's information entry marks it hidden (flag bit 0): an image that is
        // never to be shown on its own, such as the input of a derived image.
        bool IsItemHidden(ItemID itemID) const;

        // The references of the kinds the box library reads that pass the filter, in file
        // order; every one of them without a filter. A derived image's inputs (a grid's tiles,
        // an overlay's pictures) are the targets of its first "dimg" reference.
        std::vector<ItemReference> GetItemReferences(const ReferenceFilter& filter = {}) const;

        // The content type of a "mime" item ("application/rdf+xml" for XMP); empty for other
        // items and for entries that leave it out.
        std::string GetItemContentType(ItemID itemID) const;

        // The property boxes associated with the item, in association order. Associations
        // that designate no property (index 0 or past the last one) are left out.
        std::vector<std::shared_ptr<ISOBMFF::Box>> GetItemProperties(ItemID itemID) const;

        // The first "colr" of colourType ("nclx", "prof", "rICC"), or of any type when colourType
        // is empty, of the item, or else of the coded tiles of a grid, of the source of an
        // identity ("iden", over a coded image or a grid) or of the first input of an overlay
        // ("iovl"); null when there is none. Decoding and the output's metadata both ask here,
        // so a picture's pixels and its profile always come from the same item.
        std::shared_ptr<ISOBMFF::COLR> GetColourInformation(ItemID itemID, const std::string& colourType = {}) const;

        // From the item's "ispe"; {0, 0} when it has none.
        ImageSize GetImageSize(ItemID itemID) const;

        // Replaces data with the item's payload, read extent by extent from the file or from
        // "idat". Never allocates more than the file or the "idat" box can hold.
        void GetItemData(ItemID itemID, std::vector<uint8_t>& data) const;

        // Replaces data with one coded picture per tile of the item (an "hvc1" or "av01" item,
        // the coded tiles of a "grid", or those of the source of an "iden"), each with the tile's
        // size and the codec its item type names (CodedStream, CodedImage.hpp):
        // - "hvc1": HEVC, an Annex B stream beginning with the parameter sets of the "hvcC";
        // - "av01": AV1, the payload's OBUs (low-overhead format), behind the configuration OBUs
        //   of the "av1C" when the payload has no sequence header of its own.
        // Tiles without their configuration ("hvcC", "av1C") or "ispe", "hvc1" tiles with fewer
        // than 5 payload bytes and "av01" tiles without any are skipped. Throws "HEVC data is too
        // large for a WxH image" ("AV1 data ..." for an AV1 tile) when the pictures together
        // exceed the limits' coded bytes per pixel of the item's size plus their header room (by
        // default three bytes per pixel plus 64 MiB), which only a grid naming the same tile over
        // and over reaches; data is then left empty.
        void GetCodedData(ItemID itemID, std::vector<CodedStream>& data) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
