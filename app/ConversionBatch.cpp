#include "app/ConversionBatch.hpp"

#include "app/EnginePath.hpp"
#include "app/FormatSetting.hpp"
#include "app/platform/DispatchQueue.hpp"
#include "heic/Converter.hpp"
#include "heic/OutputFormats.hpp"
#include "heic/Path.hpp"
#include "heic/Task.hpp"
#include "heic/UniqueFilename.hpp"

#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace
{
    using Platform::DispatchQueue;

    const QString UnknownError = QStringLiteral("Unknown error");

    // Source paths in byte order, each with a destination that no file on disk and no other
    // source of the batch has. A source listed twice is converted once, to the destination its
    // first entry was given.
    std::map<HEIC::Path, HEIC::Path> DestinationMap(const ConversionBatch& batch, const std::string& extension)
    {
        const std::string directory = ToEnginePath(batch.directory);
        std::set<std::string> claimed;
        std::map<HEIC::Path, HEIC::Path> files;
        for (const ConversionBatch::Source& source : batch.sources)
        {
            HEIC::Path sourcePath(ToEnginePath(source.path));
            if (files.contains(sourcePath))
            {
                continue;
            }
            HEIC::Path destination(HEIC::UniqueFilename(directory, ToEnginePath(source.name), extension, claimed));
            files.emplace(std::move(sourcePath), std::move(destination));
        }
        return files;
    }

    void ReportFailure(const ConversionBatch& batch, const QString& message)
    {
        if (batch.error)
        {
            DispatchQueue::Main().Sync([&batch, &message] { batch.error(message); });
        }
        if (batch.end)
        {
            DispatchQueue::Main().Sync([&batch] { batch.end(false); });
        }
    }

    // The task's work: convert, then report the outcome. Nothing escapes it.
    void Convert(const ConversionBatch& batch)
    {
        try
        {
            HEIC::Converter converter;
            const HEIC::OutputFormatEntry& format = OutputFormatOfSetting(batch.format);

            converter.SetProgressCallback([&batch](double fraction, const std::string& text) {
                if (batch.progress)
                {
                    const QString status = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
                    DispatchQueue::Main().Sync([&batch, &status, fraction] { batch.progress(status, fraction); });
                }
            });

            HEIC::ConversionOptions options;
            options.format = format.format;
            options.quality = batch.quality;
            options.keepEXIF = batch.keepEXIF;
            options.maximumSize = batch.maximumSize;
            converter.Convert(DestinationMap(batch, format.extension), options);
        }
        catch (const std::exception& exception)
        {
            ReportFailure(batch, QString::fromUtf8(exception.what()));
            return;
        }
        catch (...)
        {
            ReportFailure(batch, UnknownError);
            return;
        }
        if (batch.end)
        {
            DispatchQueue::Main().Sync([&batch] { batch.end(true); });
        }
    }
}

void RunConversionBatch(const ConversionBatch& batch)
{
    HEIC::Task task([&batch] { Convert(batch); });
    // The engine's log is for the command-line tool; the application shows only progress.
    task.SetLogCallback([](const std::string&) {});
    try
    {
        task.Start();
    }
    catch (const std::exception& exception)
    {
        // Without a worker thread the batch never ran; it still ends, as a failure.
        ReportFailure(batch, QString::fromUtf8(exception.what()));
        return;
    }
    task.Wait();
}
