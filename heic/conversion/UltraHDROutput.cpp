#include "heic/conversion/UltraHDROutput.hpp"

#include "heic/ImageLimits.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/conversion/GainMapSource.hpp"
#include "heic/conversion/OutputMetadata.hpp"
#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/UltraHDRFile.hpp"
#include "heic/file/File.hpp"
#include "heic/metadata/GainMapXMP.hpp"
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
            const uint64_t start = first * to / from;
            const uint64_t end = std::min(to, ((first + length) * to + from - 1) / from);
            return {start, std::max<uint64_t>(end, start + 1) - start};
        }

        // The picture's Exif and XMP data as the source has them, whatever goes out.
        SourceMetadata SourceOfPicture(const File& file, const ConversionPlan& plan, const ConversionOptions& options)
        {
            const MetadataItems items = options.image == ImageChoice::Primary || plan.id == file.GetPrimaryItemID()
                                            ? MetadataItems::LastOfFile
                                            : MetadataItems::DescribingPicture;
            return ReadSourceMetadata(file, plan.id, true, items);
        }

        std::vector<uint8_t> EncodeGainMap(const File& file, const ConversionPlan& plan, const GainMapSource& source,
                                           const ConversionOptions& options, WorkerPool& pool)
        {
            const ImageSize size = file.GetImageSize(source.id);
            CheckedPixelCount(size, options.limits);
            const PictureTransform transform = GainMapTransform(plan.transform, size);
            AlphaPlane plane = DecodeGainMapPlane(file, source.id, transform, pool);
            std::vector<uint8_t> encoded;
            RunOnPool(pool, [&] {
                const std::vector<uint8_t>& table = source.description.codeTable;
                if (!table.empty())
                {
                    std::transform(plane.samples.begin(), plane.samples.end(), plane.samples.begin(),
                                   [&](uint8_t value) { return table[value]; });
                }
                const ImageSize target = GainMapTarget(plane.size, plan.outputSize, plan.target);
                JPEGEncoder encoder(options.quality);
                encoder.SetXMPPacket(GainMapXMPPacket(source.description));
                const PixelLayout grey{ColourModel::Grey, 8, false};
                const BitmapRowSource planeRows = [&](uint64_t y) { return plane.Row(y); };
                if (target == plane.size)
                {
                    encoder.EncodeRows(plane.size, grey, planeRows, encoded);
                }
                else
                {
                    Downscaler shrinking(plane.size, target, planeRows, 1);
                    encoder.EncodeRows(target, grey, [&](uint64_t y) { return shrinking.Row(y); }, encoded);
                }
                encoded = GainMapImageFile(std::move(encoded), source.description);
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
            return gainMapOutput;
        }
        const auto side = [](uint64_t gainMap, uint64_t output, uint64_t shrunk) {
            const uint64_t scaled = (gainMap * shrunk + output / 2) / output;
            return std::clamp<uint64_t>(scaled, 1, gainMap);
        };
        return {side(gainMapOutput.width, outputSize.width, target.width),
                side(gainMapOutput.height, outputSize.height, target.height)};
    }

    std::optional<std::vector<uint8_t>> PrepareGainMapImage(const File& file, ConversionPlan& plan,
                                                            const ConversionOptions& options, WorkerPool& pool)
    {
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
                throw std::runtime_error("the picture's XMP data has no place for the gain map's directory");
            }
            Task::Log("Gain map item ID " + std::to_string(source->id) + " kept as the Ultra HDR gain map (" +
                      std::to_string(gainMap.size()) + " bytes)");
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
