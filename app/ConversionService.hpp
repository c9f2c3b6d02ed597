#pragma once

#include "app/BatchOptions.hpp"

#include <QList>
#include <QObject>
#include <QString>

class HEICFile;

// The application's way to the engine's conversions: converts batches of listed files in the
// background and reports on the main thread through its signals.
//
// The object belongs to the main thread. Every batch started on it reports through it, so a
// caller that runs batches side by side and needs to tell them apart gives each its own object.
// A batch whose object is destroyed goes on converting and reports to nobody.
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
    // the main thread must never wait for a batch. Progress comes first, then the failed file
    // (if any), then always finished.
    void start(const QList<HEICFile*>& files, const BatchOptions& options);

signals:
    // The status text and the fraction of the batch done, from 0 to 1.
    void progress(const QString& text, double fraction);

    // The source whose failure ended the batch, with the message of the failure.
    void fileFailed(const QString& path, const QString& message);

    // Once at the end of every batch: true with an empty error when every source was
    // converted; false with the message of the failure that ended the batch (an empty batch
    // fails with "No HEIC files provided"), files converted before it staying written.
    void finished(bool success, const QString& error);
};
