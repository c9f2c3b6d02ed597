/*
 * Collects a picture's colour information, Exif and XMP from a HEIF file, and decides what
 * metadata an encoder receives. ReadSourceMetadata fills a SourceMetadata; PictureProfile and
 * PrepareOutputMetadata then work only from it. PrepareOutputMetadata settles whether the pixels
 * must be transformed upright. The pixels are left as stored only when Exif goes out with an
 * orientation tag naming exactly the picture's turn. The XMP orientation is then rewritten or not
 * to match that decision.
 */
#include "heic/conversion/OutputMetadata.hpp"

#include "heic/file/File.hpp"
#include "heic/file/ImageItems.hpp"
#include "heic/metadata/ColourProfiles.hpp"
#include "heic/metadata/ExifEditing.hpp"
#include "heic/metadata/ExifPayload.hpp"
#include "heic/metadata/XMPPacket.hpp"
#include "isobmff/PropertyBoxes.hpp"

namespace HEIC
{
    namespace
    {
        constexpr const char* xmpContentType = "application/rdf+xml";

        // The last item of the type (and content type) in the file; 0 when there is none.
        ItemID LastItem(const File& file, const std::string& type, const std::string& contentType = {})
        {
            // The loop does not stop at a match, so the item latest in GetItemIDs order wins; 0 is
            // the "none" value that callers test as false.
            ItemID found = 0;
            for (const ItemID itemID : file.GetItemIDs())
            {
                // An empty contentType matches items of any content type.
                if (file.GetItemType(itemID) == type &&
                    (contentType.empty() || file.GetItemContentType(itemID) == contentType))
                {
                    found = itemID;
                }
            }
            return found;
        }

        // The Exif orientation tag's value for a picture stored turned the other way: the turn
        // a viewer makes.
        constexpr uint16_t ExifOrientationOfTurn(Turn turn)
        {
            // These are the standard Exif orientation values: for example, 6 tells a viewer to
            // turn the stored pixels 90° clockwise.
            switch (turn)
            {
            case Turn::None:
                return 1;
            case Turn::Clockwise90:
                return 6;
            case Turn::Clockwise180:
                return 3;
            case Turn::Clockwise270:
                return 8;
            }
            // Reached only for a value outside the enumerators; 0 is no valid tag, so
            // TagShowsTransform then returns false.
            return 0;
        }

        // A viewer that follows the tag of exif shows the stored pixels as transform makes them.
        bool TagShowsTransform(const std::vector<uint8_t>& exif, const PictureTransform& transform)
        {
            // A tag can only express a turn here, so any transform beyond one (per OnlyTurns) must
            // be applied to the pixels.
            if (!transform.OnlyTurns())
            {
                return false;
            }
            const std::optional<uint16_t> tag = ExifOrientation(exif);
            // A missing or unreadable tag counts as not matching, which leads to transformed
            // pixels.
            return tag && *tag == ExifOrientationOfTurn(transform.orientation.turn);
        }

        std::string WithoutTrailingZeros(std::string text)
        {
            // Only NUL padding at the end is removed; NULs inside the packet stay.
            while (!text.empty() && text.back() == '\0')
            {
                text.pop_back();
            }
            return text;
        }
    }

    SourceMetadata ReadSourceMetadata(const File& file, ItemID picture, bool withMetadata, MetadataItems items)
    {
        SourceMetadata source;
        if (const auto colour = file.GetColourInformation(picture))
        {
            source.iccProfile = colour->GetICCProfile();
            // A camera may put its "nclx" before the profile.
            for (const char* profileType : {"prof", "rICC"})
            {
                // A profile is looked for only while none is found yet, so the first colour
                // property's own profile beats "prof", and "prof" beats "rICC".
                if (const auto profile = source.iccProfile.empty() ? file.GetColourInformation(picture, profileType)
                                                                   : nullptr)
                {
                    source.iccProfile = profile->GetICCProfile();
                }
            }
            // The nclx code points are kept only when no ICC profile was found anywhere, since a
            // profile describes the colours fully.
            if (source.iccProfile.empty() && colour->GetColourType() == "nclx")
            {
                source.colourDescription =
                    SourceMetadata::ColourDescription{colour->GetColourPrimaries(), colour->GetTransferCharacteristics()};
            }
        }
        // Colour information is read in every case; only the Exif and XMP reads depend on
        // withMetadata.
        if (!withMetadata)
        {
            return source;
        }
        const bool described = items == MetadataItems::DescribingPicture;
        // A result of 0 means no such item, and the block is skipped, leaving exif empty.
        if (const ItemID exifItem = described ? DescribingItem(file, picture, "Exif") : LastItem(file, "Exif"))
        {
            std::vector<uint8_t> item;
            file.GetItemData(exifItem, item);
            source.exif = MakeExifSegmentPayload(item);
        }
        if (const ItemID xmpItem = described ? DescribingItem(file, picture, "mime", xmpContentType)
                                             : LastItem(file, "mime", xmpContentType))
        {
            std::vector<uint8_t> item;
            file.GetItemData(xmpItem, item);
            source.xmp = WithoutTrailingZeros(std::string(item.begin(), item.end()));
        }
        return source;
    }

    std::vector<uint8_t> PictureProfile(const SourceMetadata& source)
    {
        // A profile wins over nclx; with neither, the empty profile is returned unchanged.
        if (!source.iccProfile.empty() || !source.colourDescription)
        {
            return source.iccProfile;
        }
        return MakeProfileForColourDescription(source.colourDescription->primaries,
                                               source.colourDescription->transfer);
    }

    OutputMetadata PrepareOutputMetadata(const SourceMetadata& source, const FormatCapabilities& capabilities,
                                         const OutputMetadataChoices& choices, const PictureTransform& transform)
    {
        OutputMetadata output;
        PictureMetadata& metadata = output.metadata;
        // After conversion to sRGB, the source profile no longer describes the pixels, so none is
        // attached.
        if (capabilities.iccProfile && !choices.convertToSRGB)
        {
            metadata.iccProfile = PictureProfile(source);
        }
        const bool keepExif = choices.keepMetadata && capabilities.exif;
        // Leaving the turn to viewers needs all three: Exif going out, a format whose viewers
        // honour the tag, and a tag matching the turn.
        const bool viewersTurn = keepExif && capabilities.orientationTag && TagShowsTransform(source.exif, transform);
        if (keepExif)
        {
            // The second option is set exactly when the pixels will be transformed, the case in
            // which the outgoing tag must say 1.
            metadata.exif = ChangeExifPayload(source.exif, {choices.removeLocation, !viewersTurn});
        }
        // If the changed Exif came out empty (a damaged payload left out), no tag survives to turn
        // the picture, so the pixels are transformed after all.
        output.turnUpright = !viewersTurn || metadata.exif.empty();
        if (choices.keepMetadata && capabilities.xmp)
        {
            // The XMP orientation follows turnUpright, so it agrees with the Exif decision above.
            metadata.xmp = ChangeXMPPacket(source.xmp, {choices.removeLocation, output.turnUpright});
        }
        return output;
    }
}
