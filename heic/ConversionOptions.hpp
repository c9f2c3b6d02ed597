#pragma once

#include "isobmff/SecurityLimits.hpp"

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
        Thumbnail
    };

    // Everything that decides how one source becomes one destination, so that a new choice is
    // one more field here and not one more parameter through every caller.
    struct ConversionOptions
    {
        OutputFormat format = OutputFormat::JPEG;
        // 0 to 100, for the formats that have a quality; above 100 is taken as 100.
        unsigned int quality = 90;
        // Carries the photo's Exif data into formats that hold it, leaving the pixels as stored
        // for the viewer to turn by the orientation tag. Never for a thumbnail.
        bool keepEXIF = true;
        // For the formats that can be lossless or lossy (WebP): lossless, ignoring the quality.
        bool lossless = false;
        // The longest side of the output in pixels: a larger picture is shrunk, after it has
        // been turned upright, to fit (keeping its shape); a smaller one is kept as it is.
        // 0 keeps every picture at its size.
        uint64_t maximumSize = 0;
        ImageChoice image = ImageChoice::Primary;
        // The bounds the source's reading and decoding keep to.
        ISOBMFF::SecurityLimits limits;
    };
}
