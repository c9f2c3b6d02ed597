/*
 * Starts conversion batches for the application and turns their reports into Qt signals. start
 * copies each non-null file's path, name and folder into a shared ConversionBatch, gives it the
 * stop flag and the report callbacks, and runs it on the high-priority global queue; cancel sets
 * the flag, which the running batch reads between files.
 */
#include "app/ConversionService.hpp"

#include "app/ConversionBatch.hpp"
#include "app/HEICFile.hpp"
#include "app/platform/DispatchQueue.hpp"

#include <QPointer>

#include <memory>

ConversionService::ConversionService(QObject* parent) : QObject(parent)
{
}

ConversionService::~ConversionService() = default;

void ConversionService::start(const QList<HEICFile*>& files, const BatchOptions& options)
{
    auto batch = std::make_shared<ConversionBatch>();
    for (const HEICFile* file : files)
    {
        if (file != nullptr)
        {
            // Only the values are copied, so the HEICFile objects may change or go away while the
            // batch runs.
            batch->sources.push_back({file->path(), file->name(), file->foundIn()});
        }
    }
    batch->options = options;
    batch->stop = stopRequested;

    // The batch's reports run on the main thread, where the service is deleted, so the pointer
    // is only ever looked at there.
    const QPointer<ConversionService> service(this);
    // When the service is deleted first, the guarded pointer is null and the reports are dropped
    // while the batch runs on.
    batch->progress = [service](const QString& text, double fraction) {
        if (service)
        {
            emit service->progress(text, fraction);
        }
    };
    batch->fileStarted = [service](const QString& path, int number, int count) {
        if (service)
        {
            emit service->fileStarted(path, number, count);
        }
    };
    batch->fileConverted = [service](const QString& path) {
        if (service)
        {
            emit service->fileConverted(path);
        }
    };
    batch->stopped = [service] {
        if (service)
        {
            emit service->stopped();
        }
    };
    batch->fileFailed = [service](const QString& path, const QString& message) {
        if (service)
        {
            emit service->fileFailed(path, message);
        }
    };
    batch->finished = [service](bool success, const QString& error) {
        if (service)
        {
            emit service->finished(success, error);
        }
    };

    // The lambda holds the batch by shared pointer, so it lives until RunConversionBatch returns,
    // whatever happens to the service.
    Platform::DispatchQueue::GlobalHighPriority().Async([batch] { RunConversionBatch(*batch); });
}

void ConversionService::cancel()
{
    stopRequested->store(true);
}
