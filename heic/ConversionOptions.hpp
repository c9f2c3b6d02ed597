#pragma once

#include "isobmff/SecurityLimits.hpp"

#include <cstdint>

namespace HEIC
{
    // The file formats a picture can be converted to. The values are the ones the application
    // stores for its format setting.
    enum class OutputFormat
    {
        JPEG = 0,
        PNG = 1,
        WebP = 2,
        TIFF = 3
    };

    // Which picture of a file is converted.
    enum class ImageChoice
    {
        Primary,
        // The file's embedded thumbnail; a file without one fails with "Bad item ID".
        Thumbnail,
        // The image item ConversionOptions::itemID names (one of a file's several images, see
        // ImageItems.hpp); 0 fails with "Bad item ID". Its Exif and XMP data are the items that
        // describe it, unless it is the primary image.
        Item,
        // The auxiliary image ConversionOptions::itemID names (a depth map, a gain map, ...; see
        // AuxiliaryImages.hpp), as a grey picture of its luma alone at its own size, turned and
        // mirrored as the rotation and mirror properties of the image it belongs to (the target
        // of its "auxl" reference) turn the image, never by its own or by a crop, and with no
        // Exif or XMP data. An item that belongs to no image fails with "Bad item ID".
        Auxiliary
    };

    // The colour a picture with an alpha plane is put over for a format without alpha, 8 bits a
    // channel.
    struct BackgroundColour
    {
        uint8_t red = 255;
        uint8_t green = 255;
        uint8_t blue = 255;

        friend bool operator==(const BackgroundColour&, const BackgroundColour&) = default;
    };

    // Everything that decides how one source becomes one destination, so that a new choice is
    // one more field here and not one more parameter through every caller.
    struct ConversionOptions
    {
        OutputFormat format = OutputFormat::JPEG;
        // 0 to 100, for the formats that have a quality; above 100 is taken as 100.
        unsigned int quality = 90;
        // Carries the photo's Exif data and XMP packet into formats that hold them, leaving the
        // pixels as stored for the viewer to turn by the orientation tag where the format's
        // viewers do. Never for a thumbnail; for an image chosen by item, its own metadata.
        bool keepEXIF = true;
        // With keepEXIF: leaves out the Exif GPS directory and the XMP location properties.
        bool stripLocation = false;
        // Converts the pixels to sRGB from the picture's profile (ICC or "nclx") with the
        // perceptual intent, and embeds no profile.
        bool sRGB = false;
        // Gives the destination the photo's Exif DateTimeOriginal (in the zone of
        // OffsetTimeOriginal when given) as its times, instead of the source file's times;
        // sources without it keep the usual rule.
        bool timeFromExif = false;
        // For the formats that can be lossless or lossy (WebP): lossless, ignoring the quality.
        bool lossless = false;
        // The longest side of the output in pixels: a larger picture is shrunk, after it has
        // been turned upright, to fit (keeping its shape); a smaller one is kept as it is.
        // 0 keeps every picture at its size.
        uint64_t maximumSize = 0;
        ImageChoice image = ImageChoice::Primary;
        // A picture with an alpha plane keeps it in the formats that hold alpha (PNG, WebP,
        // TIFF); the others get the picture composited over this colour, white by default.
        BackgroundColour background;
        // With ImageChoice::Item and ImageChoice::Auxiliary: the item converted.
        uint32_t itemID = 0;
        // The most bits a sample of the output gets, where the format holds more than 8: 16
        // keeps pictures deeper than 8 bits deep (16-bit PNG files), 8 makes every file 8-bit.
        unsigned int maximumBitDepth = 16;
        // Keeps an HDR picture's high dynamic range in the outputs that can hold it, instead of
        // tone-mapping it to SDR.
        bool keepHDR = false;
        // A preview, such as a thumbnail: a picture shrunk to a quarter of its size or less is
        // decoded without its in-loop filters (CodedStream::skipInLoopFilters), which changes
        // its samples by less than shows at that scale.
        bool preview = false;
        // The bounds the source's reading and decoding keep to.
        ISOBMFF::SecurityLimits limits;
    };

    // What a person chooses for a conversion, in the terms the command line and the application
    // offer it. A front end that has no setting for a choice leaves it at its default, which is
    // the command line's default.
    struct ConversionChoices
    {
        OutputFormat format = OutputFormat::JPEG;
        unsigned int quality = 90;
        bool keepEXIF = true;
        bool stripLocation = false;
        bool sRGB = false;
        bool timeFromExif = false;
        bool lossless = false;
        uint64_t maximumSize = 0;
        BackgroundColour background;
        // The embedded thumbnail instead of the primary image.
        bool thumbnail = false;
        // The most bits a sample of the output gets: 8 or 16.
        unsigned int depth = 16;
        // An HDR picture's samples kept as they are, where the output can hold them.
        bool keepHDR = false;
    };

    // The options that convert as the choices say, with every option that is not a choice (the
    // item, the security limits) at its default. The one place where the command line and the
    // application turn a person's choices into options, so that both convert alike.
    ConversionOptions MakeConversionOptions(const ConversionChoices& choices);
}
