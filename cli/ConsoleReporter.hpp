#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace HEICConv
{
    // Everything a conversion run tells the user, from any number of worker threads.
    //
    // Standard output carries only the paths of the written files, one per line, so that it can
    // feed other programs. Standard error carries the failures, the engine's log lines when
    // asked for, the summary, and, on a terminal, one progress line redrawn in place.
    class ConsoleReporter
    {
    public:
        ConsoleReporter(uint64_t fileCount, unsigned workerCount, bool showProgress, bool verbose);

        ConsoleReporter(const ConsoleReporter&) = delete;
        ConsoleReporter& operator=(const ConsoleReporter&) = delete;

        // The converter of one worker reached fraction (of its current file) with status.
        void Progress(unsigned worker, double fraction, const std::string& status);

        // An engine log line of the file that the calling worker converts.
        void Log(const std::string& fileName, const std::string& line);

        void Converted(unsigned worker, const std::string& destination);
        void Failed(unsigned worker, const std::string& source, const std::string& message);

        // The last lines: how many files were skipped as not HEIC, then the totals and the time.
        void Summarize(uint64_t skipped);

        uint64_t FailedCount() const;

    private:
        // Removes the progress line before other text goes to standard error.
        void ClearProgressLine();
        void DrawProgressLine();

        mutable std::mutex mutex;
        const uint64_t fileCount;
        const bool showProgress;
        const bool verbose;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        std::vector<double> workerFractions;
        std::string status;
        uint64_t converted = 0;
        uint64_t failed = 0;
        bool progressLineShown = false;
    };
}
