/*
 * Picks a file's top-level images and finds the items that describe an image, using only the File
 * queries. One pass over all item references gathers the items to exclude, then the item IDs are
 * filtered by type, the hidden flag and an "auxC" property. Nothing is cached, so each call reads
 * the references again.
 */
#include "heic/file/ImageItems.hpp"

#include "heic/file/File.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>

namespace HEIC
{
    namespace
    {
        constexpr std::array<std::string_view, 6> imageItemTypes = {"hvc1", "av01", "grid", "iovl", "iden", "jpeg"};

        bool IsImageType(const std::string& type)
        {
            return std::find(imageItemTypes.begin(), imageItemTypes.end(), type) != imageItemTypes.end();
        }

        bool HasAuxiliaryProperty(const File& file, ItemID item)
        {
            const auto properties = file.GetItemProperties(item);
            return std::any_of(properties.begin(), properties.end(),
                               [](const auto& property) { return property->GetName() == "auxC"; });
        }
    }

    std::vector<ItemID> TopLevelImageIDs(const File& file)
    {
        std::vector<ItemID> images;
        if (file.IsJPEG())
        {
            return images;
        }
        // Thumbnails and auxiliary images are excluded as reference sources. Derived-image inputs
        // are excluded as targets of every "dimg" reference, not only the first.
        std::set<ItemID> leftOut;
        for (const ItemReference& reference : file.GetItemReferences())
        {
            if (reference.type == "thmb" || reference.type == "auxl")
            {
                leftOut.insert(reference.from);
            }
            else if (reference.type == "dimg")
            {
                leftOut.insert(reference.to.begin(), reference.to.end());
            }
        }

        const ItemID primary = file.GetPrimaryItemID();
        if (primary != 0)
        {
            // The primary item goes first without any of the other tests, so a hidden primary
            // item, or one that is the target of a "dimg" reference, is still listed.
            images.push_back(primary);
        }
        for (const ItemID item : file.GetItemIDs())
        {
            // The find also drops repeated item IDs. The "auxC" scan runs last, only for items
            // that pass every other test.
            if (std::find(images.begin(), images.end(), item) != images.end() || leftOut.count(item) != 0 ||
                !IsImageType(file.GetItemType(item)) || file.IsItemHidden(item) || HasAuxiliaryProperty(file, item))
            {
                continue;
            }
            images.push_back(item);
        }
        return images;
    }

    ItemID DescribingItem(const File& file, ItemID image, const std::string& itemType, const std::string& contentType)
    {
        // An empty contentType accepts any content type. When several items match, the first
        // reference in file order wins.
        for (const ItemReference& reference : file.GetItemReferences({.type = "cdsc", .to = image}))
        {
            if (file.GetItemType(reference.from) == itemType &&
                (contentType.empty() || file.GetItemContentType(reference.from) == contentType))
            {
                return reference.from;
            }
        }
        return 0;
    }
}
