#pragma once

#include "app/BatchOptions.hpp"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One conversion batch of the application: the sources, where and how to convert them, and whom
// to tell. The sources are copies, so the batch depends on nothing the caller keeps.
struct ConversionBatch
{
    struct Source
    {
        QString path;
        // The last component of path, which names the destination.
        QString name;
        // For a file found below an added folder, its sub-folder there ("" directly in it),
        // which the destination keeps below the batch's directory. Nothing for a file added by
        // itself, which goes to the directory itself.
        std::optional<QString> foundIn;
    };

    std::vector<Source> sources;
    BatchOptions options;

    // Set from any thread to stop the batch: the file being converted is finished, no other is
    // started. May be null.
    std::shared_ptr<const std::atomic<bool>> stop;

    // Each report runs on the main thread while the batch waits for it; any may be empty.
    std::function<void(const QString& text, double fraction)> progress;
    // Before each source is converted: its path, its number from 1 and the number of sources.
    std::function<void(const QString& path, int number, int count)> fileStarted;
    // Each source whose destination was written.
    std::function<void(const QString& path)> fileConverted;
    // A source that failed, with the message. Without options.continueAfterFailure the first
    // one ends the batch; with it, every failed source is reported and the batch goes on.
    std::function<void(const QString& path, const QString& message)> fileFailed;
    // The batch stopped as asked before converting every source; comes before finished.
    std::function<void()> stopped;
    // Once, last: true when every source was converted; false with the message of the first
    // failure, or, when none failed, with an empty message after the batch was stopped.
    std::function<void(bool success, const QString& error)> finished;
};

// Runs the batch on a task's worker thread from the calling thread, which waits for it, and
// hands every report to the main thread synchronously.
void RunConversionBatch(const ConversionBatch& batch);
