/*
 * Finds an image's alpha auxiliary through its "auxl" references and decodes luma-only auxiliary
 * planes (alpha or gain map) into full-range 8- or 16-bit samples. DecodeLumaPlane fetches the
 * coded streams and builds one lookup table from every coded value to its output value. It then
 * decodes the tiles in parallel on the worker pool and writes each tile's luma straight into one
 * shared sample buffer through that table. Last, it applies the colour picture's transform.
 * DecodeAlphaPlane and DecodeGainMapPlane only add the size check, the depth, the log name and the
 * missing-data error before handing over to it.
 */
#include "heic/compose/AlphaPlane.hpp"

#include "heic/codecs/CodedImageDecoder.hpp"
#include "heic/Errors.hpp"
#include "heic/file/File.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/BitmapTransform.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "heic/runtime/Task.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <algorithm>

namespace HEIC
{
    namespace
    {
        // Compared whole and case-sensitively by IsAlphaAuxiliaryType, so depth, gain map and any
        // other auxiliary type never count as alpha.
        constexpr const char* alphaTypes[] = {"urn:mpeg:hevc:2015:auxid:1", "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"};

        // Only the item's first "auxC" property decides: a later "auxC" naming alpha is never
        // looked at, and an item without any "auxC" holds no alpha.
        bool HoldsAlpha(const File& file, ItemID item)
        {
            for (const auto& property : file.GetItemProperties(item))
            {
                if (const auto auxiliary = std::dynamic_pointer_cast<ISOBMFF::AUXC>(property))
                {
                    return IsAlphaAuxiliaryType(auxiliary->GetAuxiliaryType());
                }
            }
            return false;
        }

        // Every value a coded sample of format can take, as an output sample.
        std::vector<uint16_t> AlphaTable(const PictureFormat& format, uint32_t outputDepth)
        {
            // One entry per coded value, so a 10-bit picture gives 1024 entries; the conversion
            // runs once per value here instead of once per sample.
            std::vector<uint16_t> table(std::size_t{1} << format.bitDepth);
            for (uint32_t coded = 0; coded < table.size(); ++coded)
            {
                table[coded] = static_cast<uint16_t>(AlphaSampleValue(coded, format, outputDepth));
            }
            return table;
        }

        // Puts the luma samples of one decoded tile at placement into the plane's samples.
        void PlaceTile(const std::vector<uint8_t>& decoded, ImageSize tileSize, const PictureFormat& format,
                       const std::vector<uint16_t>& table, const BitmapImage::TilePlacement& placement,
                       uint64_t planeWidth, uint32_t outputBytes, std::vector<uint8_t>& samples)
        {
            const uint32_t codedBytes = format.BytesPerSample();
            // The table size is a power of two, so masking with size - 1 keeps any coded value
            // inside the table, even one with stray high bits: at 10 bits the mask is 1023.
            const uint32_t mask = static_cast<uint32_t>(table.size() - 1);
            for (uint64_t j = 0; j < placement.rows; ++j)
            {
                const uint8_t* source = decoded.data() + j * tileSize.width * codedBytes;
                // Tile row j lands at plane row placement.row + j, starting at placement.column;
                // the source stride is the full tile width because an edge tile may place fewer
                // columns than it decodes.
                uint8_t* target = samples.data() + ((placement.row + j) * planeWidth + placement.column) * outputBytes;
                // The usual 8-bit plane, without the per-sample choices below.
                if (codedBytes == 1 && outputBytes == 1)
                {
                    std::transform(source, source + placement.columns, target,
                                   [&](uint8_t coded) { return static_cast<uint8_t>(table[coded & mask]); });
                    continue;
                }
                // General path: decoded 16-bit samples are read low byte first, while 16-bit
                // output samples are written high byte first, as AlphaPlane's layout requires.
                for (uint64_t i = 0; i < placement.columns; ++i)
                {
                    const uint32_t coded =
                        codedBytes == 1 ? source[i] : static_cast<uint32_t>(source[2 * i] | source[2 * i + 1] << 8);
                    const uint16_t value = table[coded & mask];
                    if (outputBytes == 1)
                    {
                        target[i] = static_cast<uint8_t>(value);
                    }
                    else
                    {
                        target[2 * i] = static_cast<uint8_t>(value >> 8);
                        target[2 * i + 1] = static_cast<uint8_t>(value);
                    }
                }
            }
        }
    }

    bool IsAlphaAuxiliaryType(const std::string& auxiliaryType)
    {
        return std::find(std::begin(alphaTypes), std::end(alphaTypes), auxiliaryType) != std::end(alphaTypes);
    }

    std::optional<AlphaImage> FindAlphaImage(const File& file, ItemID image)
    {
        try
        {
            // Each "auxl" reference pointing at image names a candidate in its from field; the
            // first candidate that is not image itself and whose "auxC" names alpha wins, and any
            // later alpha item is ignored.
            for (const ItemReference& reference : file.GetItemReferences({.type = "auxl", .to = image}))
            {
                const ItemID auxiliary = reference.from;
                if (auxiliary == image || !HoldsAlpha(file, auxiliary))
                {
                    continue;
                }
                // Premultiplication holds only when this alpha item is among the targets of the
                // image's "prem" references; a "prem" reference to some other item does not count.
                const std::vector<ItemID> premultiplied =
                    TargetsOf(file.GetItemReferences({.type = "prem", .from = image}));
                return AlphaImage{auxiliary, std::find(premultiplied.begin(), premultiplied.end(), auxiliary) !=
                                                 premultiplied.end()};
            }
        }
        catch (const std::exception&)
        {
            // A file whose references cannot be read has no alpha plane to offer.
        }
        // Reached when no candidate qualifies, or after any std::exception from reading references
        // or properties, which is swallowed above so callers only ever see nullopt.
        return std::nullopt;
    }

