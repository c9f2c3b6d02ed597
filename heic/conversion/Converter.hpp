#pragma once

#include "heic/ConversionOptions.hpp"
#include "heic/Path.hpp"

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    class File;
    class OutputSink;
    class WorkerPool;

    // Converts HEIC files (and JPEG files under a HEIC name) into JPEG, PNG, WebP or TIFF files.
    //
    // Progress goes to one callback as a fraction of the whole batch and a status line; the
    // details go to the engine log (Task::Log). Every file is read, decoded and encoded in
    // memory, and its destination is written once, completely or not at all; an existing file
    // is never replaced.
    //
    // The converting thread reads the file, reports progress and writes the destination; the
    // CPU-heavy steps run on a worker pool, a grid image's tiles on all its threads at once,
    // while the converting thread waits. Their log lines are handed on by the converting thread
    // in the order a single thread would have logged them.
    class Converter
    {
    public:
        using OutputFormat = HEIC::OutputFormat;

        using ProgressCallback = std::function<void(double, const std::string&)>;

        // Runs the heavy work (decoding, pixel conversion, rotation, encoding) on the process's
        // shared worker pool.
        Converter();

        // Runs it on pool instead, which must outlive the converter. A pool without threads
        // does everything on the converting thread, tile after tile; the results, log lines and
        // progress reports are the same with any pool.
        explicit Converter(WorkerPool& pool);

        virtual ~Converter();

        Converter(const Converter&) = delete;
        Converter& operator=(const Converter&) = delete;

        // May be called at any time, also from another thread while a conversion runs. The
        // callback runs with the converter's mutex held: it must not call SetProgressCallback.
        void SetProgressCallback(ProgressCallback callback);

        // Converts one source into one destination as the options say, reporting its progress
        // as a batch of that one file. Every other way in is a caller of this one.
        void Convert(const Path& source, const Path& destination, const ConversionOptions& options) const;

        // Converts every source (key) into its destination (value), in source path order. The
        // first failure ends the batch with its message; files converted before it stay. An
        // empty batch fails with "No HEIC files provided".
        void Convert(const std::map<Path, Path>& files, const ConversionOptions& options) const;

        // The same with the primary images and the options given one by one.
        void Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality,
                     bool keepEXIF) const;

        // Converts the file's embedded thumbnail instead of its primary image, without Exif
        // data; fails with "Bad item ID" when the file has none.
        void ExtractThumbnail(const Path& input, const Path& output, OutputFormat format,
                              unsigned int quality) const;

        // The bytes Convert would write for source, without writing anything: the same
        // failures, log lines and progress up to the encoded picture, for callers that keep
        // the picture in memory (thumbnails for file managers).
        std::vector<uint8_t> Encode(const Path& source, const ConversionOptions& options) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;

        // File index of a batch of count files.
        void ConvertFile(const Path& input, const Path& output, const ConversionOptions& options, uint64_t index,
                         uint64_t count) const;

        // Steps 0 to 4 of the progress of any source (a HEIC file, or a JPEG file under a HEIC
        // name): everything up to the bytes of its destination, written to out (empty).
        void EncodeFile(const Path& input, const ConversionOptions& options, uint64_t index, uint64_t count,
                        std::optional<std::time_t>& captureTime, OutputSink& out) const;

        // Steps 1 to 4 of the progress of a HEIC source: everything up to the encoded bytes.
        // captureTime receives the photo's Exif capture time when options.timeFromExif asks for it.
        void EncodeHEICItem(const File& file, const std::string& name, const ConversionOptions& options,
                            uint64_t index, uint64_t count, std::optional<std::time_t>& captureTime,
                            OutputSink& out) const;

        // The payload of a "jpeg" item, as it is for JPEG output, re-encoded for other formats.
        void EncodeJPEGItem(const File& file, uint32_t id, const ConversionOptions& options, OutputSink& out) const;

        // Progress point step (0 to 6) of file index of count.
        void ReportStep(uint64_t index, uint64_t count, uint64_t step, const std::string& message) const;

        // The progress of a HEIC source's tiles, on the converting thread: from the decoding
        // step's fraction to the writing step's as tiles are finished, each step's text (once)
        // when its work begins.
        class TileProgress
        {
        public:
            TileProgress(const Converter& converter, const std::string& name, uint64_t index, uint64_t count,
                         uint64_t tiles);
            void Begin(const std::string& text);
            void Finished(uint64_t finishedTiles);

        private:
            void Report() const;

            const Converter& converter;
            const std::string& name;
            const uint64_t index;
            const uint64_t count;
            const uint64_t tiles;
            uint64_t finished = 0;
            std::string currentText;
        };

        void ReportProgress(uint64_t current, uint64_t total, const std::string& message) const;

        static void WriteFile(const std::string& path, std::vector<uint8_t> data);
    };
}
