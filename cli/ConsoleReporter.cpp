/*
 * Turns the events of a conversion run, reported from any worker thread, into console output.
 * Written paths or JSON lines go to standard output; failures, log lines, the summary and the
 * progress line go to standard error. A per-source tally counts down that file's jobs and settles
 * the file's outcome when its last job finishes. The public methods take the mutex; the private
 * helpers assume the caller holds it. The progress line is erased before any other text is printed
 * and redrawn afterwards.
 */
#include "cli/ConsoleReporter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include <sys/ioctl.h>
#include <unistd.h>

namespace HEICConv
{
    namespace
    {
        std::string FormatDuration(double seconds)
        {
            // Rounds to whole seconds before splitting: 125.4 becomes 125, shown as "2:05".
            const auto total = static_cast<long long>(std::lround(seconds));
            const std::string secondsText = std::to_string(total % 60);
            // Seconds under 10 get a leading zero, so 65 s reads "1:05" and not "1:5".
            return std::to_string(total / 60) + ":" + (total % 60 < 10 ? "0" : "") + secondsText;
        }

        using JSON = nlohmann::ordered_json;

        std::string JSONLine(const JSON& object)
        {
            // Compact, one line, non-ASCII kept as is; the replace handler turns invalid UTF-8 in
            // paths into U+FFFD instead of throwing.
            return object.dump(-1, ' ', false, JSON::error_handler_t::replace);
        }

        JSON SourceRecord(const std::string& source, const std::vector<std::string>& outputs, const char* status,
                          const std::string& error, double seconds)
        {
            JSON record;
            record["type"] = "source";
            record["source"] = source;
            record["outputs"] = outputs;
            record["status"] = status;
            record["error"] = error;
            record["seconds"] = seconds;
            return record;
        }

        std::size_t TerminalWidth()
        {
            winsize size{};
            // The width is asked of standard error, where the progress line goes. When that is not
            // a terminal, or it reports 0 columns, 80 is used.
            if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            {
                return size.ws_col;
            }
            return 80;
        }
    }

    ConsoleReporter::ConsoleReporter(const std::vector<ConversionJob>& jobs, unsigned workerCount, ReportStyle style)
        : jobCount(jobs.size()), style(style), workerFractions(workerCount, 0.0)
    {
        for (const ConversionJob& job : jobs)
        {
            // Grows the table to the highest source index seen. Its size therefore becomes the
            // file count that the summary and progress line use.
            if (job.sourceIndex >= sources.size())
            {
                sources.resize(job.sourceIndex + 1);
            }
            ++sources[job.sourceIndex].remaining;
        }
    }

    // Called only from Converted, Failed and Skipped, each of which already holds the mutex.
    void ConsoleReporter::JobDone(std::size_t source, bool written, bool jobFailed)
    {
        ++jobsDone;
        imagesWritten += written ? 1 : 0;
        // at() throws for a source index that no planned job carried.
        SourceState& state = sources.at(source);
        state.written = state.written || written;
        state.failed = state.failed || jobFailed;
        // The file is counted once, on its last job. A failure anywhere wins over a written image,
        // and a written image wins over skipped. Example: jobs skipped, written and failed make
        // one failed file.
        if (--state.remaining > 0)
        {
            return;
        }
        if (state.failed)
        {
            ++failed;
        }
        else if (state.written)
        {
            ++converted;
        }
        else
        {
            ++skippedExisting;
        }
    }

    void ConsoleReporter::Progress(unsigned worker, double fraction, const std::string& text)
    {
        // The status text is shared by all workers, so the line shows whichever worker reported
        // last.
        const std::lock_guard lock(mutex);
        workerFractions.at(worker) = fraction;
        status = text;
        DrawProgressLine();
    }

    void ConsoleReporter::Log(const std::string& fileName, const std::string& line)
    {
        // style is const, so this early return needs no lock.
        if (!style.verbose)
        {
            return;
        }
        const std::lock_guard lock(mutex);
        ClearProgressLine();
        std::cerr << fileName << ": " << line << std::endl;
        DrawProgressLine();
    }

    void ConsoleReporter::Converted(unsigned worker, const ConversionJob& job, double seconds)
    {
        // The output line is built before locking; only counting and printing hold the mutex.
        const std::string line = style.json
                                     ? JSONLine(SourceRecord(job.source, {job.destination}, "converted", "", seconds))
                                     : job.destination;
        const std::lock_guard lock(mutex);
        // The finished job now counts whole in jobsDone, so its fraction is zeroed; otherwise
        // DrawProgressLine would count it twice.
        workerFractions.at(worker) = 0.0;
        JobDone(job.sourceIndex, true, false);
        // Standard output may be the same terminal.
        ClearProgressLine();
        std::cout << line << std::endl;
        DrawProgressLine();
    }