    uint32_t AlphaSampleValue(uint32_t coded, const PictureFormat& format, uint32_t outputDepth)
    {
        // The scaling is rebuilt on every call; AlphaTable calls this once per coded value, not
        // once per sample.
        const SampleConversion::Scaling scaling = SampleConversion::ScalingOf(format, outputDepth);
        return SampleConversion::ToSample(SampleConversion::EvaluateGrey(scaling, coded), scaling.maximum);
    }

    AlphaPlane DecodeAlphaPlane(const File& file, ItemID alpha, uint32_t outputDepth, const PictureTransform& transform,
                                WorkerPool& pool)
    {
        const ImageSize imageSize = transform.sourceSize;
        const ImageSize alphaSize = file.GetImageSize(alpha);
        // Checked before any coded data is fetched, so a mismatched alpha item costs no decoding.
        if (alphaSize != imageSize)
        {
            throw Errors::AlphaPlaneSizeDiffers(alphaSize, imageSize);
        }
        return DecodeLumaPlane(file, alpha, {"alpha plane", Errors::AlphaPlaneWithoutCodedData}, outputDepth, transform,
                               pool);
    }

    AlphaPlane DecodeGainMapPlane(const File& file, ItemID gainMap, const PictureTransform& transform, WorkerPool& pool)
    {
        // Gain maps are always taken at 8 bits, and no size check against the image is made here.
        return DecodeLumaPlane(file, gainMap, {"gain map", Errors::GainMapWithoutCodedData}, 8, transform, pool);
    }

    AlphaPlane DecodeLumaPlane(const File& file, ItemID item, const LumaPlaneKind& kind, uint32_t outputDepth,
                               const PictureTransform& transform, WorkerPool& pool)
    {
        const ImageSize imageSize = transform.sourceSize;
        std::vector<CodedStream> streams;
        file.GetCodedData(item, streams);
        if (streams.empty())
        {
            throw Error(kind.withoutCodedData);
        }
        Task::Log("Decoding the " + std::string(kind.name) + " from item ID " + std::to_string(item) + " (" +
                  std::to_string(streams.size()) + (streams.size() == 1 ? " picture)" : " tiles)"));

        // Only the luma samples are taken, so the colour description matters for its range alone.
        const PictureFormat format = DescribePicture(streams.front(), file.GetColourInformation(item, "nclx").get());
        const std::vector<uint16_t> table = AlphaTable(format, outputDepth);
        const uint32_t outputBytes = outputDepth / 8;
        // Zero-filled and at the decoded, untransformed size, so any region no tile covers stays
        // 0; 4032 by 3024 at 16 bits takes 24,385,536 bytes.
        std::vector<uint8_t> samples(imageSize.width * imageSize.height * outputBytes);

        const ImageSize tileSize = streams.front().size;
        const std::vector<BitmapImage::TilePlacement> placements =
            BitmapImage::PlanTiles(imageSize, tileSize, streams.size());
        // Checked after planning but before any decoding: one tile of a differing size fails the
        // whole plane.
        if (std::any_of(streams.begin(), streams.end(), [&](const CodedStream& stream) { return stream.size != tileSize; }))
        {
            throw Error(Errors::InvalidTileSize);
        }
        // Each tile lands in a region of its own, so the tiles are placed as they are decoded.
        std::vector<WorkOutcome> outcomes(streams.size());
        // A plane of one tile has the decoder to itself, with the pool's threads.
        const unsigned decoderThreads = streams.size() == 1 ? std::max(1u, pool.GetThreadCount()) : 1;
        // One job per tile; each writes only its own region of samples, its own outcome slot and
        // its own stream.
        pool.Run(streams.size(),
                 [&](std::size_t index)
                 {
                     outcomes[index].Capture(
                         [&]
                         {
                             // A tile that PlanTiles gives no rows or no columns is neither
                             // decoded nor placed.
                             if (placements[index].rows == 0 || placements[index].columns == 0)
                             {
                                 return;
                             }
                             DecodedPicture decoded;
                             CodedImageDecoder(decoderThreads).Decode(streams[index], format, decoded);
                             // Swapping with an empty vector releases the tile's coded bytes as
                             // soon as it is decoded, so the streams are not all held alongside
                             // the plane.
                             std::vector<uint8_t>().swap(streams[index].bytes);
                             PlaceTile(decoded.planes, tileSize, format, table, placements[index], imageSize.width,
                                       outputBytes, samples);
                         });
                 });
        // Outcomes are handed on in tile order after every job has finished, so the failing tile
        // with the lowest index is the one whose failure is thrown.
        for (const WorkOutcome& outcome : outcomes)
        {
            outcome.HandOn();
        }

        // The transform runs once on the whole plane after all tiles are placed; the returned
        // plane takes the transformed size, which may differ from the decoded one.
        BitmapImage transformed = TransformBitmap(BitmapImage(imageSize, outputBytes, std::move(samples)), transform);
        AlphaPlane plane;
        plane.size = transformed.GetSize();
        plane.bitDepth = outputDepth;
        plane.samples = transformed.TakeData();
        return plane;
    }
}
