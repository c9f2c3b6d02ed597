#pragma once

#include <QString>

#include <functional>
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
    };

    std::vector<Source> sources;
    QString directory;
    qint64 format        = 0;
    unsigned int quality = 0;
    bool keepEXIF        = false;
    // The longest side of the outputs; 0 keeps every picture's size.
    quint64 maximumSize  = 0;

    std::function<void(const QString& text, double fraction)> progress;
    std::function<void(const QString& message)> error;
    std::function<void(bool success)> end;
};

// Runs the batch on a task's worker thread from the calling thread, which waits for it, and
// hands progress, the error and the end to the main thread synchronously.
void RunConversionBatch(const ConversionBatch& batch);
