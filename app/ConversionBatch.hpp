#pragma once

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
    QString directory;
    qint64 format        = 0;
    unsigned int quality = 0;
    bool keepEXIF        = false;
    bool stripLocation   = false;
    // The longest side of the outputs; 0 keeps every picture's size.
    quint64 maximumSize  = 0;

    std::function<void(const QString& text, double fraction)> progress;
    std::function<void(const QString& message)> error;
    std::function<void(bool success)> end;
    // The source whose failure ended the batch, with the message; called before error.
    std::function<void(const QString& path, const QString& message)> fileFailed;
};

// Runs the batch on a task's worker thread from the calling thread, which waits for it, and
// hands progress, the failed file, the error and the end to the main thread synchronously.
void RunConversionBatch(const ConversionBatch& batch);
