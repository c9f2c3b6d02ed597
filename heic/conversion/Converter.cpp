/*
 * Implements Converter. Every public entry point ends in ConvertFile, and Encode ends in
 * EncodeFile. ConvertFile sends the output to memory or to a new file, then sets the destination's
 * times. EncodeFile opens the source and either hands a HEIC item to EncodeHEICItem or passes on a
 * JPEG source's bytes, decoded and re-encoded when they must change. EncodeHEICItem plans the
 * item, wires the run's progress callbacks to a TileProgress and, for Ultra HDR, gathers the
 * primary image in memory to join it to its gain map. All progress goes through ReportProgress
 * under the Impl mutex, and the capture time travels back by reference from EncodeHEICItem to
 * ConvertFile.
 */
#include "heic/conversion/Converter.hpp"

#include "heic/Errors.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/codecs/JPEGDecoder.hpp"
#include "heic/conversion/ConversionPlan.hpp"
#include "heic/conversion/ConversionRun.hpp"
#include "heic/conversion/RowStages.hpp"
#include "heic/conversion/UltraHDROutput.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/encoders/UltraHDRFile.hpp"
#include "heic/file/File.hpp"
#include "heic/metadata/ExifEditing.hpp"
#include "heic/output/FileTimes.hpp"
#include "heic/output/OutputFile.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/pixels/Downscale.hpp"
#include "heic/runtime/Task.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>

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
            // StepsPerFile equals DoneStep, so one file's done point is the next file's reading
            // point, and the last file's done point is exactly 1. For example, file 1 of 2 done
            // gives (6*1+6)/(6*2) = 1.
            StepsPerFile = 6
        };

        // The whole file's bytes, or an empty vector when the file cannot be opened, is empty or
        // cannot be read. Opening at the end (ate) makes tellg give the size before seeking back
        // to the start.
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

        // A whole picture of three-byte RGB pixels encoded at target, its size or smaller:
        // shrunk on its way into the encoder.
        void EncodeShrunk(PictureEncoder& encoder, const InterleavedPixels& picture, ImageSize target, OutputSink& out)
        {
            EncoderStage encoding(encoder, out);
            ShrinkStage shrinking(target, encoding);
            // At full size the rows go straight to the encoder and skip the shrink stage;
            // otherwise they pass through shrinking, which feeds the same encoding stage.
            RowStage& first = target == picture.size ? static_cast<RowStage&>(encoding) : shrinking;
            first.Take(picture.size, PixelLayout{}, RowsOfBitmap(picture.pixels, picture.size));
        }
    }

    struct Converter::Impl
    {
        // Read by ReportProgress and replaced by SetProgressCallback, both under mutex. The mutex
        // is mutable so the const conversion methods can lock it.
        ProgressCallback progressCallback;
        mutable std::mutex mutex;
        // Not owned; every RunOnPool and encoder in this file uses it.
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
        // A lone file reports as index 0 of a batch of 1, so its fraction runs from 0 to 1.
        ConvertFile(source, destination, options, 0, 1);
    }

    void Converter::Convert(const std::map<Path, Path>& files, const ConversionOptions& options) const
    {
        if (files.empty())
        {
            // Checked before any file is touched, so an empty batch reports no progress.
            throw Error(Errors::NoFilesProvided);
        }
        uint64_t index = 0;
        // std::map iterates in key order, so files go in source path order, and index gives each
        // its slice of the progress.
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
        // Encode keeps no capture time, since it writes no file whose times could be set.
        std::optional<std::time_t> unusedTime;
        std::vector<uint8_t> encoded;
        MemoryOutput out(encoded);
        EncodeFile(source, options, 0, 1, unusedTime, out);
        return encoded;
    }

    void Converter::ConvertFile(const Path& input, const Path& output, const ConversionOptions& options,
                                uint64_t index, uint64_t count) const
    {
        const std::string& name = input.GetFileName();
        std::optional<std::time_t> captureTime;
        if (output.GetPath().empty())
        {
            std::vector<uint8_t> encoded;
            MemoryOutput memory(encoded);
            EncodeFile(input, options, index, count, captureTime, memory);
            ReportStep(index, count, WritingFileStep, name + " - Writing destination file");
            WriteFile(output.GetPath(), std::move(encoded));
        }
        else
        {
            // Written as it is encoded: a large file is never held whole.
            NewFileOutput file(output.GetPath());
            // Bytes go to the file as the encoder makes them. If EncodeFile throws, Commit below
            // is never reached.
            EncodeFile(input, options, index, count, captureTime, file);
            ReportStep(index, count, WritingFileStep, name + " - Writing destination file");
            // An encoder that produced nothing, or an empty JPEG source passed on unchanged, fails
            // here before the commit.
            if (file.Size() == 0)
            {
                throw Error(Errors::EmptyFileData);
            }
            file.Commit();
        }
        // Set only when the capture time was asked for and found; otherwise the destination takes
        // the source's own times.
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

    void Converter::EncodeFile(const Path& input, const ConversionOptions& options, uint64_t index, uint64_t count,
                               std::optional<std::time_t>& captureTime, OutputSink& out) const
    {
        const std::string& name = input.GetFileName();
        ReportStep(index, count, ReadingStep, name + " - Reading HEIC file");

        // Parsed with the caller's limits. Only a file that IsJPEG reports as JPEG takes the path
        // below.
        const File file(input.GetPath(), options.limits);
        if (!file.IsJPEG())
        {
            EncodeHEICItem(file, name, options, index, count, captureTime, out);
            return;
        }

        // A JPEG file under a HEIC name is copied as it is, or decoded for another format.
        std::vector<uint8_t> source = ReadWholeFile(input.GetPath());
        // The Exif time is read only for the primary-image choice, so thumbnail extraction keeps
        // copying the source's times.
        if (options.timeFromExif && options.image == ImageChoice::Primary)
        {
            captureTime = JPEGCaptureTime(source);
        }
        // JPEG output without a size limit copies the bytes unchanged. An empty read is also
        // passed on, and ConvertFile then rejects it as empty data.
        if ((options.format == OutputFormat::JPEG && options.maximumSize == 0) || source.empty())
        {
            out.Put(std::move(source));
            return;
        }
        // Decoding and encoding run on the pool while the converting thread waits; out is written
        // from inside the task.
        RunOnPool(*impl->pool,
                  [&]
                  {
                      const InterleavedPixels pixels = JPEGDecoder::Decode(source);
                      const ImageSize target = ShrunkSize(pixels.size, options.maximumSize);
                      // Even with a size limit, a JPEG already within it keeps its original bytes
                      // rather than being re-encoded.
                      if (options.format == OutputFormat::JPEG && target == pixels.size)
                      {
                          // Small enough already: the file stays as it is.
                          out.Put(std::move(source));
                          return;
                      }
                      EncodeShrunk(*OutputFormatEntryOf(options.format).makeEncoder(options, *impl->pool), pixels, target,
                                   out);
                  });
    }

    void Converter::EncodeHEICItem(const File& file, const std::string& name, const ConversionOptions& options,
                                   uint64_t index, uint64_t count, std::optional<std::time_t>& captureTime,
                                   OutputSink& out) const
    {
        // Throws "Bad item ID" when the file has no item matching options.image.
        const ItemID id = ChosenItem(file, options);
        const std::string itemType = file.GetItemType(id);
        Task::Log(name + " - extracting item ID " + std::to_string(id) + " of type `" + itemType + "`");
        // A "jpeg" item skips planning and the decoding step's progress; its payload is passed on
        // or re-encoded.
        if (itemType == "jpeg")
        {
            // A JPEG-coded item (cameras' thumbnails): its payload is a whole JPEG file.
            EncodeJPEGItem(file, id, options, out);
            return;
        }

        const OutputFormatEntry& format = OutputFormatEntryOf(options.format);
        ConversionPlan plan = PlanConversion(file, id, itemType, options, format);
        // Copied out now so ConvertFile can set the destination's times once the output is
        // written.
        captureTime = plan.captureTime;

        ReportStep(index, count, DecodingStep,
                   name + (plan.codec == Codec::AV1 ? " - Decoding AV1 data" : " - Decoding HEVC data"));
        // Between the decoding step and the writing one the fraction follows the finished tiles,
        // and each step's text comes when its work begins, with the fraction reached by then.
        TileProgress progress{*this, name, index, count, plan.streams.size()};
        const bool ycbcr = plan.pixels.layout.colour == ColourModel::YCbCr;
        const std::string encodingText = " - Converting bitmap image to " + format.title;
        RunProgress run;
        // These lambdas capture progress and encodingText by reference. They are called only
        // during RunConversion below, while both are alive.
        run.steps.convertingPixels = [&] {
            progress.Begin(ycbcr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB");
        };
        run.steps.writingBitmap = [&] { progress.Begin(" - Writing bitmap image"); };
        run.steps.tilesFinished = [&](std::size_t finished, std::size_t) { progress.Finished(finished); };
        run.encoding = [&] { progress.Begin(encodingText); };
        // A tone-mapped HDR picture's gain map is made from its rows as they are encoded; a
        // photo's own gain map goes first, since the primary image's XMP data names its length.
        if (WantsUltraHDR(options) && plan.toneMapping)
        {
            plan.ultraHDR = std::make_unique<ToneMappedUltraHDR>(plan.hdrSource, plan.outputSize, plan.target,
                                                                 plan.toneMappedGamut, options.quality);
        }
        // The photo's own gain map is prepared only when no tone-mapped one will be made, so at
        // most one gain map exists.
        const std::optional<std::vector<uint8_t>> gainMap = WantsUltraHDR(options) && !plan.ultraHDR
                                                                ? PrepareGainMapImage(file, plan, options, *impl->pool)
                                                                : std::nullopt;
        // Without a gain map the primary image streams straight to out, with no copy in memory.
        if (!gainMap && !plan.ultraHDR)
        {
            RunConversion(plan, file, options, *impl->pool, run, out);
            return;
        }
        // The primary image is joined to its gain map in memory.
        std::vector<uint8_t> encoded;
        MemoryOutput primary(encoded);
        RunConversion(plan, file, options, *impl->pool, run, primary);
        // An Ultra HDR run that made no gain-map image puts out the primary image alone.
        if (gainMap)
        {
            encoded = JoinUltraHDR(std::move(encoded), *gainMap);
        }
        else if (!plan.ultraHDR->GainMapImage().empty())
        {
            encoded = JoinUltraHDR(std::move(encoded), plan.ultraHDR->GainMapImage());
        }
        out.Put(std::move(encoded));
    }

    void Converter::EncodeJPEGItem(const File& file, uint32_t id, const ConversionOptions& options,
                                   OutputSink& out) const
    {
        std::vector<uint8_t> source;
        file.GetItemData(id, source);
        if (options.format == OutputFormat::JPEG)
        {
            out.Put(std::move(source));
            return;
        }
        RunOnPool(*impl->pool,
                  [&]
                  {
                      const InterleavedPixels pixels = JPEGDecoder::Decode(source);
                      EncodeShrunk(*OutputFormatEntryOf(options.format).makeEncoder(options, *impl->pool), pixels,
                                   pixels.size, out);
                  });
    }

    // Flooring tiles at 1 keeps Report's total, 6*count*tiles, above zero; a zero total would make
    // ReportProgress drop every report.
    Converter::TileProgress::TileProgress(const Converter& converter, const std::string& name, uint64_t index,
                                          uint64_t count, uint64_t tiles)
        : converter(converter), name(name), index(index), count(count), tiles(std::max<uint64_t>(tiles, 1))
    {
    }

    void Converter::TileProgress::Begin(const std::string& text)
    {
        // The encoding text comes twice per run (first row, then tiles done); only the first is
        // reported.
        if (text == currentText)
        {
            return;
        }
        currentText = text;
        Report();
    }

    void Converter::TileProgress::Finished(uint64_t finishedTiles)
    {
        // Clamped so a finished count above the plan's tiles cannot push the fraction past the
        // writing step.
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
        // For example, step 4 of file 1 in a batch of 3 gives (6*1+4)/(6*3) = 10/18.
        ReportProgress(StepsPerFile * index + step, StepsPerFile * count, message);
    }

    void Converter::ReportProgress(uint64_t current, uint64_t total, const std::string& message) const
    {
        // Held while the callback runs, so reports from different threads never overlap, and a
        // callback that calls SetProgressCallback would deadlock.
        const std::lock_guard lock(impl->mutex);
        if (impl->progressCallback && total != 0)
        {
            impl->progressCallback(static_cast<double>(current) / static_cast<double>(total), message);
        }
    }

    void Converter::WriteFile(const std::string& path, std::vector<uint8_t> data)
    {
        // The path is checked before the data, so an empty path fails as such even when the data
        // is empty too.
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
