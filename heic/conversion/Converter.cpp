#include "heic/conversion/Converter.hpp"

#include "heic/codecs/CodedImage.hpp"
#include "heic/codecs/JPEGDecoder.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/compose/AlphaCompositing.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/compose/OutputPixels.hpp"
#include "heic/compose/Overlay.hpp"
#include "heic/compose/TileAssembly.hpp"
#include "heic/conversion/OutputMetadata.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/Errors.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ItemTransform.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/metadata/ColourProfiles.hpp"
#include "heic/metadata/ExifEditing.hpp"
#include "heic/output/FileTimes.hpp"
#include "heic/output/OutputFile.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/BitmapTransform.hpp"
#include "heic/pixels/ColourConversion.hpp"
#include "heic/pixels/Downscale.hpp"
#include "heic/runtime/Task.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <fstream>
#include <optional>
#include <mutex>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // The seven progress points of one file.
        enum ProgressStep : uint64_t
        {
            ReadingStep = 0,
            DecodingStep = 1,
            ConvertingPixelsStep = 2,
            WritingBitmapStep = 3,
            EncodingStep = 4,
            WritingFileStep = 5,
            DoneStep = 6,
            StepsPerFile = 6
        };

        std::vector<uint8_t> ReadWholeFile(const std::string& path)
        {
            std::vector<uint8_t> bytes;
            std::ifstream stream(path, std::ios::binary | std::ios::ate);
            if (!stream)
            {
                return bytes;
            }
            const std::streamoff size = stream.tellg();
            if (size <= 0)
            {
                return bytes;
            }
            bytes.resize(static_cast<std::size_t>(size));
            stream.seekg(0);
            if (!stream.read(reinterpret_cast<char*>(bytes.data()), size))
            {
                bytes.clear();
            }
            return bytes;
        }

        void LogShrinking(ImageSize size, ImageSize target)
        {
            Task::Log("Shrinking the picture from " + size.ToString() + " to " + target.ToString() + " pixels");
        }

        // A whole picture of three-byte pixels encoded at target, its size or smaller: shrunk
        // on its way into the encoder.
        void EncodeShrunk(PictureEncoder& encoder, InterleavedPixels picture, ImageSize target, bool ycbcr,
                          std::vector<uint8_t>& out)
        {
            if (target == picture.size)
            {
                encoder.EncodeBitmap(std::move(picture.pixels), picture.size, ycbcr, out);
                return;
            }
            LogShrinking(picture.size, target);
            Downscaler downscaler(picture.size, target, RowsOfBitmap(picture.pixels, picture.size));
            encoder.EncodeBitmapRows(target, ycbcr, [&](uint64_t y) { return downscaler.Row(y); }, out);
        }

        // Hands size rows of pixels to encoder in the form they have.
        void EncodeOutputRows(PictureEncoder& encoder, const OutputPixels& pixels, ImageSize size,
                              const BitmapRowSource& rows, std::vector<uint8_t>& out)
        {
            if (!pixels.conversion.source)
            {
                encoder.EncodeBitmapRows(size, pixels.ycbcr, rows, out);
                return;
            }
            encoder.EncodePixelRows(size, pixels.layout, rows, out);
        }

        // Runs work on one of the pool's threads and waits for it; its log lines and its
        // failure then come from the calling thread, as if it had run here.
        template <typename Work>
        void RunOnPool(WorkerPool& pool, Work&& work)
        {
            WorkOutcome outcome;
            pool.Run(1, [&](std::size_t) { outcome.Capture(work); });
            outcome.HandOn();
        }

        // What goes out besides the pixels, and what happens to the pixels on the way: looked
        // up before the pixels are decoded (so that an upright picture can be encoded while it
        // is being decoded), with a failure handed on where the conversion takes the result,
        // after the tiles are placed.
        struct OutputPlan
        {
            WorkOutcome lookup;
            PictureMetadata metadata;
            // What becomes of the decoded pixels: the picture's own transform, or nothing when
            // the kept Exif orientation tag turns them for the viewer.
            PictureTransform transform;
            // The picture has an ICC profile of its own, which describes its samples as decoded.
            bool ownProfile = false;
            std::unique_ptr<SRGBConversion> toSRGB;
            std::optional<std::time_t> captureTime;
        };

        // The metadata decides whether the pixels are transformed (OutputMetadata.hpp).
        OutputPlan PlanOutput(const File& file, ItemID id, const ConversionOptions& options,
                              const FormatCapabilities& capabilities, const PictureTransform& transform)
        {
            OutputPlan plan;
            plan.transform = PictureTransform(transform.sourceSize);
            plan.lookup.Capture(
                [&]
                {
                    // A thumbnail carries no metadata; an image other than the primary one only
                    // what describes it.
                    const bool primary = options.image == ImageChoice::Primary;
                    const bool ownImage = primary || options.image == ImageChoice::Item;
                    const bool keepMetadata = options.keepEXIF && ownImage;
                    const bool wantTime = options.timeFromExif && ownImage;
                    const MetadataItems items = primary || id == file.GetPrimaryItemID()
                                                    ? MetadataItems::LastOfFile
                                                    : MetadataItems::DescribingPicture;
                    const SourceMetadata source = ReadSourceMetadata(file, id, keepMetadata || wantTime, items);
                    if (wantTime)
                    {
                        plan.captureTime = ExifCaptureTime(source.exif);
                    }
                    plan.ownProfile = !source.iccProfile.empty();

                    OutputMetadataChoices choices;
                    choices.keepMetadata = keepMetadata;
                    choices.removeLocation = options.stripLocation;
                    choices.convertToSRGB = options.sRGB;
                    OutputMetadata output = PrepareOutputMetadata(source, capabilities, choices, transform);
                    plan.metadata = std::move(output.metadata);

                    if (options.sRGB)
                    {
                        const std::vector<uint8_t> profile = PictureProfile(source);
                        try
                        {
                            if (!profile.empty())
                            {
                                plan.toSRGB = std::make_unique<SRGBConversion>(profile);
                            }
                        }
                        catch (const std::runtime_error& error)
                        {
                            Task::Log(std::string(error.what()) + "; the pixels are left as they are");
                        }
                    }

                    if (output.turnUpright)
                    {
                        plan.transform = transform;
                    }
                });
            return plan;
        }

        // The rows of source converted to sRGB, one row at a time; each row stays valid until
        // the next is asked for.
        BitmapRowSource RowsInSRGB(const BitmapRowSource& source, const SRGBConversion& conversion, uint64_t width,
                                   std::vector<uint8_t>& row)
        {
            row.resize(static_cast<std::size_t>(width) * 3);
            return [&source, &conversion, &row, width](uint64_t y)
            {
                const uint8_t* pixels = source(y);
                std::copy(pixels, pixels + row.size(), row.begin());
                conversion.ConvertRow(row.data(), width);
                return static_cast<const uint8_t*>(row.data());
            };
        }

        void ConvertBitmapToSRGB(std::vector<uint8_t>& pixels, ImageSize size, const SRGBConversion& conversion)
        {
            const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 3;
            for (uint64_t y = 0; y < size.height; ++y)
            {
                conversion.ConvertRow(pixels.data() + y * rowBytes, size.width);
            }
        }
    }

    struct Converter::Impl
    {
        ProgressCallback progressCallback;
        mutable std::mutex mutex;
        WorkerPool* pool = nullptr;
    };

    Converter::Converter() : Converter(WorkerPool::Shared()) {}

    Converter::Converter(WorkerPool& pool) : impl(std::make_unique<Impl>())
    {
        impl->pool = &pool;
    }

    Converter::~Converter() = default;

    void Converter::SetProgressCallback(ProgressCallback callback)
    {
        const std::lock_guard lock(impl->mutex);
        impl->progressCallback = std::move(callback);
    }

    void Converter::Convert(const Path& source, const Path& destination, const ConversionOptions& options) const
    {
        ConvertFile(source, destination, options, 0, 1);
    }

    void Converter::Convert(const std::map<Path, Path>& files, const ConversionOptions& options) const
    {
        if (files.empty())
        {
            throw Error(Errors::NoFilesProvided);
        }
        uint64_t index = 0;
        for (const auto& [source, destination] : files)
        {
            ConvertFile(source, destination, options, index, files.size());
            ++index;
        }
    }

    void Converter::Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality,
                            bool keepEXIF) const
    {
        ConversionOptions options;
        options.format = format;
        options.quality = quality;
        options.keepEXIF = keepEXIF;
        Convert(files, options);
    }

    void Converter::ExtractThumbnail(const Path& input, const Path& output, OutputFormat format,
                                     unsigned int quality) const
    {
        ConversionOptions options;
        options.format = format;
        options.quality = quality;
        options.keepEXIF = false;
        options.image = ImageChoice::Thumbnail;
        Convert(input, output, options);
    }

    std::vector<uint8_t> Converter::Encode(const Path& source, const ConversionOptions& options) const
    {
        std::optional<std::time_t> unusedTime;
        return EncodeFile(source, options, 0, 1, unusedTime);
    }

    void Converter::ConvertFile(const Path& input, const Path& output, const ConversionOptions& options,
                                uint64_t index, uint64_t count) const
    {
        const std::string& name = input.GetFileName();
        std::optional<std::time_t> captureTime;
        std::vector<uint8_t> encoded = EncodeFile(input, options, index, count, captureTime);

        ReportStep(index, count, WritingFileStep, name + " - Writing destination file");
        WriteFile(output.GetPath(), std::move(encoded));
        if (captureTime)
        {
            SetFileTimes(output, *captureTime, name);
        }
        else
        {
            CopyFileTimes(input, output, name);
        }
        ReportStep(index, count, DoneStep, name + " - Conversion successfull");
    }

    std::vector<uint8_t> Converter::EncodeFile(const Path& input, const ConversionOptions& options, uint64_t index,
                                               uint64_t count, std::optional<std::time_t>& captureTime) const
    {
        const std::string& name = input.GetFileName();
        ReportStep(index, count, ReadingStep, name + " - Reading HEIC file");

        const File file(input.GetPath(), options.limits);
        if (!file.IsJPEG())
        {
            return EncodeHEICItem(file, name, options, index, count, captureTime);
        }

        // A JPEG file under a HEIC name is copied as it is, or decoded for another format.
        std::vector<uint8_t> source = ReadWholeFile(input.GetPath());
        if (options.timeFromExif && options.image == ImageChoice::Primary)
        {
            captureTime = JPEGCaptureTime(source);
        }
        if ((options.format == OutputFormat::JPEG && options.maximumSize == 0) || source.empty())
        {
            return source;
        }
        std::vector<uint8_t> encoded;
        RunOnPool(*impl->pool,
                  [&]
                  {
                      InterleavedPixels pixels = JPEGDecoder::Decode(source);
                      const ImageSize target = ShrunkSize(pixels.size, options.maximumSize);
                      if (options.format == OutputFormat::JPEG && target == pixels.size)
                      {
                          // Small enough already: the file stays as it is.
                          encoded = std::move(source);
                          return;
                      }
                      EncodeShrunk(*OutputFormatEntryOf(options.format).makeEncoder(options), std::move(pixels),
                                   target, false, encoded);
                  });
        return encoded;
    }

    std::vector<uint8_t> Converter::EncodeHEICItem(const File& file, const std::string& name,
                                                   const ConversionOptions& options, uint64_t index,
                                                   uint64_t count, std::optional<std::time_t>& captureTime) const
    {
        const auto report = [&](uint64_t step, const char* text) { ReportStep(index, count, step, name + text); };
        const OutputFormatEntry& format = OutputFormatEntryOf(options.format);

        const ItemID id = options.image == ImageChoice::Thumbnail ? file.GetThumbnailItemID()
                          : options.image == ImageChoice::Item    ? options.itemID
                                                                  : file.GetPrimaryItemID();
        if (id == 0)
        {
            throw Error(Errors::BadItemID);
        }
        const std::string itemType = file.GetItemType(id);
        Task::Log(name + " - extracting item ID " + std::to_string(id) + " of type `" + itemType + "`");
        if (itemType == "jpeg")
        {
            // A JPEG-coded item (cameras' thumbnails): its payload is a whole JPEG file.
            return EncodeJPEGItem(file, id, options);
        }

        // An overlay is composed from its inputs on a canvas of the size its record gives.
        std::optional<OverlayImage> overlay;
        if (itemType == "iovl")
        {
            overlay.emplace(file, id, options.limits);
        }
        const ImageSize size = overlay ? overlay->GetCanvasSize() : file.GetImageSize(id);
        // The picture's memory is taken only once the tiles are ready for it, but a size that
        // no bitmap can have is refused here, as making the bitmap would.
        CheckedPixelCount(size, options.limits);
        Task::Log("Image size is " + size.ToString() + " pixels");
        // A crop that does not fit fails here, before anything is decoded. An overlay's canvas
        // is the picture its own properties transform.
        const PictureTransform itemTransform = ComposeTransform(size, file.GetItemProperties(id));

        std::vector<CodedStream> streams;
        if (!overlay)
        {
            file.GetCodedData(id, streams);
        }
        if (streams.empty() && !overlay)
        {
            throw Error(Errors::NoHEVCData);
        }
        if (itemType == "grid")
        {
            Task::Log("Grid is composed of " + std::to_string(streams.size()) + " tiles of " +
                      streams.front().size.ToString() + " pixels");
        }

        // A thumbnail's own alpha plane is left out: thumbnails are previews.
        const std::optional<AlphaImage> alphaImage =
            options.image != ImageChoice::Thumbnail ? FindAlphaImage(file, id) : std::nullopt;

        const OutputPlan plan = PlanOutput(file, id, options, format.carries, itemTransform);
        captureTime = plan.captureTime;
        PictureMetadata metadata = plan.metadata;

        // With an ICC profile of its own the decoded samples of an 8-bit 4:2:0 full-range
        // picture go to an encoder that takes them as they are, so that the profile describes
        // them without a detour through RGB. A conversion to sRGB works on 8-bit RGB pixels.
        const PictureFormat pictureFormat =
            overlay ? overlay->GetFormat()
                    : DescribePicture(streams.front(), file.GetColourInformation(id, "nclx").get());
        if (!pictureFormat.IsEightBitFullRange420BT601())
        {
            Task::Log("Picture format is " + pictureFormat.ToString());
        }
        const PictureTransform& transform = plan.transform;
        // The decoded picture is laid out by the transform's orientation as it is put
        // together; the crop is the window of it that is read, as it is the part of the
        // decoded picture that the orientation puts there.
        const ImageSize outputSize = transform.OutputSize();
        const PixelRectangle window = OrientedRectangle(transform.orientation, transform.crop, size);
        // The size of the output, which is shrunk after being transformed; the shrinking and
        // a conversion to sRGB work on 8-bit pixels.
        const ImageSize target = ShrunkSize(outputSize, options.maximumSize);
        const bool shrinking = target != outputSize;
        const unsigned int bitDepth =
            plan.toSRGB || shrinking ? 8u : std::min(format.carries.maximumBitDepth, options.maximumBitDepth);
        const OutputPixels pixels =
            overlay ? overlay->ChooseOutputPixels(bitDepth)
                    : ChooseOutputPixels(pictureFormat, streams, bitDepth,
                                         format.carries.ycbcrSamples && plan.ownProfile &&
                                             !metadata.iccProfile.empty() && !plan.toSRGB && !alphaImage);
        metadata.iccProfile = ProfileForLayout(metadata.iccProfile, pixels.layout);
        const bool useYCbCr = pixels.ycbcr;
        const TileConversion& pixelFormat = pixels.conversion;
        // The sRGB conversion takes three-byte RGB pixels; a grey picture stays as it is.
        const SRGBConversion* toSRGB = pixels.layout.channels == 3 ? plan.toSRGB.get() : nullptr;

        // An overlay decodes its inputs itself and has no streams here.
        const bool decodingAV1 = !streams.empty() && streams.front().codec == Codec::AV1;
        report(DecodingStep, decodingAV1 ? " - Decoding AV1 data" : " - Decoding HEVC data");
        const std::string encodingText = " - Converting bitmap image to " + format.title;
        // Between the decoding step and the writing one the fraction follows the finished tiles,
        // and each step's text comes when its work begins, with the fraction reached by then.
        TileProgress progress{*this, name, index, count, streams.size()};
        TileAssemblySteps steps;
        steps.convertingPixels = [&]
        { progress.Begin(useYCbCr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB"); };
        steps.writingBitmap = [&] { progress.Begin(" - Writing bitmap image"); };
        steps.tilesFinished = [&](std::size_t finished, std::size_t) { progress.Finished(finished); };

        const std::unique_ptr<PictureEncoder> encoder = format.makeEncoder(options);
        std::vector<uint8_t> encoded;
        // The alpha plane is decoded whole first, transformed as the picture is, then joins the
        // colour rows on their way to the encoder.
        std::unique_ptr<AlphaRows> alpha;
        if (alphaImage)
        {
            alpha = std::make_unique<AlphaRows>(
                DecodeAlphaPlane(file, alphaImage->id, pixels.layout.bitDepth, transform, *impl->pool), pixels.layout,
                alphaImage->premultiplied, format.carries.alpha, options.background);
            if (pixels.layout.channels == 1 && alpha->OutputLayout().channels == 3)
            {
                // Grey put over a colour background becomes RGB, which a grey profile cannot
                // describe.
                metadata.iccProfile.clear();
            }
        }
        // Hands rows of the picture (colour rows, with the alpha plane joined when there is one)
        // to the encoder, shrunk on the way when the output is smaller.
        const auto encodeRows = [&](ImageSize rowsSize, const BitmapRowSource& colourRows)
        {
            const BitmapRowSource rows = alpha ? alpha->Rows(colourRows) : colourRows;
            const PixelLayout layout = alpha ? alpha->OutputLayout() : pixels.layout;
            const auto encodeAt = [&](ImageSize encodedSize, const BitmapRowSource& encodedRows)
            {
                if (alpha)
                {
                    encoder->EncodePixelRows(encodedSize, layout, encodedRows, encoded);
                    return;
                }
                EncodeOutputRows(*encoder, pixels, encodedSize, encodedRows, encoded);
            };
            if (!shrinking)
            {
                encodeAt(rowsSize, rows);
                return;
            }
            // The rows are shrunk as they become final and the shrunk rows go straight to the
            // encoder, so neither picture is ever held whole.
            LogShrinking(rowsSize, target);
            Downscaler downscaler(rowsSize, target, rows, layout.channels);
            encodeAt(target, [&](uint64_t y) { return downscaler.Row(y); });
        };
        PictureReader encode;
        std::vector<uint8_t> convertedRow;
        const uint64_t windowOffset = window.left * pixelFormat.BytesPerPixel();
        encode.pixels = [&](const std::function<const uint8_t*(uint64_t)>& orientedRows)
        {
            BitmapRowSource rows = orientedRows;
            if (transform.Crops())
            {
                rows = [&](uint64_t y) { return orientedRows(window.top + y) + windowOffset; };
            }
            BitmapRowSource source = rows;
            if (toSRGB != nullptr)
            {
                source = RowsInSRGB(rows, *toSRGB, outputSize.width, convertedRow);
            }
            encodeRows(outputSize, source);
        };
        // The oriented picture's planar rows cut to the window. A window that cuts through 2x2
        // blocks of pixels cannot be read in planes.
        const bool windowOnBlocks = window.left % 2 == 0 && window.top % 2 == 0;
        const auto windowRows = [&](const std::function<PlanarRow(uint64_t)>& orientedRows)
        {
            if (!transform.Crops())
            {
                return orientedRows;
            }
            return std::function<PlanarRow(uint64_t)>(
                [&](uint64_t y)
                {
                    const PlanarRow row = orientedRows(window.top + y);
                    return PlanarRow{row.luma + window.left, row.blue + window.left / 2, row.red + window.left / 2};
                });
        };
        if (useYCbCr && format.carries.planes && windowOnBlocks && !alpha)
        {
            // The library takes the decoded planes as they are, sparing the spreading of the
            // chroma samples over the pixels and its averaging them back; a picture to be shrunk
            // is shrunk in its planes too.
            encode.planes = [&](const std::function<PlanarRow(uint64_t)>& orientedRows)
            {
                const std::function<PlanarRow(uint64_t)> rows = windowRows(orientedRows);
                if (!shrinking)
                {
                    encoder->EncodePlanes(outputSize, rows, encoded);
                    return;
                }
                LogShrinking(outputSize, target);
                PlanarDownscaler downscaler(outputSize, target, rows);
                encoder->EncodePlanes(target, [&](uint64_t y) { return downscaler.Row(y); }, encoded);
            };
        }
        else if (shrinking && !useYCbCr && !pixels.conversion.source && toSRGB == nullptr && windowOnBlocks && !alpha)
        {
            // An RGB picture to be shrunk is shrunk in its planes and only the shrunk rows are
            // converted to RGB: a fraction of the conversions, and half the bytes to average.
            // A picture with alpha takes the pixel rows, which the alpha plane joins.
            encode.planes = [&](const std::function<PlanarRow(uint64_t)>& orientedRows)
            {
                const std::function<PlanarRow(uint64_t)> rows = windowRows(orientedRows);
                LogShrinking(outputSize, target);
                PlanarDownscaler downscaler(outputSize, target, rows);
                std::vector<uint8_t> rgb(static_cast<std::size_t>(target.width) * 3);
                EncodeOutputRows(*encoder, pixels, target,
                                 [&](uint64_t y)
                                 {
                                     ColourConversion::PlanarRowToRGB(downscaler.Row(y), target.width, rgb.data());
                                     return static_cast<const uint8_t*>(rgb.data());
                                 },
                                 encoded);
            };
        }
        encoder->SetMetadata(metadata);

        // The picture is encoded while its last tiles are being decoded: the encoder takes its
        // rows as soon as they are final, laid out as the transform says, so a turned picture
        // streams like an upright one. An overlay is composed whole, then transformed.
        if (!plan.lookup.error && !overlay)
        {
            steps.readingPicture = [&] { progress.Begin(encodingText); };
            const WorkOutcome encoding = AssembleTilesWhileReading(streams, pixelFormat, size, *impl->pool, steps,
                                                                   encode, transform.orientation);
            plan.lookup.HandOn();
            LogTransform(transform);
            progress.Begin(encodingText);
            encoding.HandOn();
            return encoded;
        }

        // An overlay's canvas, or, without what the output needs besides the pixels, the
        // picture only put together, for its failures to come in their order before the
        // lookup's.
        BitmapImage bitmap = overlay ? overlay->Compose(pixels, *impl->pool, Turn::None)
                                     : BitmapImage(size, pixelFormat.BytesPerPixel());
        if (!overlay)
        {
            AssembleTiles(streams, pixelFormat, bitmap, *impl->pool, steps);
        }
        plan.lookup.HandOn();
        LogTransform(transform);
        progress.Begin(encodingText);
        RunOnPool(*impl->pool,
                  [&]
                  {
                      bitmap = TransformBitmap(std::move(bitmap), transform);
                      const ImageSize bitmapSize = bitmap.GetSize();
                      std::vector<uint8_t> data = bitmap.TakeData();
                      if (toSRGB != nullptr)
                      {
                          ConvertBitmapToSRGB(data, bitmapSize, *toSRGB);
                      }
                      const uint64_t rowBytes = bitmapSize.width * pixelFormat.BytesPerPixel();
                      const BitmapRowSource rows = [&](uint64_t row)
                      { return static_cast<const uint8_t*>(data.data() + row * rowBytes); };
                      encodeRows(bitmapSize, rows);
                  });
        return encoded;
    }

    std::vector<uint8_t> Converter::EncodeJPEGItem(const File& file, uint32_t id,
                                                   const ConversionOptions& options) const
    {
        std::vector<uint8_t> source;
        file.GetItemData(id, source);
        if (options.format == OutputFormat::JPEG)
        {
            return source;
        }
        std::vector<uint8_t> encoded;
        RunOnPool(*impl->pool,
                  [&]
                  {
                      InterleavedPixels pixels = JPEGDecoder::Decode(source);
                      OutputFormatEntryOf(options.format)
                          .makeEncoder(options)
                          ->EncodeBitmap(std::move(pixels.pixels), pixels.size, false, encoded);
                  });
        return encoded;
    }

    Converter::TileProgress::TileProgress(const Converter& converter, const std::string& name, uint64_t index,
                                          uint64_t count, uint64_t tiles)
        : converter(converter), name(name), index(index), count(count), tiles(std::max<uint64_t>(tiles, 1))
    {
    }

    void Converter::TileProgress::Begin(const std::string& text)
    {
        if (text == currentText)
        {
            return;
        }
        currentText = text;
        Report();
    }

    void Converter::TileProgress::Finished(uint64_t finishedTiles)
    {
        finished = std::min(finishedTiles, tiles);
        Report();
    }

    void Converter::TileProgress::Report() const
    {
        // In units of a tile's share of a step: the decoding step's point, then the four steps'
        // width spread over the tiles, ending on the writing step's point.
        const uint64_t current =
            (StepsPerFile * index + DecodingStep) * tiles + (WritingFileStep - DecodingStep) * finished;
        converter.ReportProgress(current, StepsPerFile * count * tiles, name + currentText);
    }

    void Converter::ReportStep(uint64_t index, uint64_t count, uint64_t step, const std::string& message) const
    {
        ReportProgress(StepsPerFile * index + step, StepsPerFile * count, message);
    }

    void Converter::ReportProgress(uint64_t current, uint64_t total, const std::string& message) const
    {
        const std::lock_guard lock(impl->mutex);
        if (impl->progressCallback && total != 0)
        {
            impl->progressCallback(static_cast<double>(current) / static_cast<double>(total), message);
        }
    }

    void Converter::WriteFile(const std::string& path, std::vector<uint8_t> data)
    {
        if (path.empty())
        {
            throw Error(Errors::EmptyFilePath);
        }
        if (data.empty())
        {
            throw Error(Errors::EmptyFileData);
        }
        WriteNewFile(path, data);
    }
}
