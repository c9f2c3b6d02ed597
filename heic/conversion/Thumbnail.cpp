#include "heic/conversion/Thumbnail.hpp"

#include "heic/conversion/Converter.hpp"
#include "heic/ConversionOptions.hpp"
#include "heic/Errors.hpp"
#include "heic/file/File.hpp"
#include "heic/Path.hpp"

#include <algorithm>
#include <exception>

namespace HEIC
{
    namespace
    {
        // A thumbnail is the converter's PNG of the picture, shrunk, upright and without
        // metadata: the same crop, mirror, turns, layouts, alpha and colour handling as any
        // conversion, and the same streaming shrinking on the way into the encoder.
        ConversionOptions ThumbnailOptions(uint64_t longestSide, ImageChoice image)
        {
            ConversionOptions options;
            options.format = OutputFormat::PNG;
            options.keepEXIF = false;
            options.maximumSize = longestSide;
            options.maximumBitDepth = 8;
            options.image = image;
            options.preview = true;
            return options;
        }

        // The embedded thumbnail serves when its longer side reaches longestSide.
        bool EmbeddedThumbnailIsBigEnough(const std::string& path, uint64_t longestSide)
        {
            const File file(path);
            if (file.IsJPEG())
            {
                return false;
            }
            if (file.GetPrimaryItemID() == 0)
            {
                throw Error(Errors::BadItemID);
            }
            const ItemID thumbnail = file.GetThumbnailItemID();
            if (thumbnail == 0)
            {
                return false;
            }
            const ImageSize stored = file.GetImageSize(thumbnail);
            return std::max(stored.width, stored.height) >= longestSide;
        }
    }

    std::vector<uint8_t> MakeThumbnailPNG(const std::string& path, uint64_t longestSide, WorkerPool& pool)
    {
        if (longestSide == 0)
        {
            throw Error(Errors::InvalidThumbnailSize);
        }
        const Converter converter(pool);
        const Path source(path);
        if (EmbeddedThumbnailIsBigEnough(path, longestSide))
        {
            try
            {
                return converter.Encode(source, ThumbnailOptions(longestSide, ImageChoice::Thumbnail));
            }
            catch (const std::exception&)
            {
                // A thumbnail coded in a way this engine does not decode, or a damaged one: the
                // primary image still gives the picture.
            }
        }
        return converter.Encode(source, ThumbnailOptions(longestSide, ImageChoice::Primary));
    }
}
