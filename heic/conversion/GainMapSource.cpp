/*
 * Finds the gain map of a picture in a HEIF file and builds the description of how to apply it.
 * There are two routes: an ISO "tmap" derived item, whose payload is parsed, and an Apple gain map
 * auxiliary image, whose headroom comes from XMP or the maker note. Each route checks its
 * description with CheckGainMapDescription. When a candidate it has found fails, that route logs
 * the reason and gives up. FindGainMap tries the tone map route first and the Apple route after
 * it. It catches every failure of the file's own queries, so no exception leaves it.
 */
#include "heic/conversion/GainMapSource.hpp"

#include "heic/compose/AuxiliaryImages.hpp"
#include "heic/file/File.hpp"
#include "heic/metadata/AppleMakerNote.hpp"
#include "heic/runtime/Task.hpp"

#include <cmath>
#include <exception>
#include <stdexcept>
#include <string>

namespace HEIC
{
    namespace
    {
        constexpr char appleGainMapType[] = "urn:com:apple:photo:2020:aux:hdrgainmap";

        // The reason comes from the caught exception's message, so each throw below words its text
        // to follow "left out: ".
        void LogLeftOut(ItemID gainMap, const std::string& reason)
        {
            Task::Log("Gain map item ID " + std::to_string(gainMap) + " left out: " + reason +
                      "; the picture is written without HDR");
        }

        // A description the Ultra HDR file can carry, of one coding for all three channels or
        // one for each.
        GainMapDescription Usable(GainMapDescription description)
        {
            // If the check throws, the caller's catch logs the gain map as left out instead of
            // returning a description the writer cannot carry.
            CheckGainMapDescription(description);
            return description;
        }

        std::optional<GainMapSource> FromToneMapItem(const File& file, ItemID picture)
        {
            // A tone map item derives from its inputs: to[0] is taken as the base picture and
            // to[1] as the gain map.
            for (const ItemReference& reference : file.GetItemReferences({.type = "dimg"}))
            {
                // Only a "tmap" item with exactly two inputs, the first being this picture, is a
                // candidate; anything else is skipped without a log line.
                if (reference.to.size() != 2 || reference.to[0] != picture ||
                    file.GetItemType(reference.from) != "tmap")
                {
                    continue;
                }
                const ItemID gainMap = reference.to[1];
                // The first matching tmap item decides this route: if it fails, no later tmap item
                // is tried, and FindGainMap goes on to the Apple route.
                try
                {
                    std::vector<uint8_t> payload;
                    file.GetItemData(reference.from, payload);
                    // An empty payload has no version byte, so it is rejected the same way as a
                    // nonzero version.
                    if (payload.empty() || payload[0] != 0)
                    {
                        throw std::runtime_error("its tone map item is of an unknown version");
                    }
                    // The parser receives the metadata without the version byte.
                    payload.erase(payload.begin());
                    return GainMapSource{gainMap, Usable(ParseISOGainMapMetadata(payload))};
                }
                catch (const std::exception& error)
                {
                    LogLeftOut(gainMap, error.what());
                    return std::nullopt;
                }
            }
            return std::nullopt;
        }

        // The headroom (a linear ratio) that Apple's metadata gives the gain map: the number
        // itself where an XMP packet holds it, else worked out from the maker note.
        double AppleHeadroom(const File& file, ItemID gainMap, const SourceMetadata& picture)
        {
            // Only items linked to the gain map itself are read, never the file's last ones, so
            // another image's XMP cannot be taken for the gain map's.
            const SourceMetadata own = ReadSourceMetadata(file, gainMap, true, MetadataItems::DescribingPicture);
            // The gain map's own packet is checked before the picture's, and the first packet that
            // yields a number wins.
            for (const std::string* packet : {&own.xmp, &picture.xmp})
            {
                if (const std::optional<double> headroom = AppleXMPHeadroom(*packet))
                {
                    return *headroom;
                }
            }
            if (const std::optional<AppleHDRTags> tags = ReadAppleHDRTags(picture.exif))
            {
                // The maker note gives stops, turned here into a linear ratio: 1.5 stops gives
                // exp2(1.5) ≈ 2.83.
                return std::exp2(AppleHeadroomStops(tags->tag33, tags->tag48));
            }
            throw std::runtime_error(
                "its headroom is given neither by the Apple maker note (tags 33 and 48) nor by XMP data");
        }

        std::optional<GainMapSource> FromAppleAuxiliaryImage(const File& file, ItemID picture,
                                                             const SourceMetadata& pictureMetadata)
        {
            for (const AuxiliaryImage& auxiliary : AuxiliaryImagesOf(file, picture))
            {
                if (auxiliary.kind != AuxiliaryKind::GainMap)
                {
                    continue;
                }
                try
                {
                    // A gain map auxiliary image of any other type has no metadata this code can
                    // read.
                    if (auxiliary.type != appleGainMapType)
                    {
                        throw std::runtime_error("no metadata describes it");
                    }
                    const double headroom = AppleHeadroom(file, auxiliary.id, pictureMetadata);
                    // A headroom of 1 or less makes the HDR rendition no brighter than the SDR
                    // one; a NaN or infinite value is rejected too, since it would fail both tests
                    // otherwise.
                    if (!std::isfinite(headroom) || headroom <= 1.0)
                    {
                        throw std::runtime_error("its headroom of " + std::to_string(headroom) +
                                                 " adds nothing to the picture");
                    }
                    return GainMapSource{auxiliary.id, Usable(AppleGainMapDescription(headroom))};
                }
                catch (const std::exception& error)
                {
                    LogLeftOut(auxiliary.id, error.what());
                    return std::nullopt;
                }
            }
            return std::nullopt;
        }
    }

    std::optional<GainMapSource> FindGainMap(const File& file, ItemID picture, const SourceMetadata& pictureMetadata)
    {
        // This catch covers failures outside the per-candidate try blocks, such as listing
        // references or auxiliary images.
        try
        {
            // A failed tmap candidate returns nullopt after logging, so the Apple auxiliary image
            // is still looked for.
            if (std::optional<GainMapSource> source = FromToneMapItem(file, picture))
            {
                return source;
            }
            return FromAppleAuxiliaryImage(file, picture, pictureMetadata);
        }
        catch (const std::exception& error)
        {
            Task::Log(std::string("Gain map not looked for: ") + error.what());
            return std::nullopt;
        }
    }
}
