/*
 * Runs the planned jobs on workerCount HEIC::Task workers. The workers take job indexes from a
 * shared atomic counter, and each drives its own Converter over the shared pool. For each job a
 * worker reports a skip, or it creates the destination folder, narrows the options to the job's
 * item, converts, and reports success or failure. All tasks are started before any is waited for,
 * and the function returns only after every task ends. That ordering keeps the locals the workers
 * reference alive for as long as they run.
 */
#include "cli/ConversionBatch.hpp"

#include "cli/ConsoleReporter.hpp"
#include "heic/Path.hpp"
#include "heic/runtime/Task.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace HEICConv
{
    namespace
    {
        // The engine takes the file name from after the last "/": a bare name gets one, so that
        // its status lines name the file.
        HEIC::Path EnginePath(const std::string& path)
        {
            // "IMG.heic" becomes "./IMG.heic"; "photos/IMG.heic" passes unchanged.
            return HEIC::Path(path.find('/') == std::string::npos ? "./" + path : path);
        }

        // A mirrored sub-folder is made only when a file goes into it. Fails with the reason.
        void PrepareDestinationFolder(const ConversionJob& job)
        {
            if (job.destinationFolder.empty())
            {
                return;
            }
            std::error_code error;
            // The error_code form reports rather than throws, and an existing folder is not an
            // error.
            std::filesystem::create_directories(job.destinationFolder, error);
            if (error)
            {
                throw std::runtime_error(job.destinationFolder + ": Cannot create the output folder: " +
                                         error.message());
            }
        }

        std::string FileNameOf(const std::string& path)
        {
            const auto slash = path.rfind('/');
            // "a/b/IMG.heic" gives "IMG.heic"; a path without "/" is returned whole.
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }
    }

    void RunConversions(const std::vector<ConversionJob>& jobs, const HEIC::ConversionOptions& options,
                        unsigned workerCount, HEIC::WorkerPool& pool, ConsoleReporter& reporter)
    {
        // Each fetch-and-increment hands one index to exactly one worker, so no job runs twice.
        std::atomic<std::size_t> nextJob{0};
        std::vector<std::unique_ptr<HEIC::Task>> workers;
        // Written and read only by the worker's own thread: its function sets the name, its
        // log callback (which runs on the same thread) reads it.
        std::vector<std::string> currentFileNames(workerCount);

        for (unsigned worker = 0; worker < workerCount; ++worker)
        {
            // Captures jobs, options, reporter and the counter by reference; they outlive the task
            // because of the Wait loop below.
            auto work = [&, worker]
            {
                HEIC::Converter converter(pool);
                converter.SetProgressCallback([&reporter, worker](double fraction, const std::string& status)
                                              { reporter.Progress(worker, fraction, status); });
                // A worker stops once its fetched index passes the end, so the counter can
                // overshoot by up to workerCount.
                for (std::size_t index = nextJob++; index < jobs.size(); index = nextJob++)
                {
                    const ConversionJob& job = jobs[index];
                    if (job.skipped)
                    {
                        // A skipped job still goes through the reporter, so its source's tally
                        // reaches zero.
                        reporter.Skipped(job);
                        continue;
                    }
                    // Set before converting, so the log lines emitted during Convert name this
                    // file.
                    currentFileNames[worker] = FileNameOf(job.source);
                    const auto start = std::chrono::steady_clock::now();
                    const auto seconds = [&start]
                    { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
                    try
                    {
                        PrepareDestinationFolder(job);
                        // A copy per job, so one job's item choice never carries into the next.
                        HEIC::ConversionOptions jobOptions = options;
                        // Item 0 keeps the options' own image choice; any other ID selects that
                        // item, as an auxiliary image when the job is marked so.
                        if (job.itemID != 0)
                        {
                            jobOptions.image = job.auxiliary ? HEIC::ImageChoice::Auxiliary : HEIC::ImageChoice::Item;
                            jobOptions.itemID = job.itemID;
                        }
                        converter.Convert(EnginePath(job.source), EnginePath(job.destination), jobOptions);
                        // Reached only when the folder was made and Convert returned without
                        // throwing.
                        reporter.Converted(worker, job, seconds());
                    }
                    catch (const std::exception& error)
                    {
                        // The source names the file; an auxiliary output's failure names that output too.
                        const std::string message =
                            job.auxiliary ? job.destination + ": " + error.what() : std::string(error.what());
                        reporter.Failed(worker, job, message, seconds());
                    }
                    catch (...)
                    {
                        // Non-standard exceptions are reported too, and the worker goes on to the
                        // next job.
                        reporter.Failed(worker, job, "Unknown error", seconds());
                    }
                }
            };
            auto task = std::make_unique<HEIC::Task>(work);
            // Each task's log callback reads only its own worker's slot in currentFileNames.
            task->SetLogCallback([&reporter, &currentFileNames, worker](const std::string& line)
                                 { reporter.Log(currentFileNames[worker], line); });
            workers.push_back(std::move(task));
        }

        for (auto& worker : workers)
        {
            // Every task starts before any wait, so the workers run side by side.
            worker->Start();
        }
        for (auto& worker : workers)
        {
            // Every task must finish before returning: the workers refer to jobs, nextJob and
            // currentFileNames on this stack.
            worker->Wait();
        }
    }
}
