#pragma once

#include "heic/encoders/OutputFormats.hpp"
#include "heic/encoders/PictureEncoder.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/PictureTransform.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    class File;

    // What a source file says about one of its pictures besides the pixels.
    struct SourceMetadata
    {
        // The last "Exif" item as a JPEG APP1 payload ("Exif\0\0" and the TIFF data); empty
        // when there is none or it cannot be used (MakeExifSegmentPayload logs why).
        std::vector<uint8_t> exif;
        // The last XMP item: a "mime" item of content type "application/rdf+xml".
        std::string xmp;
        // The ICC profile of the picture's colour property.
        std::vector<uint8_t> iccProfile;
        // The code points of an "nclx" colour property, when that is the picture's only
        // description of its colours.
        struct ColourDescription
        {
            uint16_t primaries = 2;
            uint16_t transfer = 2;
        };
        std::optional<ColourDescription> colourDescription;
    };

    // Where the Exif and XMP data of a picture are looked for: the file's last items of those
    // kinds (the primary image's, as phones write them), or only the items that describe the
    // picture through a "cdsc" reference (any other image of the file).
    enum class MetadataItems
    {
        LastOfFile,
        DescribingPicture
    };

    // Reads the picture's colour information, and its Exif and XMP data when withMetadata is set
    // (reading them is skipped when nothing will use them). Fails only as the file's own queries
    // fail.
    SourceMetadata ReadSourceMetadata(const File& file, ItemID picture, bool withMetadata,
                                      MetadataItems items = MetadataItems::LastOfFile);

    // The ICC profile the decoded pixels are described by: the file's own, else one made for
    // its "nclx" description (empty for sRGB; see ColourProfiles.hpp).
    std::vector<uint8_t> PictureProfile(const SourceMetadata& source);

    // How the output is made, as far as its metadata is concerned.
    struct OutputMetadataChoices
    {
        // Exif and XMP go out together, or neither does.
        bool keepMetadata = true;
        // No GPS directory in the Exif data and no location properties in the XMP packet.
        bool removeLocation = false;
        // The pixels are converted to sRGB, so no profile describes them.
        bool convertToSRGB = false;
    };

    struct OutputMetadata
    {
        // What the encoder receives.
        PictureMetadata metadata;
        // The pixels must be transformed as the picture's properties say (cropped, mirrored,
        // turned) before encoding; otherwise they go out as stored.
        bool turnUpright = false;
    };

    // What an encoder of a format with the given capabilities receives, by the same rules for
    // every format: the picture's profile; the Exif data and XMP packet changed as the choices
    // say, damaged ones left out with a log line. Pixels stay as stored only where they need
    // no more than a turn, the format's viewers turn them by the Exif orientation tag, and Exif
    // data goes out whose tag names exactly that turn (as every phone photo's does). Otherwise
    // they are transformed and the orientation tags that go out (Exif and XMP tiff:Orientation)
    // say 1, so that no viewer turns them again.
    OutputMetadata PrepareOutputMetadata(const SourceMetadata& source, const FormatCapabilities& capabilities,
                                         const OutputMetadataChoices& choices, const PictureTransform& transform);
}
