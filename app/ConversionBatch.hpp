#pragma once

#include "app/BatchOptions.hpp"

#include <QString>

#include <functional>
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

    // Each report runs on the main thread while the batch waits for it; any may be empty.
    std::function<void(const QString& text, double fraction)> progress;
    // The source whose failure ended the batch, with the message; comes before finished.
    std::function<void(const QString& path, const QString& message)> fileFailed;
    // Once, last: true when every source was converted, or false with the message of the
    // failure that ended the batch.
    std::function<void(bool success, const QString& error)> finished;
};

// Runs the batch on a task's worker thread from the calling thread, which waits for it, and
// hands progress, the failed file and the end to the main thread synchronously.
void RunConversionBatch(const ConversionBatch& batch);
