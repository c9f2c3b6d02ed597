/*
 * Decides whether a JPEG conversion carries an Ultra HDR gain map, and builds that map.
 * PrepareGainMapImage finds the gain map through the source's metadata. EncodeGainMap decodes it
 * with the picture's crop scaled to the map and the same orientation (GainMapTransform), applies
 * the description's code table, and shrinks it in step with the picture (GainMapTarget). It then
 * encodes the map as a JPEG wrapped with its metadata. Only after all that succeeds does
 * PrepareGainMapImage replace the plan's XMP. A failure is logged and leaves the plan as it was.
 */
#include "heic/conversion/UltraHDROutput.hpp"

#include "heic/ImageLimits.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/compose/GainMapPicture.hpp"
#include "heic/conversion/GainMapSource.hpp"
#include "heic/conversion/OutputMetadata.hpp"
#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/UltraHDRFile.hpp"
#include "heic/file/File.hpp"
#include "heic/metadata/GainMapXMP.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/Downscale.hpp"
#include "heic/runtime/Task.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace HEIC
{
    namespace
    {
        // [first, first + length) of a side of from pixels, scaled to a side of to pixels and
        // widened to whole pixels.
        std::pair<uint64_t, uint64_t> ScaledSpan(uint64_t first, uint64_t length, uint64_t from, uint64_t to)
        {
            // The start floors and the end rounds up, so the span widens outward. For example,
            // crop left 101 and width 1000 of 4000, onto 1000, gives start 25, end ceil(275.25) =
            // 276, length 251.
            const uint64_t start = first * to / from;
            const uint64_t end = std::min(to, ((first + length) * to + from - 1) / from);
            // Taking at least start + 1 as the end keeps even a tiny crop one pixel long.
            return {start, std::max<uint64_t>(end, start + 1) - start};
        }

        // The picture's Exif and XMP data as the source has them, whatever goes out.
        SourceMetadata SourceOfPicture(const File& file, const ConversionPlan& plan, const ConversionOptions& options)
        {
            // The metadata is taken as the last of the file when the primary image is converted,
            // whether chosen as such or by its item ID. Otherwise it is the metadata describing
            // the chosen item.
            const MetadataItems items = options.image == ImageChoice::Primary || plan.id == file.GetPrimaryItemID()
                                            ? MetadataItems::LastOfFile
                                            : MetadataItems::DescribingPicture;
            return ReadSourceMetadata(file, plan.id, true, items);
        }

        // The gain map's samples as description codes them, transformed as the picture is: its
        // luma for one coding of all three channels (a map coded in colour included), its R, G,
        // B channels for one coding each. A grey map described with a coding for each channel
        // has the same gain in all three: when the three codings are one, description becomes
        // that one coding and the map stays grey; otherwise the grey goes into all three
        // channels, each read by its own coding.
        BitmapImage DecodeGainMap(const File& file, ItemID gainMap, const PictureTransform& transform,
                                  GainMapDescription& description, WorkerPool& pool)
        {
            // A single coding takes the map's luma as a one-channel image.
            if (!description.multichannel)
            {
                AlphaPlane plane = DecodeGainMapPlane(file, gainMap, transform, pool);
                return BitmapImage(plane.size, 1, std::move(plane.samples));
            }
            BitmapImage picture = DecodeGainMapPicture(file, gainMap, transform, pool);
            // A map already coded in colour gives one channel per coding as it stands.
            if (picture.GetBytesPerPixel() == 3)
            {
                return picture;
            }
            const auto& channels = description.channels;
            if (channels[0] == channels[1] && channels[0] == channels[2])
            {
                Task::Log("Gain map is grey and its three channels are coded alike: kept as one channel");
                // The description is passed by reference, so the gain map's XMP and ISO metadata
                // then describe one channel, matching the grey image.
                description.multichannel = false;
                return picture;
            }
            Task::Log("Gain map is grey but its three channels are coded differently: its samples go into all three");
            const std::vector<uint8_t>& grey = picture.GetData();
            // Each grey sample is copied into R, G and B, so each channel reads the same gain
            // through its own coding.
            std::vector<uint8_t> rgb(grey.size() * 3);
            for (std::size_t i = 0; i < grey.size(); ++i)
            {
                rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = grey[i];
            }
            return BitmapImage(picture.GetSize(), 3, std::move(rgb));
        }

        std::vector<uint8_t> EncodeGainMap(const File& file, const ConversionPlan& plan, const GainMapSource& source,
                                           const ConversionOptions& options, WorkerPool& pool)
        {
            const ImageSize size = file.GetImageSize(source.id);
            // The gain map's own pixel count is checked against the limits before it is decoded.
            CheckedPixelCount(size, options.limits);
            const PictureTransform transform = GainMapTransform(plan.transform, size);
            // This is a copy because DecodeGainMap may switch it to a single channel; source stays
            // as found.
            GainMapDescription description = source.description;
            BitmapImage map = DecodeGainMap(file, source.id, transform, description, pool);
            std::vector<uint8_t> encoded;
            RunOnPool(pool, [&] {
                const ImageSize mapSize = map.GetSize();
                const uint32_t channels = map.GetBytesPerPixel();
                std::vector<uint8_t> samples = map.TakeData();
                // An empty table leaves the samples as decoded. A table that is present is indexed
                // by any byte value, so it needs 256 entries.
                const std::vector<uint8_t>& table = description.codeTable;
                if (!table.empty())
                {
                    std::transform(samples.begin(), samples.end(), samples.begin(),
                                   [&](uint8_t value) { return table[value]; });
                }
                // The shrink is worked out from the map as transformed, not from its stored size.
                const ImageSize target = GainMapTarget(mapSize, plan.outputSize, plan.target);
                JPEGEncoder encoder(options.quality);
                encoder.SetXMPPacket(GainMapXMPPacket(description));
                // Each channel's gains keep their own detail.
                encoder.SetFullResolutionChroma(true);
                const PixelLayout layout{channels == 1 ? ColourModel::Grey : ColourModel::RGB, 8, false};
                const uint64_t rowBytes = mapSize.width * channels;
                const BitmapRowSource mapRows = [&](uint64_t y) { return samples.data() + y * rowBytes; };
                // When no shrink is needed, the rows go straight from the samples and the
                // Downscaler is skipped.
                if (target == mapSize)
                {
                    encoder.EncodeRows(mapSize, layout, mapRows, encoded);
                }
                else
                {
                    Downscaler shrinking(mapSize, target, mapRows, channels);
                    encoder.EncodeRows(target, layout, [&](uint64_t y) { return shrinking.Row(y); }, encoded);
                }
                // The encoded JPEG is wrapped with the description's metadata inside the pool
                // task, so its final size is known on return.
                encoded = GainMapImageFile(std::move(encoded), description);
            });
            return encoded;
        }
    }

    bool WantsUltraHDR(const ConversionOptions& options)
    {
        return options.keepHDR && options.format == OutputFormat::JPEG &&
               (options.image == ImageChoice::Primary || options.image == ImageChoice::Item);
    }

    PictureTransform GainMapTransform(const PictureTransform& transform, ImageSize gainMapSize)
    {
        // Only the crop is rescaled. Orientation is applied after the crop, so it carries over
        // unchanged.
        PictureTransform scaled(gainMapSize);
        const ImageSize from = transform.sourceSize;
        const auto [left, width] = ScaledSpan(transform.crop.left, transform.crop.width, from.width, gainMapSize.width);
        const auto [top, height] = ScaledSpan(transform.crop.top, transform.crop.height, from.height, gainMapSize.height);
        scaled.crop = {left, top, width, height};
        scaled.orientation = transform.orientation;
        return scaled;
    }

    ImageSize GainMapTarget(ImageSize gainMapOutput, ImageSize outputSize, ImageSize target)
    {
        if (target == outputSize)
        {
            // An unshrunk picture keeps the gain map at its own output size.
            return gainMapOutput;
        }
        const auto side = [](uint64_t gainMap, uint64_t output, uint64_t shrunk) {
            // Each side is rounded to nearest and then clamped between 1 and the map's side. For
            // example, a map 1008 wide, an output 4032 wide and a target 1000 wide give (1008000 +
            // 2016) / 4032 = 250.
            const uint64_t scaled = (gainMap * shrunk + output / 2) / output;
            return std::clamp<uint64_t>(scaled, 1, gainMap);
        };
        return {side(gainMapOutput.width, outputSize.width, target.width),
                side(gainMapOutput.height, outputSize.height, target.height)};
    }

    std::optional<std::vector<uint8_t>> PrepareGainMapImage(const File& file, ConversionPlan& plan,
                                                            const ConversionOptions& options, WorkerPool& pool)
    {
        // If the plan's item lookup failed, no gain map is looked for.
        if (plan.lookup.error)
        {
            return std::nullopt;
        }
        std::optional<GainMapSource> source;
        try
        {
            source = FindGainMap(file, plan.id, SourceOfPicture(file, plan, options));
        }
        catch (const std::exception& error)
        {
            // A failure reading the metadata is logged and the conversion goes on without HDR; it
            // is not an error.
            Task::Log(std::string("Gain map not looked for: ") + error.what());
        }
        if (!source)
        {
            return std::nullopt;
        }
        try
        {
            std::vector<uint8_t> gainMap = EncodeGainMap(file, plan, *source, options, pool);
            std::string primaryXMP = PrimaryXMPWithGainMap(plan.metadata.xmp, gainMap.size());
            if (primaryXMP.empty())
            {
                // Throwing here sends this case to the same log line and nullopt as a decoding
                // failure.
                throw std::runtime_error("the picture's XMP data has no place for the gain map's directory");
            }
            Task::Log("Gain map item ID " + std::to_string(source->id) + " kept as the Ultra HDR gain map (" +
                      std::to_string(gainMap.size()) + " bytes)");
            // The plan's XMP is changed only here, after the map is encoded and the packet made,
            // so every failure path leaves it unchanged.
            plan.metadata.xmp = std::move(primaryXMP);
            return gainMap;
        }
        catch (const std::exception& error)
        {
            Task::Log("Gain map item ID " + std::to_string(source->id) + " left out: " + error.what() +
                      "; the picture is written without HDR");
            return std::nullopt;
        }
    }
}
