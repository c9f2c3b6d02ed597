/*
 * Decodes a gain map item into pixels. A monochrome one goes through the luma plane decoder and
 * comes back as a one-byte grey bitmap; any other goes through tile assembly into 8-bit RGB.
 * Either way, the given transform is then applied.
 */
#include "heic/compose/GainMapPicture.hpp"

#include "heic/Errors.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/compose/TileAssembly.hpp"
#include "heic/file/File.hpp"
#include "heic/pixels/BitmapTransform.hpp"
#include "heic/runtime/Task.hpp"

#include <string>
#include <vector>

namespace HEIC
{
    BitmapImage DecodeGainMapPicture(const File& file, ItemID gainMap, const PictureTransform& transform,
                                     WorkerPool& pool)
    {
        std::vector<CodedStream> streams;
        file.GetCodedData(gainMap, streams);
        if (streams.empty())
        {
            throw Error(Errors::GainMapWithoutCodedData);
        }
        // The first stream alone tells monochrome from colour; the monochrome path then fetches
        // the coded data again on its own.
        const PictureFormat format = DescribePicture(streams.front(), file.GetColourInformation(gainMap, "nclx").get());
        if (format.chroma == ChromaFormat::Monochrome)
        {
            AlphaPlane plane = DecodeGainMapPlane(file, gainMap, transform, pool);
            // One byte per pixel, with the plane's samples moved in rather than copied.
            return BitmapImage(plane.size, 1, std::move(plane.samples));
        }
        Task::Log("Decoding the gain map's three channels from item ID " + std::to_string(gainMap) + " (" +
                  std::to_string(streams.size()) + (streams.size() == 1 ? " picture, " : " tiles, ") +
                  format.ToString() + ")");
        // The general conversion for every format, the phones' 4:2:0 BT.601 too: the channels
        // are the gain map's own, whatever shortcut a picture of light may take.
        const TileConversion conversion(format, PixelLayout{ColourModel::RGB, 8, false});
        // Allocated at the source size because the tiles are assembled before the transform
        // changes the size.
        BitmapImage decoded(transform.sourceSize, conversion.BytesPerPixel());
        AssembleTiles(streams, conversion, decoded, pool, {});
        return TransformBitmap(std::move(decoded), transform);
    }
}
