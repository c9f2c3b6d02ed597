// HEIC::File over arbitrary bytes, held in a memory-backed file: construction, then every
// query on the primary item, its thumbnail and the first items of the file, including the
// payloads and the HEVC streams that a conversion would decode.
//
// Failures must be std::runtime_error and leave the object usable, so each query runs on its
// own; anything else is a finding.

#include "fuzz/MemoryFile.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ItemTransform.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace
{
    // Items beyond these are not queried: each query may read the whole file again, and a
    // long list of items would only repeat the same paths.
    constexpr std::size_t queriedItemLimit = 16;

    void Query(const std::function<void()>& query)
    {
        try
        {
            query();
        }
        catch (const std::runtime_error&)
        {
        }
    }

    void QueryItem(const HEIC::File& file, HEIC::ItemID itemID, bool decodeStreams)
    {
        Query([&] { file.GetItemType(itemID); });
        Query([&] { file.GetItemProperties(itemID); });
        Query([&] { HEIC::TransformOfItem(file, itemID); });
        Query([&] {
            if (const auto colour = file.GetColourInformation(itemID))
            {
                colour->GetICCProfile();
            }
        });
        Query([&] { file.GetImageSize(itemID); });
        Query([&] {
            std::vector<uint8_t> payload;
            file.GetItemData(itemID, payload);
        });
        if (decodeStreams)
        {
            Query([&] {
                std::vector<HEIC::CodedStream> streams;
                file.GetCodedData(itemID, streams);
            });
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Fuzz::MemoryFile input(data, size);
    std::unique_ptr<HEIC::File> file;
    try
    {
        file = std::make_unique<HEIC::File>(input.GetPath());
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    if (file->IsJPEG())
    {
        return 0;
    }

    const HEIC::ItemID primary = file->GetPrimaryItemID();
    HEIC::ItemID thumbnail = 0;
    Query([&] { thumbnail = file->GetThumbnailItemID(); });
    QueryItem(*file, primary, true);
    QueryItem(*file, thumbnail, true);

    std::vector<HEIC::ItemID> itemIDs;
    Query([&] { itemIDs = file->GetItemIDs(); });
    std::sort(itemIDs.begin(), itemIDs.end());
    itemIDs.erase(std::unique(itemIDs.begin(), itemIDs.end()), itemIDs.end());
    itemIDs.resize(std::min(itemIDs.size(), queriedItemLimit));
    for (const HEIC::ItemID itemID : itemIDs)
    {
        QueryItem(*file, itemID, false);
    }
    return 0;
}
