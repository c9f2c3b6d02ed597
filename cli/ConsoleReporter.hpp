#pragma once

#include "cli/ConvertInputs.hpp"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace HEICConv
{
    struct ReportStyle
    {
        // One progress line on standard error, redrawn in place (for a terminal).
        bool showProgress = false;
        // The engine's log lines on standard error.
        bool verbose = false;
        // Nothing on standard error but the failures; standard output stays as it is.
        bool quiet = false;
        // One JSON object per source on standard output instead of the written paths, then
        // one for the whole run.
        bool json = false;
    };

    // Everything a conversion run tells the user, from any number of worker threads.
    //
    // Standard output carries only the paths of the written files, one per line, so that it can
    // feed other programs; or, with the JSON style, one JSON object per line: per job (one
    // image of a source file; one per file unless --all-images)
    //   {"type":"source","source":...,"outputs":[...],"status":"converted"|"failed"|"skipped",
    //    "error":...,"seconds":...}
    // in the order the jobs finish (a skipped job names its existing output), then
    //   {"type":"summary","files":...,"images":...,"converted":...,"failed":...,"skipped":...,
    //    "seconds":...}
    // where files counts the source files (photos) of the run and images the images written.
    // converted, failed and skipped count source files: a file failed when any of its images
    // failed, converted when it did not fail and had an image written, skipped when every
    // image's output existed already; skipped also counts the files that are not photos.
    // Paths that are not valid UTF-8 have their invalid bytes replaced by U+FFFD there.
    //
    // Standard error carries the failures, the engine's log lines when asked for, the summary,
    // and, on a terminal, one progress line redrawn in place.
    class ConsoleReporter
    {
    public:
        // jobs: every job of the run, in order; their sourceIndex tells which belong to one file.
        ConsoleReporter(const std::vector<ConversionJob>& jobs, unsigned workerCount, ReportStyle style);

        ConsoleReporter(const ConsoleReporter&) = delete;
        ConsoleReporter& operator=(const ConsoleReporter&) = delete;

        // The converter of one worker reached fraction (of its current file) with status.
        void Progress(unsigned worker, double fraction, const std::string& status);

        // An engine log line of the file that the calling worker converts.
        void Log(const std::string& fileName, const std::string& line);

        // A job done in seconds: written to its destination, or failed with message.
        void Converted(unsigned worker, const ConversionJob& job, double seconds);
        void Failed(unsigned worker, const ConversionJob& job, const std::string& message, double seconds);

        // A job not converted because its output exists already.
        void Skipped(const ConversionJob& job);

        // The last lines: how many files were skipped as not photos and as converted before,
        // then the totals and the time.
        void Summarize(uint64_t notPhotos);

        // Source files with a failed image.
        uint64_t FailedCount() const;

    private:
        // Removes the progress line before other text goes to standard error.
        void ClearProgressLine();
        void DrawProgressLine();

        mutable std::mutex mutex;
        // Writes one JSON line on standard output.
        void WriteJSON(const std::string& line);

        // How a source file's jobs went so far.
        struct SourceState
        {
            uint64_t remaining = 0;
            bool written = false;
            bool failed = false;
        };

        // Counts a finished job of source; once its last job is in, counts the file.
        void JobDone(std::size_t source, bool written, bool jobFailed);

        const uint64_t jobCount;
        const ReportStyle style;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::vector<double> workerFractions;
        std::vector<SourceState> sources;
        std::string status;
        uint64_t jobsDone = 0;
        uint64_t imagesWritten = 0;
        uint64_t converted = 0;
        uint64_t failed = 0;
        uint64_t skippedExisting = 0;
        bool progressLineShown = false;
    };
}
