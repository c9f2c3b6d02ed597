/*
 * Classifies auxiliary images by their "auxC" type and links images and their auxiliaries through
 * "auxl" references. AuxiliaryImagesOf walks the references pointing at an image and records each
 * referring item once, with its kind, size and type. ImageOfAuxiliary follows one auxiliary's
 * references back to its image. Alpha recognition goes through IsAlphaAuxiliaryType, so it agrees
 * with FindAlphaImage.
 */
#include "heic/compose/AuxiliaryImages.hpp"

#include "heic/compose/AlphaPlane.hpp"
#include "heic/file/File.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string_view>

namespace HEIC
{
    namespace
    {
        constexpr std::array<std::string_view, 2> depthTypes = {"urn:mpeg:hevc:2015:auxid:2",
                                                                "urn:mpeg:mpegB:cicp:systems:auxiliary:depth"};
        constexpr std::array<std::string_view, 2> gainMapTypes = {"urn:com:apple:photo:2020:aux:hdrgainmap",
                                                                  "urn:com:samsung:photo:2024:aux:hdrgainmap"};

        // Exact, case-sensitive match; the auto parameter lets one helper serve both type arrays.
        bool Among(const auto& types, const std::string& type)
        {
            return std::find(types.begin(), types.end(), type) != types.end();
        }

        // The type of the item's first "auxC"; empty when it has none.
        std::string AuxiliaryTypeOf(const File& file, ItemID item)
        {
            for (const auto& property : file.GetItemProperties(item))
            {
                if (const auto auxiliary = std::dynamic_pointer_cast<ISOBMFF::AUXC>(property))
                {
                    return auxiliary->GetAuxiliaryType();
                }
            }
            return {};
        }
    }

    AuxiliaryKind AuxiliaryKindOf(const std::string& auxiliaryType)
    {
        // Alpha is tested first, then depth, then gain map; a type in none of the lists, including
        // the empty type, is Other.
        if (IsAlphaAuxiliaryType(auxiliaryType))
        {
            return AuxiliaryKind::Alpha;
        }
        if (Among(depthTypes, auxiliaryType))
        {
            return AuxiliaryKind::Depth;
        }
        return Among(gainMapTypes, auxiliaryType) ? AuxiliaryKind::GainMap : AuxiliaryKind::Other;
    }

    std::string AuxiliaryKindName(AuxiliaryKind kind)
    {
        switch (kind)
        {
        case AuxiliaryKind::Alpha:
            return "alpha";
        case AuxiliaryKind::Depth:
            return "depth";
        case AuxiliaryKind::GainMap:
            return "gain map";
        case AuxiliaryKind::Other:
            // Other breaks out to the shared return, which also covers any value outside the
            // enumerators.
            break;
        }
        return "other";
    }

    std::vector<AuxiliaryImage> AuxiliaryImagesOf(const File& file, ItemID image)
    {
        std::vector<AuxiliaryImage> images;
        try
        {
            for (const ItemReference& reference : file.GetItemReferences({.type = "auxl", .to = image}))
            {
                const ItemID id = reference.from;
                // The linear search keeps only the first occurrence of each item, so duplicate
                // references leave one entry, in first-reference order.
                const bool listed = std::any_of(images.begin(), images.end(),
                                                [id](const AuxiliaryImage& known) { return known.id == id; });
                if (id == image || listed)
                {
                    continue;
                }
                // An item without an "auxC" gets an empty type and kind Other.
                const std::string type = AuxiliaryTypeOf(file, id);
                images.push_back({id, AuxiliaryKindOf(type), file.GetImageSize(id), type});
            }
        }
        catch (const std::exception&)
        {
            // A file whose references or properties cannot be read offers no auxiliary images.
            images.clear();
        }
        // After an exception the list was cleared, so a partly read file yields no entries rather
        // than a partial list.
        return images;
    }

    ItemID ImageOfAuxiliary(const File& file, ItemID auxiliary)
    {
        // Unlike AuxiliaryImagesOf, nothing is caught here: a failure to read the references
        // reaches the caller.
        for (const ItemReference& reference : file.GetItemReferences({.type = "auxl", .from = auxiliary}))
        {
            for (const ItemID target : reference.to)
            {
                if (target != auxiliary)
                {
                    return target;
                }
            }
        }
        // Reached when no reference has a target other than the auxiliary itself.
        return 0;
    }
}