    void ConsoleReporter::Failed(unsigned worker, const ConversionJob& job, const std::string& message,
                                 double seconds)
    {
        const std::lock_guard lock(mutex);
        workerFractions.at(worker) = 0.0;
        JobDone(job.sourceIndex, false, true);
        ClearProgressLine();
        // Failures reach standard error in every style, quiet included; with JSON they also get a
        // record on standard output.
        std::cerr << job.source << ": " << message << std::endl;
        if (style.json)
        {
            WriteJSON(JSONLine(SourceRecord(job.source, {}, "failed", message, seconds)));
        }
        DrawProgressLine();
    }

    void ConsoleReporter::Skipped(const ConversionJob& job)
    {
        const std::lock_guard lock(mutex);
        JobDone(job.sourceIndex, false, false);
        if (style.json)
        {
            WriteJSON(JSONLine(SourceRecord(job.source, {job.destination}, "skipped", "", 0.0)));
        }
        // Nothing went to standard error here, and the redraw erases the old line itself, so no
        // clear is needed first.
        DrawProgressLine();
    }

    void ConsoleReporter::Summarize(uint64_t notPhotos)
    {
        const std::lock_guard lock(mutex);
        ClearProgressLine();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // Files that are not photos never had jobs, so they enter only this total, not the
        // per-source tallies.
        const uint64_t skipped = notPhotos + skippedExisting;
        const uint64_t fileCount = sources.size();
        if (style.json)
        {
            JSON summary;
            summary["type"] = "summary";
            summary["files"] = fileCount;
            summary["images"] = imagesWritten;
            summary["converted"] = converted;
            summary["failed"] = failed;
            summary["skipped"] = skipped;
            summary["seconds"] = elapsed.count();
            // The JSON summary is printed even with quiet, which governs standard error only.
            std::cout << JSONLine(summary) << std::endl;
        }
        if (style.quiet)
        {
            return;
        }
        if (notPhotos == 1)
        {
            std::cerr << "Skipped 1 file that is not a photo (HEIC, HEIF or AVIF)" << std::endl;
        }
        else if (notPhotos > 1)
        {
            std::cerr << "Skipped " << notPhotos << " files that are not photos (HEIC, HEIF or AVIF)" << std::endl;
        }
        if (skippedExisting > 0)
        {
            std::cerr << "Skipped " << skippedExisting << " files whose output exists" << std::endl;
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f", elapsed.count());
        // The images are told apart from the files only when they differ (--all-images).
        const std::string images =
            imagesWritten != converted ? " (" + std::to_string(imagesWritten) + " images written)" : "";
        std::cerr << "Converted " << converted << " of " << fileCount << " files" << images << ", " << failed
                  << " failed, " << skipped << " skipped, in " << seconds << " s" << std::endl;
    }

    // The caller holds the mutex; clearing first matters when standard output is the same
    // terminal.
    void ConsoleReporter::WriteJSON(const std::string& line)
    {
        ClearProgressLine();
        std::cout << line << std::endl;
    }

    uint64_t ConsoleReporter::FailedCount() const
    {
        // The mutex is mutable so that this const reader can lock it against workers still
        // counting.
        const std::lock_guard lock(mutex);
        return failed;
    }

    void ConsoleReporter::ClearProgressLine()
    {
        if (progressLineShown)
        {
            // "\r" returns to column 0 and ESC [K erases to the end of the line.
            std::cerr << "\r\x1b[K" << std::flush;
            progressLineShown = false;
        }
    }

    void ConsoleReporter::DrawProgressLine()
    {
        // With no jobs nothing is drawn, which also keeps the division below from dividing by
        // zero.
        if (!style.showProgress || jobCount == 0)
        {
            return;
        }
        const uint64_t done = jobsDone;
        // Finished jobs plus each worker's share of its current one. Example: 3 done of 10,
        // workers at 0.5 and 0.25, gives 3.75/10, shown as 37%.
        double units = static_cast<double>(done);
        for (const double fraction : workerFractions)
        {
            units += fraction;
        }
        // The clamp keeps the percentage at or below 100.
        const double overall = std::min(1.0, units / static_cast<double>(jobCount));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // Progress goes by jobs: images, when a file gives several (--all-images).
        const char* unit = jobCount == sources.size() ? " files " : " images ";
        std::string line = std::to_string(done) + "/" + std::to_string(jobCount) + unit +
                           std::to_string(static_cast<int>(overall * 100.0)) + "%  " + status + "  " +
                           FormatDuration(elapsed) + " elapsed";
        if (overall > 0.0 && overall < 1.0)
        {
            // Assumes a steady rate: 30 s elapsed at 0.25 projects 120 s in all, so "1:30" is
            // left.
            line += ", about " + FormatDuration(elapsed / overall * (1.0 - overall)) + " left";
        }
        // A line longer than the terminal would wrap, and the carriage return could no longer
        // bring the cursor back to its start.
        const std::size_t width = TerminalWidth();
        if (line.size() >= width)
        {
            // One column is left free so the line stays shorter than the width; at 80 columns it
            // keeps at most 79 bytes.
            std::size_t cut = width - 1;
            // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut falls at the start
            // of a character and never splits one.
            while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            {
                --cut;
            }
            line.resize(cut);
        }
        std::cerr << "\r\x1b[K" << line << std::flush;
        progressLineShown = true;
    }
}
