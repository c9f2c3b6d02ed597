#pragma once

#include "app/BatchOptions.hpp"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class HEICFile;

// The application's way to the engine's conversions: converts batches of listed files in the
// background and reports on the main thread through its signals.
//
// The object belongs to the main thread. Every batch started on it reports through it, so a
// caller that runs batches side by side and needs to tell them apart gives each its own object.
// A batch whose object is destroyed goes on converting and reports to nobody; cancel stops it.
class ConversionService : public QObject
{
    Q_OBJECT

public:
    explicit ConversionService(QObject* parent = nullptr);
    ~ConversionService() override;

    ConversionService(const ConversionService&) = delete;
    ConversionService& operator=(const ConversionService&) = delete;

    // Converts files as options say on the platform's high-priority queue and returns at once.
    // Sources are converted in the byte order of their paths; a file found below an added
    // folder goes to the same sub-folder below the directory (created when missing), any other
    // file to the directory itself; two sources with the same name in the same destination
    // folder get different destinations, and no existing file is replaced. The batch copies
    // what it needs of the files: they may go before it ends.
    //
    // The signals are emitted on the main thread while the batch waits for their receivers, so
    // the main thread must never wait for a batch. For each source: fileStarted, progress, then
    // fileConverted or fileFailed; after the last, stopped (if the batch was cancelled), then
    // always finished. Without options.continueAfterFailure the first failed file ends the batch.
    void start(const QList<HEICFile*>& files, const BatchOptions& options);

    // Stops every batch started on this object, and any started on it later: the file each is converting is finished and
    // written, no further file is started. Each then ends with stopped and finished(false).
    // Does nothing to a batch that has already converted its last file.
    void cancel();

signals:
    // The status text and the fraction of the batch done, from 0 to 1.
    void progress(const QString& text, double fraction);

    // A source is being converted: its path, its number from 1 and the number of sources.
    void fileStarted(const QString& path, int number, int count);

    // A source whose destination has been written.
    void fileConverted(const QString& path);

    // A source that failed, with the message of the failure.
    void fileFailed(const QString& path, const QString& message);

    // The batch was cancelled before its last source.
    void stopped();

    // Once at the end of every batch: true with an empty error when every source was
    // converted; false with the message of the first failure (an empty batch fails with
    // "No HEIC files provided"), or with an empty error when the batch was cancelled without
    // a failure. Files converted before the end stay written.
    void finished(bool success, const QString& error);

private:
    std::shared_ptr<std::atomic<bool>> stopRequested = std::make_shared<std::atomic<bool>>(false);
};
