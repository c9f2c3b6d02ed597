#pragma once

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
    // feed other programs; or, with the JSON style, one JSON object per line: per source
    //   {"type":"source","source":...,"outputs":[...],"status":"converted"|"failed"|"skipped",
    //    "error":...,"seconds":...}
    // in the order the sources finish (a skipped source names its existing output), then
    //   {"type":"summary","files":...,"converted":...,"failed":...,"skipped":...,"seconds":...}
    // where skipped counts the skipped sources and the files that are not HEIC. Paths that are
    // not valid UTF-8 have their invalid bytes replaced by U+FFFD there.
    //
    // Standard error carries the failures, the engine's log lines when asked for, the summary,
    // and, on a terminal, one progress line redrawn in place.
    class ConsoleReporter
    {
    public:
        ConsoleReporter(uint64_t fileCount, unsigned workerCount, ReportStyle style);

        ConsoleReporter(const ConsoleReporter&) = delete;
        ConsoleReporter& operator=(const ConsoleReporter&) = delete;

        // The converter of one worker reached fraction (of its current file) with status.
        void Progress(unsigned worker, double fraction, const std::string& status);

        // An engine log line of the file that the calling worker converts.
        void Log(const std::string& fileName, const std::string& line);

        // A source done in seconds: written to destination, or failed with message.
        void Converted(unsigned worker, const std::string& source, const std::string& destination, double seconds);
        void Failed(unsigned worker, const std::string& source, const std::string& message, double seconds);

        // A source not converted because its output, existing, exists already.
        void Skipped(const std::string& source, const std::string& existing);

        // The last lines: how many files were skipped as not HEIC and as converted before, then
        // the totals and the time.
        void Summarize(uint64_t notHEIC);

        uint64_t FailedCount() const;

    private:
        // Removes the progress line before other text goes to standard error.
        void ClearProgressLine();
        void DrawProgressLine();

        mutable std::mutex mutex;
        // Writes one JSON line on standard output.
        void WriteJSON(const std::string& line);

        const uint64_t fileCount;
        const ReportStyle style;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::vector<double> workerFractions;
        std::string status;
        uint64_t converted = 0;
        uint64_t failed = 0;
        uint64_t skippedExisting = 0;
        bool progressLineShown = false;
    };
}
