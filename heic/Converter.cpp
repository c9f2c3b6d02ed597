#include "heic/Converter.hpp"

#include "heic/BitmapImage.hpp"
#include "heic/Downscale.hpp"
#include "heic/ExifPayload.hpp"
#include "heic/File.hpp"
#include "heic/FileTimes.hpp"
#include "heic/HEVCDecoder.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/ImageRotation.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/JPEGDecoder.hpp"
#include "heic/OutputFile.hpp"
#include "heic/OutputFormats.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/Task.hpp"
#include "heic/TileAssembly.hpp"
#include "heic/WorkerPool.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <exception>
#include <fstream>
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

        // The payload of the file's last "Exif" item, ready for an APP1 segment; empty when
        // the file has none or it cannot be used.
        std::vector<uint8_t> ReadExifSegmentPayload(const File& file)
        {
            ItemID exifItem = 0;
            for (const ItemID itemID : file.GetItemIDs())
            {
                if (file.GetItemType(itemID) == "Exif")
                {
                    exifItem = itemID;
                }
            }
            if (exifItem == 0)
            {
                return {};
            }
            std::vector<uint8_t> item;
            file.GetItemData(exifItem, item);
            return MakeExifSegmentPayload(item);
        }

        void LogShrinking(ImageSize size, ImageSize target)
        {
            Task::Log("Shrinking the picture from " + size.ToString() + " to " + target.ToString() + " pixels");
        }

        // A whole picture of three-byte pixels encoded at target, its size or smaller: shrunk
        // on its way into the encoder.
        void EncodeShrunk(PictureEncoder& encoder, ImageData picture, ImageSize target, bool ycbcr,
                          std::vector<uint8_t>& out)
        {
            if (target == picture.first)
            {
                encoder.EncodeBitmap(std::move(picture.second), picture.first, ycbcr, out);
                return;
            }
            LogShrinking(picture.first, target);
            Downscaler downscaler(picture.first, target, RowsOfBitmap(picture.second, picture.first));
            encoder.EncodeBitmapRows(target, ycbcr, [&](uint64_t y) { return downscaler.Row(y); }, out);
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

        // The Exif payload to keep and the rotation to apply, looked up before the pixels are
        // decoded (so that an upright picture can be encoded while it is being decoded) but
        // handed on where the conversion takes them, after the tiles are placed.
        struct Orientation
        {
            WorkOutcome lookup;
            std::vector<uint8_t> exif;
            Uprighting uprighting;
        };

        // Kept Exif data carries the orientation for the viewer, so the pixels stay as stored.
        // Without usable Exif data nothing else would turn the picture upright, so it is
        // rotated as for any other output.
        Orientation LookUpOrientation(const File& file, ItemID id, bool keepExif)
        {
            Orientation orientation;
            orientation.lookup.Capture(
                [&]
                {
                    if (keepExif)
                    {
                        orientation.exif = ReadExifSegmentPayload(file);
                    }
                    if (orientation.exif.empty())
                    {
                        if (const auto rotation = file.GetRotation(id))
                        {
                            orientation.uprighting = UprightingFor(rotation->GetAngle());
                        }
                    }
                });
            return orientation;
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
            throw std::runtime_error("No HEIC files provided");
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

    void Converter::ConvertFile(const Path& input, const Path& output, const ConversionOptions& options,
                                uint64_t index, uint64_t count) const
    {
        const std::string& name = input.GetFileName();
        const auto report = [&](uint64_t step, const char* text) { ReportStep(index, count, step, name + text); };

        report(ReadingStep, " - Reading HEIC file");

        std::vector<uint8_t> encoded;
        {
            const File file(input.GetPath(), options.limits);
            if (file.IsJPEG())
            {
                // A JPEG file under a HEIC name is copied as it is, or decoded for another format.
                std::vector<uint8_t> source = ReadWholeFile(input.GetPath());
                if (options.format == OutputFormat::JPEG && options.maximumSize == 0)
                {
                    encoded = std::move(source);
                }
                else if (!source.empty())
                {
                    RunOnPool(*impl->pool,
                              [&]
                              {
                                  ImageData pixels = JPEGDecoder::Decode(source);
                                  const ImageSize target = ShrunkSize(pixels.first, options.maximumSize);
                                  if (options.format == OutputFormat::JPEG && target == pixels.first)
                                  {
                                      // Small enough already: the file stays as it is.
                                      encoded = std::move(source);
                                      return;
                                  }
                                  EncodeShrunk(*OutputFormatEntryOf(options.format).makeEncoder(options),
                                               std::move(pixels), target, false, encoded);
                              });
                }
            }
            else
            {
                encoded = EncodeHEICItem(file, name, options, index, count);
            }
        }

        report(WritingFileStep, " - Writing destination file");
        WriteFile(output.GetPath(), std::move(encoded));
        CopyFileTimes(input, output, name);
        report(DoneStep, " - Conversion successfull");
    }

    std::vector<uint8_t> Converter::EncodeHEICItem(const File& file, const std::string& name,
                                                   const ConversionOptions& options, uint64_t index,
                                                   uint64_t count) const
    {
        const auto report = [&](uint64_t step, const char* text) { ReportStep(index, count, step, name + text); };
        const OutputFormatEntry& format = OutputFormatEntryOf(options.format);

        const ItemID id =
            options.image == ImageChoice::Thumbnail ? file.GetThumbnailItemID() : file.GetPrimaryItemID();
        if (id == 0)
        {
            throw std::runtime_error("Bad item ID");
        }
        const std::string itemType = file.GetItemType(id);
        Task::Log(name + " - extracting item ID " + std::to_string(id) + " of type `" + itemType + "`");

        const ImageSize size = file.GetImageSize(id);
        const auto colour = file.GetColourInformation(id);
        // The picture's memory is taken only once the tiles are ready for it, but a size that
        // no bitmap can have is refused here, as making the bitmap would.
        CheckedPixelCount(size, options.limits);
        PictureMetadata metadata;
        if (colour && format.carries.iccProfile)
        {
            metadata.iccProfile = colour->GetICCProfile();
        }
        Task::Log("Image size is " + size.ToString() + " pixels");

        ImageDataList streams;
        file.GetHEVCData(id, streams);
        if (streams.empty())
        {
            throw std::runtime_error("No HEVC data");
        }
        if (itemType == "grid")
        {
            Task::Log("Grid is composed of " + std::to_string(streams.size()) + " tiles of " +
                      streams.front().first.ToString() + " pixels");
        }

        // With an ICC profile the decoded samples go to an encoder that takes them as they are,
        // so that the profile describes them without a detour through RGB.
        const bool useYCbCr = format.carries.ycbcrSamples && !metadata.iccProfile.empty();
        const BitmapImage::PixelFormat pixelFormat =
            useYCbCr ? BitmapImage::PixelFormat::YCbCr : BitmapImage::PixelFormat::RGB;
        const bool keepEXIF = options.keepEXIF && options.image == ImageChoice::Primary && format.carries.exif;
        const Orientation orientation = LookUpOrientation(file, id, keepEXIF);

        report(DecodingStep, " - Decoding HEVC data");
        TileAssemblySteps steps;
        steps.convertingPixels = [&]
        { report(ConvertingPixelsStep, useYCbCr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB"); };
        steps.writingBitmap = [&] { report(WritingBitmapStep, " - Writing bitmap image"); };

        const std::unique_ptr<PictureEncoder> encoder = format.makeEncoder(options);
        std::vector<uint8_t> encoded;
        const Turn turn = orientation.uprighting.turn;
        // The size of the output, which is shrunk after being turned upright.
        const ImageSize target = ShrunkSize(TurnedSize(size, turn), options.maximumSize);
        const bool shrinking = target != TurnedSize(size, turn);
        PictureReader encode;
        encode.pixels = [&](const std::function<const uint8_t*(uint64_t)>& rows)
        {
            if (!shrinking)
            {
                encoder->EncodeBitmapRows(size, useYCbCr, rows, encoded);
                return;
            }
            // The rows are shrunk as they become final and the shrunk rows go straight to the
            // encoder, so neither picture is ever held whole.
            LogShrinking(size, target);
            Downscaler downscaler(size, target, rows);
            encoder->EncodeBitmapRows(target, useYCbCr, [&](uint64_t y) { return downscaler.Row(y); }, encoded);
        };
        if (useYCbCr && format.carries.planes)
        {
            // The library takes the decoded planes as they are, sparing the spreading of the
            // chroma samples over the pixels and its averaging them back; a picture to be shrunk
            // is shrunk in its planes too.
            encode.planes = [&](const std::function<PlanarRow(uint64_t)>& rows)
            {
                if (!shrinking)
                {
                    encoder->EncodePlanes(size, rows, encoded);
                    return;
                }
                LogShrinking(size, target);
                PlanarDownscaler downscaler(size, target, rows);
                encoder->EncodePlanes(target, [&](uint64_t y) { return downscaler.Row(y); }, encoded);
            };
        }
        const std::string encodingText = " - Converting bitmap image to " + format.title;

        metadata.exif = orientation.exif;
        encoder->SetMetadata(metadata);

        // A picture that stays as decoded is encoded while its last tiles are being decoded: the
        // encoder takes its rows as soon as they are final. One to be turned is put together
        // turned, then encoded.
        if (turn == Turn::None && !orientation.lookup.error)
        {
            const WorkOutcome encoding =
                AssembleTilesWhileReading(streams, pixelFormat, size, *impl->pool, steps, encode);
            orientation.lookup.HandOn();
            report(EncodingStep, encodingText.c_str());
            encoding.HandOn();
            return encoded;
        }

        BitmapImage bitmap(TurnedSize(size, turn));
        AssembleTiles(streams, pixelFormat, bitmap, *impl->pool, steps, turn);
        orientation.lookup.HandOn();
        if (turn != Turn::None)
        {
            Task::Log(orientation.uprighting.logLine);
        }
        report(EncodingStep, encodingText.c_str());
        RunOnPool(*impl->pool,
                  [&]
                  {
                      EncodeShrunk(*encoder, {bitmap.GetSize(), bitmap.TakeData()}, target, useYCbCr, encoded);
                  });
        return encoded;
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
            throw std::runtime_error("Empty file path");
        }
        if (data.empty())
        {
            throw std::runtime_error("Empty file data");
        }
        WriteNewFile(path, data);
    }
}
