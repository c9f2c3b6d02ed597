#include "heic/file/File.hpp"

#include "heic/codecs/AV1Bitstream.hpp"
#include "heic/codecs/CodedImage.hpp"
#include "heic/Errors.hpp"
#include "isobmff/FileBoxes.hpp"
#include "isobmff/ItemBoxes.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/Streams.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // Item types whose payload is one coded picture.
        bool IsCodedImageType(const std::string& type)
        {
            return type == "hvc1" || type == "av01";
        }

        bool IsParameterSet(uint8_t nalUnitType)
        {
            return nalUnitType >= 32 && nalUnitType <= 34;
        }

        // base + offset for an extent position; a sum that does not fit in 64 bits would wrap
        // to an unrelated, possibly valid, position.
        uint64_t ExtentStart(uint64_t baseOffset, uint64_t extentOffset)
        {
            if (extentOffset > std::numeric_limits<uint64_t>::max() - baseOffset)
            {
                throw Error(ISOBMFF::Errors::BadNumericCast);
            }
            return baseOffset + extentOffset;
        }

        // An item's extents may overlap, so their lengths could add up to far more than the
        // file holds; a payload larger than its source can only come from a damaged file.
        void CheckPayloadFits(uint64_t collected, uint64_t extentLength, uint64_t sourceSize)
        {
            if (extentLength > sourceSize || collected > sourceSize - extentLength)
            {
                throw Error(ISOBMFF::Errors::NotEnoughData);
            }
        }

        template <class T>
        std::shared_ptr<T> FirstOfType(const std::vector<std::shared_ptr<ISOBMFF::Box>>& boxes)
        {
            for (const auto& box : boxes)
            {
                if (auto typed = std::dynamic_pointer_cast<T>(box))
                {
                    return typed;
                }
            }
            return nullptr;
        }

        // The coded data an image of size may take (SecurityLimits::codedBytesPerPixel).
        uint64_t HEVCDataAllowance(const ImageSize& size, const ISOBMFF::SecurityLimits& limits)
        {
            uint64_t pixels = 0;
            uint64_t bytes = 0;
            if (__builtin_mul_overflow(size.width, size.height, &pixels) ||
                __builtin_mul_overflow(pixels, limits.codedBytesPerPixel, &bytes) ||
                __builtin_add_overflow(bytes, limits.codedHeaderRoom, &bytes))
            {
                return std::numeric_limits<uint64_t>::max();
            }
            return bytes;
        }

        // Appends the Annex B start code for a NAL unit of the given type: four bytes at the
        // start of the stream and before parameter sets, three bytes otherwise.
        void AppendStartCode(std::vector<uint8_t>& stream, uint8_t nalUnitType)
        {
            if (stream.empty() || IsParameterSet(nalUnitType))
            {
                stream.push_back(0x00);
            }
            stream.insert(stream.end(), {0x00, 0x00, 0x01});
        }

        // The coded NAL units of an item payload, each preceded by a 4-byte length, become
        // start-code-separated units.
        void AppendCodedData(std::vector<uint8_t>& stream, const std::vector<uint8_t>& payload)
        {
            size_t position = 0;
            while (position < payload.size())
            {
                if (payload.size() - position < 4)
                {
                    throw Error(ISOBMFF::Errors::NotEnoughData);
                }
                const uint32_t length = (uint32_t{payload[position]} << 24) | (uint32_t{payload[position + 1]} << 16) |
                                        (uint32_t{payload[position + 2]} << 8) | uint32_t{payload[position + 3]};
                position += 4;
                if (position == payload.size() || length == 0)
                {
                    throw Error(Errors::InvalidNALUnit);
                }

                const uint8_t header = payload[position++];
                AppendStartCode(stream, static_cast<uint8_t>((header >> 1) & 0x3F));
                stream.push_back(header);

                // A unit cut short right after its header byte ends the data quietly; one cut
                // short anywhere later is an error.
                if (position < payload.size() && length > 1)
                {
                    const size_t rest = length - 1;
                    if (payload.size() - position < rest)
                    {
                        throw Error(ISOBMFF::Errors::NotEnoughData);
                    }
                    const auto first = payload.begin() + static_cast<std::ptrdiff_t>(position);
                    stream.insert(stream.end(), first, first + static_cast<std::ptrdiff_t>(rest));
                    position += rest;
                }
            }
        }
    }

    namespace
    {
        // The parameter sets of the "hvcC" and the payload's NAL units, as one Annex B stream.
        std::vector<uint8_t> AnnexBStream(const ISOBMFF::HVCC& configuration, const std::vector<uint8_t>& payload)
        {
            std::vector<uint8_t> stream;
            stream.reserve(payload.size() + 256);
            for (const auto& array : configuration.GetArrays())
            {
                const uint8_t nalUnitType = array->GetNALUnitType();
                for (const auto& nalUnit : array->GetNALUnits())
                {
                    const auto bytes = nalUnit->GetData();
                    if (bytes.empty())
                    {
                        continue;
                    }
                    AppendStartCode(stream, nalUnitType);
                    stream.insert(stream.end(), bytes.begin(), bytes.end());
                }
            }
            AppendCodedData(stream, payload);
            return stream;
        }

        // The operating point ("a1op") and the layer shown ("lsel") of an AV1 picture.
        LayerSelection AV1LayerSelection(const std::vector<std::shared_ptr<ISOBMFF::Box>>& properties)
        {
            LayerSelection selection;
            if (const auto operatingPoint = FirstOfType<ISOBMFF::A1OP>(properties))
            {
                selection.operatingPoint = operatingPoint->GetOperatingPoint();
            }
            if (const auto layer = FirstOfType<ISOBMFF::LSEL>(properties);
                layer != nullptr && layer->GetLayerID() != ISOBMFF::LSEL::anyLayer)
            {
                selection.layer = layer->GetLayerID();
            }
            return selection;
        }

        // The payload's OBUs, behind the configuration OBUs of the "av1C" when the payload does
        // not bring its own sequence header (which image items normally do).
        std::vector<uint8_t> AV1Stream(const ISOBMFF::AV1C& configuration, const std::vector<uint8_t>& payload)
        {
            std::vector<uint8_t> stream;
            if (!ContainsOBU(payload, OBUSequenceHeader))
            {
                stream = configuration.GetConfigOBUs();
            }
            stream.insert(stream.end(), payload.begin(), payload.end());
            return stream;
        }
    }

    std::vector<ItemID> TargetsOf(const std::vector<ItemReference>& references)
    {
        std::vector<ItemID> targets;
        for (const ItemReference& reference : references)
        {
            targets.insert(targets.end(), reference.to.begin(), reference.to.end());
        }
        return targets;
    }

    struct File::Impl
    {
        std::string path;
        ISOBMFF::SecurityLimits limits;
        std::unique_ptr<ISOBMFF::BinaryFileStream> stream;
        std::shared_ptr<ISOBMFF::File> file;
        std::shared_ptr<ISOBMFF::FTYP> ftyp;
        std::shared_ptr<ISOBMFF::META> meta;
        std::shared_ptr<ISOBMFF::IINF> iinf;
        std::shared_ptr<ISOBMFF::ILOC> iloc;
        std::shared_ptr<ISOBMFF::ContainerBox> iprp;
        std::shared_ptr<ISOBMFF::IREF> iref; // null: the file has no item references
        std::shared_ptr<ISOBMFF::Box> idat;  // null: the file has no "idat"
        std::shared_ptr<ISOBMFF::PITM> pitm;
        std::shared_ptr<ISOBMFF::IPCO> ipco;
        std::shared_ptr<ISOBMFF::IPMA> ipma;
        bool isJPEG = false;

        // Taken once from the read-only tree, so lookups need not copy the child lists.
        std::vector<std::shared_ptr<ISOBMFF::Box>> properties;
        std::vector<std::shared_ptr<ISOBMFF::Box>> references;

        void Parse();
        void FindBoxes();
        bool StartsWithJPEGSignature();
        void ForgetBoxes();

        // The references that pass the filter, in file order (File::GetItemReferences).
        std::vector<ItemReference> References(const ReferenceFilter& filter) const;
        // The targets of the first "dimg", "thmb" or "cdsc" reference from the item.
        std::vector<ItemID> ReferencedItems(ItemID from) const;
        std::string ItemType(ItemID itemID) const;
        // True for an item that is neither "hvc1" nor "av01" nor a "grid", "iden" or "iovl" with
        // an input that is one (depth counts the derivations followed so far).
        bool IsCodedOtherwise(ItemID itemID, int depth) const;
        std::vector<std::shared_ptr<ISOBMFF::Box>> ItemProperties(ItemID itemID) const;
        // The items whose "colr" properties describe the item, in the order they are asked:
        // the item itself, then the coded tiles of a grid, the source of an identity ("iden")
        // and what describes it, or what describes the first input of an overlay ("iovl").
        std::vector<ItemID> ColourSources(ItemID itemID) const;
        void ReadFileExtents(const ISOBMFF::ILOC::Item& item, std::vector<uint8_t>& data) const;
        void ReadIdatExtents(const ISOBMFF::ILOC::Item& item, std::vector<uint8_t>& data) const;
    };

    void File::Impl::Parse()
    {
        try
        {
            ISOBMFF::Parser parser;
            parser.SetLimits(limits);
            parser.AddOption(ISOBMFF::Parser::Options::SkipMdatData);
            parser.Parse(*stream);
            file = parser.GetFile();
            stream->Seek(0, ISOBMFF::SeekDirection::Begin);
        }
        catch (const Error& error)
        {
            // The parser's own texts mean nothing to a user; every parse failure reads alike,
            // but callers still learn why.
            const ErrorCode cause = error.GetCode();
            throw Error(cause == ErrorCode::NotMediaFile ? ErrorCode::NotHEIC : cause,
                        std::string(Errors::NotValidHEIC.text));
        }
        catch (...)
        {
            throw Error(Errors::NotValidHEIC);
        }
    }

    void File::Impl::FindBoxes()
    {
        if (file == nullptr)
        {
            throw Error(Errors::NotValidHEIC);
        }

        ftyp = file->GetTypedBox<ISOBMFF::FTYP>("ftyp");
        meta = file->GetTypedBox<ISOBMFF::META>("meta");
        if (ftyp == nullptr)
        {
            throw Error(Errors::FTYPMissing);
        }
        if (meta == nullptr)
        {
            throw Error(Errors::METAMissing);
        }

        iinf = meta->GetTypedBox<ISOBMFF::IINF>("iinf");
        iloc = meta->GetTypedBox<ISOBMFF::ILOC>("iloc");
        iprp = meta->GetTypedBox<ISOBMFF::ContainerBox>("iprp");
        iref = meta->GetTypedBox<ISOBMFF::IREF>("iref");
        idat = meta->GetBox("idat");
        pitm = meta->GetTypedBox<ISOBMFF::PITM>("pitm");

        if (iinf == nullptr)
        {
            throw Error(Errors::IINFMissing);
        }
        if (iloc == nullptr)
        {
            throw Error(Errors::ILOCMissing);
        }
        if (iprp == nullptr)
        {
            throw Error(Errors::IPRPMissing);
        }
        // "iref" is optional: a file whose items reference nothing (a single coded image)
        // has none, and that is a valid photo.
        if (pitm == nullptr)
        {
            throw Error(Errors::PITMMissing);
        }

        ipco = iprp->GetTypedBox<ISOBMFF::IPCO>("ipco");
        ipma = iprp->GetTypedBox<ISOBMFF::IPMA>("ipma");
        if (ipco == nullptr)
        {
            throw Error(Errors::IPCOMissing);
        }
        if (ipma == nullptr)
        {
            throw Error(Errors::IPMAMissing);
        }

        properties = ipco->GetBoxes();
        if (iref != nullptr)
        {
            references = iref->GetBoxes();
        }

        // The brands say little: cameras write "heix", image sequences "msf1", many files only
        // "mif1", AVIF files "avif" or "avis". What counts is how the primary image is coded.
        if (IsCodedOtherwise(pitm->GetItemID(), 0))
        {
            throw Error(Errors::NeitherHEVCNorAV1);
        }
    }

    bool File::Impl::IsCodedOtherwise(ItemID itemID, int depth) const
    {
        const std::string type = ItemType(itemID);
        if (IsCodedImageType(type))
        {
            return false;
        }
        if (type != "grid" && type != "iden" && type != "iovl")
        {
            return true;
        }
        // A derived image is coded as its inputs are; one without inputs has nothing to say
        // (it fails when it is converted). An identity of a grid is as deep as they go.
        const std::vector<ItemID> sources = ReferencedItems(itemID);
        if (sources.empty() || depth > 2)
        {
            return false;
        }
        return std::all_of(sources.begin(), sources.end(), [&](ItemID source)
                           { return source != itemID && IsCodedOtherwise(source, depth + 1); });
    }

    bool File::Impl::StartsWithJPEGSignature()
    {
        // Stream errors here (a file that cannot be opened, or of fewer than three bytes)
        // propagate with their own texts.
        uint8_t signature[3] = {};
        stream->Seek(0, ISOBMFF::SeekDirection::Begin);
        stream->Peek(signature, 0, sizeof(signature));
        return signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF;
    }

    void File::Impl::ForgetBoxes()
    {
        file.reset();
        ftyp.reset();
        meta.reset();
        iinf.reset();
        iloc.reset();
        iprp.reset();
        iref.reset();
        idat.reset();
        pitm.reset();
        ipco.reset();
        ipma.reset();
        properties.clear();
        references.clear();
    }

    std::vector<ItemReference> File::Impl::References(const ReferenceFilter& filter) const
    {
        std::vector<ItemReference> result;
        for (const auto& box : references)
        {
            const auto reference = std::dynamic_pointer_cast<ISOBMFF::SingleItemTypeReferenceBox>(box);
            if (reference == nullptr || (!filter.type.empty() && reference->GetName() != filter.type) ||
                (filter.from && reference->GetFromItemID() != *filter.from))
            {
                continue;
            }
            std::vector<ItemID> to = reference->GetToItemIDs();
            if (filter.to && std::find(to.begin(), to.end(), *filter.to) == to.end())
            {
                continue;
            }
            result.push_back({reference->GetName(), reference->GetFromItemID(), std::move(to)});
        }
        return result;
    }

    std::vector<ItemID> File::Impl::ReferencedItems(ItemID from) const
    {
        // Only the three kinds that have always been read count here; the auxiliary references
        // of alpha planes would otherwise stand in for a grid's tiles.
        for (ItemReference& reference : References({.from = from}))
        {
            if (reference.type == "dimg" || reference.type == "thmb" || reference.type == "cdsc")
            {
                return std::move(reference.to);
            }
        }
        return {};
    }

    std::string File::Impl::ItemType(ItemID itemID) const
    {
        if (iinf == nullptr)
        {
            return {};
        }
        const auto entry = iinf->GetItemInfo(itemID);
        return entry == nullptr ? std::string() : entry->GetItemType();
    }

    std::vector<std::shared_ptr<ISOBMFF::Box>> File::Impl::ItemProperties(ItemID itemID) const
    {
        std::vector<std::shared_ptr<ISOBMFF::Box>> result;
        const auto entry = ipma == nullptr ? nullptr : ipma->GetEntry(itemID);
        if (entry == nullptr)
        {
            return result;
        }
        for (const auto& association : entry->GetAssociations())
        {
            const size_t index = association->GetPropertyIndex();
            if (index != 0 && index <= properties.size())
            {
                result.push_back(properties[index - 1]);
            }
        }
        return result;
    }

    void File::Impl::ReadFileExtents(const ISOBMFF::ILOC::Item& item, std::vector<uint8_t>& data) const
    {
        stream->Seek(0, ISOBMFF::SeekDirection::End);
        const uint64_t fileSize = stream->Tell();

        for (const auto& extent : item.GetExtents())
        {
            const uint64_t start = ExtentStart(item.GetBaseOffset(), extent->GetOffset());
            if (start > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            {
                throw Error(ISOBMFF::Errors::BadNumericCast);
            }
            const uint64_t length = extent->GetLength();
            stream->Seek(static_cast<int64_t>(start), ISOBMFF::SeekDirection::Begin);
            if (length > fileSize - start)
            {
                throw Error(ISOBMFF::Errors::NotEnoughData);
            }
            CheckPayloadFits(data.size(), length, fileSize);

            const size_t collected = data.size();
            data.resize(collected + length);
            stream->Read(data.data() + collected, length);
            stream->Seek(0, ISOBMFF::SeekDirection::Begin);
        }
    }

    void File::Impl::ReadIdatExtents(const ISOBMFF::ILOC::Item& item, std::vector<uint8_t>& data) const
    {
        const std::vector<uint8_t> idatData = idat->GetData();
        for (const auto& extent : item.GetExtents())
        {
            const uint64_t start = ExtentStart(item.GetBaseOffset(), extent->GetOffset());
            const uint64_t length = extent->GetLength();
            if (start > idatData.size() || length > idatData.size() - start)
            {
                throw Error(ISOBMFF::Errors::NotEnoughData);
            }
            CheckPayloadFits(data.size(), length, idatData.size());

            const auto first = idatData.begin() + static_cast<std::ptrdiff_t>(start);
            data.insert(data.end(), first, first + static_cast<std::ptrdiff_t>(length));
        }
    }

    File::File(const std::string& path, const ISOBMFF::SecurityLimits& limits) : impl(std::make_unique<Impl>())
    {
        impl->path = path;
        impl->limits = limits;
        impl->stream = std::make_unique<ISOBMFF::BinaryFileStream>(path);

        try
        {
            impl->Parse();
            impl->FindBoxes();
        }
        catch (const std::runtime_error&)
        {
            if (!impl->StartsWithJPEGSignature())
            {
                throw;
            }
            impl->ForgetBoxes();
            impl->isJPEG = true;
        }
    }

    File::~File() = default;

    bool File::IsJPEG() const
    {
        return impl->isJPEG;
    }

    ItemID File::GetPrimaryItemID() const
    {
        return impl->pitm == nullptr ? 0 : impl->pitm->GetItemID();
    }

    ItemID File::GetThumbnailItemID() const
    {
        const auto thumbnails = impl->References({.type = "thmb", .to = GetPrimaryItemID()});
        return thumbnails.empty() ? 0 : thumbnails.front().from;
    }

    std::vector<ItemID> File::GetItemIDs() const
    {
        std::vector<ItemID> ids;
        if (impl->iinf != nullptr)
        {
            for (const auto& entry : impl->iinf->GetEntries())
            {
                ids.push_back(entry->GetItemID());
            }
        }
        return ids;
    }

    std::string File::GetItemType(ItemID itemID) const
    {
        return impl->ItemType(itemID);
    }

    bool File::IsItemHidden(ItemID itemID) const
    {
        const auto entry = impl->iinf == nullptr ? nullptr : impl->iinf->GetItemInfo(itemID);
        return entry != nullptr && (entry->GetFlags() & 1) != 0;
    }

    std::vector<ItemReference> File::GetItemReferences(const ReferenceFilter& filter) const
    {
        return impl->References(filter);
    }

    std::string File::GetItemContentType(ItemID itemID) const
    {
        const auto entry = impl->iinf == nullptr ? nullptr : impl->iinf->GetItemInfo(itemID);
        return entry == nullptr || entry->GetItemType() != "mime" ? std::string() : entry->GetContentType();
    }

    std::vector<std::shared_ptr<ISOBMFF::Box>> File::GetItemProperties(ItemID itemID) const
    {
        return impl->ItemProperties(itemID);
    }

    std::vector<ItemID> File::Impl::ColourSources(ItemID itemID) const
    {
        std::vector<ItemID> sources{itemID};
        const std::string type = ItemType(itemID);
        const std::vector<ItemID> inputs = ReferencedItems(itemID);
        if (type == "iovl")
        {
            // An overlay is described by its first input, which is never an overlay itself.
            if (!inputs.empty() && inputs.front() != itemID && ItemType(inputs.front()) != "iovl")
            {
                const std::vector<ItemID> first = ColourSources(inputs.front());
                sources.insert(sources.end(), first.begin(), first.end());
            }
            return sources;
        }
        if (type != "grid" && type != "iden")
        {
            return sources;
        }
        // A grid is described by its coded tiles, an identity by its source (coded or a grid).
        // Neither follows another identity or an overlay, so the walk always ends.
        for (const ItemID input : inputs)
        {
            const std::string inputType = ItemType(input);
            if (input != itemID && (IsCodedImageType(inputType) || (type == "iden" && inputType == "grid")))
            {
                const std::vector<ItemID> more = ColourSources(input);
                sources.insert(sources.end(), more.begin(), more.end());
            }
        }
        return sources;
    }

    std::shared_ptr<ISOBMFF::COLR> File::GetColourInformation(ItemID itemID, const std::string& colourType) const
    {
        for (const ItemID source : impl->ColourSources(itemID))
        {
            for (const auto& property : impl->ItemProperties(source))
            {
                auto colour = std::dynamic_pointer_cast<ISOBMFF::COLR>(property);
                if (colour != nullptr && (colourType.empty() || colour->GetColourType() == colourType))
                {
                    return colour;
                }
            }
        }
        return nullptr;
    }

    ImageSize File::GetImageSize(ItemID itemID) const
    {
        const auto extents = FirstOfType<ISOBMFF::ISPE>(impl->ItemProperties(itemID));
        if (extents == nullptr)
        {
            return {0, 0};
        }
        return {extents->GetDisplayWidth(), extents->GetDisplayHeight()};
    }

    void File::GetItemData(ItemID itemID, std::vector<uint8_t>& data) const
    {
        data.clear();
        if (impl->iloc == nullptr)
        {
            return;
        }

        // Unlike every other lookup by ID, the last matching location wins.
        std::shared_ptr<ISOBMFF::ILOC::Item> location;
        for (const auto& item : impl->iloc->GetItems())
        {
            if (item->GetItemID() == itemID)
            {
                location = item;
            }
        }
        if (location == nullptr)
        {
            return;
        }

        switch (location->GetConstructionMethod())
        {
        case 0:
            impl->ReadFileExtents(*location, data);
            break;
        case 1:
            if (impl->idat == nullptr)
            {
                throw Error(Errors::IDATMissing);
            }
            impl->ReadIdatExtents(*location, data);
            break;
        default:
            // Data in other items is not served: the payload stays empty.
            break;
        }
    }

    void File::GetCodedData(ItemID itemID, std::vector<CodedStream>& data) const
    {
        data.clear();

        std::vector<ItemID> tiles;
        const std::string type = impl->ItemType(itemID);
        if (type == "grid")
        {
            for (const ItemID tile : impl->ReferencedItems(itemID))
            {
                if (IsCodedImageType(impl->ItemType(tile)))
                {
                    tiles.push_back(tile);
                }
            }
        }
        else if (IsCodedImageType(type))
        {
            tiles.push_back(itemID);
        }
        else if (type == "iden")
        {
            // The identity shows its source's picture (turned by its own properties).
            const auto sources = impl->ReferencedItems(itemID);
            const std::string sourceType = sources.empty() ? std::string() : impl->ItemType(sources.front());
            if (IsCodedImageType(sourceType) || sourceType == "grid")
            {
                GetCodedData(sources.front(), data);
            }
            return;
        }
        else
        {
            return;
        }

        const ImageSize imageSize = GetImageSize(itemID);
        const uint64_t allowance = HEVCDataAllowance(imageSize, impl->limits);
        uint64_t total = 0;
        std::vector<uint8_t> payload;
        for (const ItemID tile : tiles)
        {
            const auto tileProperties = impl->ItemProperties(tile);
            const auto size = FirstOfType<ISOBMFF::ISPE>(tileProperties);
            const bool av1 = impl->ItemType(tile) == "av01";
            GetItemData(tile, payload);
            std::vector<uint8_t> stream;
            if (av1)
            {
                const auto configuration = FirstOfType<ISOBMFF::AV1C>(tileProperties);
                if (configuration == nullptr || size == nullptr || payload.empty())
                {
                    continue;
                }
                stream = AV1Stream(*configuration, payload);
            }
            else
            {
                const auto configuration = FirstOfType<ISOBMFF::HVCC>(tileProperties);
                if (configuration == nullptr || size == nullptr || payload.size() < 5)
                {
                    continue;
                }
                stream = AnnexBStream(*configuration, payload);
            }

            total += stream.size();
            if (total > allowance)
            {
                data.clear();
                throw Errors::CodedDataTooLarge(av1 ? "AV1" : "HEVC", imageSize);
            }
            data.push_back(CodedStream{av1 ? Codec::AV1 : Codec::HEVC, ImageSize{size->GetDisplayWidth(), size->GetDisplayHeight()},
                                       std::move(stream), av1 ? AV1LayerSelection(tileProperties) : LayerSelection{}});
        }
    }
}
