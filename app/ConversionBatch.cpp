#include "app/ConversionBatch.hpp"

#include "app/EnginePath.hpp"
#include "app/platform/DispatchQueue.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/ConversionOptions.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/output/DestinationPlanner.hpp"
#include "heic/Path.hpp"
#include "heic/runtime/Task.hpp"

#include <QDir>

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace
{
    using Platform::DispatchQueue;

    const QString UnknownError = QStringLiteral("Unknown error");

    struct Destinations
    {
        // Source paths in byte order, each with its destination.
        std::map<HEIC::Path, HEIC::Path> files;
        // The folders the destinations go to, some of which may not exist yet.
        std::set<std::string> folders;
    };

    // Every source gets a destination that no file on disk and no other source of the batch
    // has, in the sub-folder it was found in below the batch's directory. A source listed
    // twice is converted once, to the destination its first entry was given.
    Destinations PlanDestinations(const ConversionBatch& batch, const std::string& extension)
    {
        HEIC::DestinationRules rules;
        rules.extension = extension;
        rules.outputFolder = ToEnginePath(batch.options.directory);
        rules.mirrorFolders = true;
        HEIC::DestinationPlanner planner(rules);

        Destinations destinations;
        for (const ConversionBatch::Source& source : batch.sources)
        {
            HEIC::PlannedSource planned{ToEnginePath(source.path), std::nullopt};
            if (source.foundIn)
            {
                planned.foundIn = ToEnginePath(*source.foundIn);
            }
            HEIC::Path sourcePath(planned.path);
            if (destinations.files.contains(sourcePath))
            {
                continue;
            }
            HEIC::PlannedDestination destination = planner.Plan(planned);
            destinations.folders.insert(std::move(destination.folder));
            destinations.files.emplace(std::move(sourcePath), HEIC::Path(std::move(destination.path)));
        }
        return destinations;
    }

    // The chosen directory exists; the mirrored sub-folders below it are made here.
    void CreateFolders(const std::set<std::string>& folders)
    {
        for (const std::string& folder : folders)
        {
            if (!QDir().mkpath(FromEnginePath(folder)))
            {
                throw std::runtime_error(folder + ": Cannot create the output folder");
            }
        }
    }

    template <typename Report>
    void OnMainThread(const Report& report)
    {
        DispatchQueue::Main().Sync([&report] { report(); });
    }

    QString MessageOf(const std::exception_ptr& failure)
    {
        try
        {
            std::rethrow_exception(failure);
        }
        catch (const std::exception& exception)
        {
            return QString::fromUtf8(exception.what());
        }
        catch (...)
        {
            return UnknownError;
        }
    }

    // How the files of a batch went.
    struct Tally
    {
        std::optional<QString> firstFailure;
        bool stopped = false;
    };

    // Converts the files in the batch's order, one by one, so that a failure is pinned on its
    // source: converting names the path of the source being converted, and it stays named when the
    // conversion throws. Progress is that of the whole batch: file index of count reports
    // (index + its own fraction) / count. An empty batch fails as the engine's own does. A stop
    // is looked at between files only, so a file is either written completely or not started.
    Tally ConvertFileByFile(HEIC::Converter& converter, const ConversionBatch& batch,
                            const std::map<HEIC::Path, HEIC::Path>& files, const HEIC::ConversionOptions& options,
                            std::optional<std::string>& converting)
    {
        if (files.empty())
        {
            converter.Convert(files, options);
        }
        const auto count = static_cast<double>(files.size());
        double index = 0;
        converter.SetProgressCallback([&batch, &index, count](double fraction, const std::string& text) {
            if (batch.progress)
            {
                const double ofBatch = (index + fraction) / count;
                const QString status = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
                OnMainThread([&batch, &status, ofBatch] { batch.progress(status, ofBatch); });
            }
        });
        Tally tally;
        for (const auto& [source, destination] : files)
        {
            if (batch.stop && batch.stop->load())
            {
                tally.stopped = true;
                break;
            }
            converting = source.GetPath();
            const QString path = FromEnginePath(*converting);
            if (batch.fileStarted)
            {
                const int number = static_cast<int>(index) + 1;
                OnMainThread([&batch, &path, number, &files] {
                    batch.fileStarted(path, number, static_cast<int>(files.size()));
                });
            }
            try
            {
                converter.Convert(source, destination, options);
            }
            catch (...)
            {
                if (!batch.options.continueAfterFailure)
                {
                    throw;
                }
                const QString message = MessageOf(std::current_exception());
                if (batch.fileFailed)
                {
                    OnMainThread([&batch, &path, &message] { batch.fileFailed(path, message); });
                }
                if (!tally.firstFailure)
                {
                    tally.firstFailure = message;
                }
                index += 1;
                continue;
            }
            if (batch.fileConverted)
            {
                OnMainThread([&batch, &path] { batch.fileConverted(path); });
            }
            index += 1;
        }
        converting.reset();
        return tally;
    }

    void ReportFailedFile(const ConversionBatch& batch, const std::optional<std::string>& source,
                          const QString& message)
    {
        if (source && batch.fileFailed)
        {
            const QString path = FromEnginePath(*source);
            DispatchQueue::Main().Sync([&batch, &path, &message] { batch.fileFailed(path, message); });
        }
    }

    void ReportEnd(const ConversionBatch& batch, bool success, const QString& error)
    {
        if (batch.finished)
        {
            DispatchQueue::Main().Sync([&batch, success, &error] { batch.finished(success, error); });
        }
    }

    // The task's work: convert, then report the outcome. Nothing escapes it.
    void Convert(const ConversionBatch& batch)
    {
        std::optional<std::string> converting;
        Tally tally;
        try
        {
            HEIC::Converter converter;
            const HEIC::OutputFormatEntry& format = HEIC::OutputFormatEntryOf(batch.options.format);
            // The application has no setting for the other choices: they keep their defaults.
            HEIC::ConversionChoices choices;
            choices.format = batch.options.format;
            choices.quality = batch.options.quality;
            choices.keepEXIF = batch.options.keepEXIF;
            choices.stripLocation = batch.options.stripLocation;
            choices.keepHDR = batch.options.keepHDR;
            choices.maximumSize = batch.options.maximumSize;
            const HEIC::ConversionOptions options = HEIC::MakeConversionOptions(choices);
            const Destinations destinations = PlanDestinations(batch, format.extension);
            CreateFolders(destinations.folders);
            tally = ConvertFileByFile(converter, batch, destinations.files, options, converting);
        }
        catch (...)
        {
            const QString message = MessageOf(std::current_exception());
            ReportFailedFile(batch, converting, message);
            ReportEnd(batch, false, message);
            return;
        }
        if (tally.stopped && batch.stopped)
        {
            OnMainThread([&batch] { batch.stopped(); });
        }
        const bool success = !tally.stopped && !tally.firstFailure;
        ReportEnd(batch, success, tally.firstFailure.value_or(QString()));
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
        ReportEnd(batch, false, QString::fromUtf8(exception.what()));
        return;
    }
    task.Wait();
}
