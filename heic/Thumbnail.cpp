#include "heic/Thumbnail.hpp"

#include "heic/AreaDownscale.hpp"
#include "heic/BitmapImage.hpp"
#include "heic/Errors.hpp"
#include "heic/File.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/ImageRotation.hpp"
#include "heic/JPEGDecoder.hpp"
#include "heic/PNGEncoder.hpp"
#include "heic/TileAssembly.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        std::vector<uint8_t> ReadWholeFile(const std::string& path)
        {
            std::ifstream stream(path, std::ios::binary);
            return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
        }

        // The picture shrunk to fit, upright, as PNG.
        std::vector<uint8_t> EncodeUpright(std::vector<uint8_t> pixels, ImageSize size, uint8_t rotationAngle)
        {
            BitmapImage bitmap(size);
            bitmap.WriteTiles({ImageData{size, std::move(pixels)}});
            ApplyRotation(bitmap, rotationAngle);
            const ImageSize uprightSize = bitmap.GetSize();
            std::vector<uint8_t> png;
            PNGEncoder().Encode(bitmap.TakeData(), uprightSize, png);
            return png;
        }

        std::vector<uint8_t> ThumbnailOfJPEG(const std::string& path, uint64_t longestSide)
        {
            const ImageData picture = JPEGDecoder::Decode(ReadWholeFile(path));
            const ImageSize target = FitWithin(picture.first, longestSide);
            return EncodeUpright(DownscaleArea(picture.second, picture.first, target), target, 0);
        }

        std::vector<uint8_t> ThumbnailOfItem(const File& file, ItemID id, uint64_t longestSide, WorkerPool& pool)
        {
            const ImageSize size = file.GetImageSize(id);
            CheckedPixelCount(size);
            uint8_t angle = 0;
            if (const auto rotation = file.GetRotation(id))
            {
                angle = rotation->GetAngle();
                UprightingFor(angle); // an angle that cannot be applied fails before decoding
            }
            ImageDataList streams;
            file.GetHEVCData(id, streams);
            if (streams.empty())
            {
                throw Error(Errors::NoHEVCData);
            }

            // The rows are shrunk as they are finished, top to bottom, while the tiles below
            // them are still being decoded; turning comes last, on the small picture.
            const ImageSize target = FitWithin(size, longestSide);
            AreaDownscaler downscaler(size, target);
            PictureReader reader;
            reader.pixels = [&](const std::function<const uint8_t*(uint64_t)>& rows)
            {
                for (uint64_t y = 0; y < size.height; ++y)
                {
                    downscaler.AddRow(rows(y));
                }
            };
            const TileAssemblySteps noSteps; // nobody to tell
            const WorkOutcome reading =
                AssembleTilesWhileReading(streams, BitmapImage::PixelFormat::RGB, size, pool, noSteps, reader);
            reading.HandOn();
            return EncodeUpright(downscaler.TakePixels(), target, angle);
        }
    }

    std::vector<uint8_t> MakeThumbnailPNG(const std::string& path, uint64_t longestSide, WorkerPool& pool)
    {
        if (longestSide == 0)
        {
            throw Error(ErrorCode::InvalidArgument, "Invalid thumbnail size: 0");
        }
        const File file(path);
        if (file.IsJPEG())
        {
            return ThumbnailOfJPEG(path, longestSide);
        }
        const ItemID primary = file.GetPrimaryItemID();
        if (primary == 0)
        {
            throw Error(Errors::BadItemID);
        }
        if (const ItemID thumbnail = file.GetThumbnailItemID(); thumbnail != 0)
        {
            const ImageSize stored = file.GetImageSize(thumbnail);
            if (std::max(stored.width, stored.height) >= longestSide)
            {
                try
                {
                    return ThumbnailOfItem(file, thumbnail, longestSide, pool);
                }
                catch (const std::exception&)
                {
                    // A thumbnail coded in a way this engine does not decode (JPEG, say), or
                    // a damaged one: the primary image still gives the picture.
                }
            }
        }
        return ThumbnailOfItem(file, primary, longestSide, pool);
    }
}
