#include "cli/Commands.hpp"

#include "cli/ConsoleReporter.hpp"
#include "cli/ConversionBatch.hpp"
#include "cli/ConvertInputs.hpp"
#include "cli/InterruptCleanup.hpp"
#include "cli/MemoryReuse.hpp"
#include "heic/OutputFormats.hpp"
#include "heic/WorkerPool.hpp"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace
{
    struct ConvertOptions
    {
        std::vector<std::string> paths;
        std::string outputFolder;
        std::string format = "jpeg";
        unsigned int quality = 90;
        bool keepEXIF = true;
        bool lossless = false;
        uint64_t maximumSize = 0;
        bool thumbnail = false;
        unsigned int jobs = HEIC::WorkerPool::AvailableProcessors();
        unsigned int threads = HEIC::WorkerPool::AvailableProcessors();
        bool quiet = false;
        bool verbose = false;
    };

    // Every name -f takes, from the format table.
    std::vector<std::string> FormatNames()
    {
        std::vector<std::string> names;
        for (const HEIC::OutputFormatEntry& entry : HEIC::OutputFormatTable())
        {
            names.push_back(entry.name);
            names.insert(names.end(), entry.aliases.begin(), entry.aliases.end());
        }
        return names;
    }

    // "jpeg (or jpg) or png": each format's name with its other names, the last after "or".
    std::string FormatChoices()
    {
        const auto& table = HEIC::OutputFormatTable();
        std::string text;
        for (std::size_t index = 0; index < table.size(); ++index)
        {
            if (index != 0)
            {
                text += index + 1 == table.size() ? " or " : ", ";
            }
            text += table[index].name;
            for (const std::string& alias : table[index].aliases)
            {
                text += " (or " + alias + ")";
            }
        }
        return text;
    }

    // "JPEG, PNG, WebP or TIFF".
    std::string FormatTitles()
    {
        const auto& table = HEIC::OutputFormatTable();
        std::string text;
        for (std::size_t index = 0; index < table.size(); ++index)
        {
            if (index != 0)
            {
                text += index + 1 == table.size() ? " or " : ", ";
            }
            text += table[index].title;
        }
        return text;
    }

    bool PrepareOutputFolder(const std::string& folder)
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (!error && std::filesystem::is_directory(folder, error))
        {
            return true;
        }
        std::cerr << folder << ": Cannot create the output folder"
                  << (error ? ": " + error.message() : std::string(": Not a directory")) << std::endl;
        return false;
    }

    int RunConvert(const ConvertOptions& options)
    {
        if (!options.outputFolder.empty() && !PrepareOutputFolder(options.outputFolder))
        {
            return 1;
        }
        HEICConv::RemoveTemporaryFilesOnInterrupt();
        HEICConv::KeepFreedMemoryForReuse();

        const HEIC::OutputFormatEntry& format = *HEIC::FindOutputFormat(options.format);
        HEIC::ConversionOptions conversion;
        conversion.format = format.format;
        conversion.quality = options.quality;
        conversion.keepEXIF = options.keepEXIF;
        conversion.lossless = options.lossless;
        conversion.maximumSize = options.maximumSize;
        conversion.image = options.thumbnail ? HEIC::ImageChoice::Thumbnail : HEIC::ImageChoice::Primary;

        const HEICConv::InputFiles inputs = HEICConv::FindInputFiles(options.paths);
        const auto jobs = HEICConv::PlanConversions(inputs.files, options.outputFolder, format.extension);

        const auto workerCount = static_cast<unsigned>(std::min<std::size_t>(options.jobs, jobs.size()));
        const bool showProgress = !options.quiet && isatty(STDERR_FILENO) == 1;
        HEICConv::ConsoleReporter reporter(jobs.size(), workerCount, showProgress, options.verbose);
        HEIC::WorkerPool pool(options.threads);
        HEICConv::RunConversions(jobs, conversion, workerCount, pool, reporter);
        reporter.Summarize(inputs.skipped);
        return reporter.FailedCount() == 0 ? 0 : 1;
    }
}

void AddConvertCommand(CLI::App& app)
{
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command = app.add_subcommand("convert", "Convert HEIC files to " + FormatTitles() + " files");

    command->add_option("PATH", options->paths, "HEIC files, or folders searched recursively")->required();
    command->add_option("-o,--output", options->outputFolder,
                        "Folder for the converted files, created when missing (default: each source's folder)");
    command->add_option("-f,--format", options->format, "Output format: " + FormatChoices())
        ->capture_default_str()
        ->transform(CLI::IsMember(FormatNames(), CLI::ignore_case));
    command->add_option("-q,--quality", options->quality, "JPEG and WebP quality, 0 to 100")
        ->capture_default_str()
        ->check(CLI::Range(0, 100));
    command->add_flag("--keep-exif,!--no-exif", options->keepEXIF,
                      "Carry the Exif data into JPEG files, which keeps the pixels unrotated (default: keep)");
    command->add_flag("--lossless", options->lossless, "Lossless WebP files (the quality is then not used)");
    command->add_option("--max-size", options->maximumSize,
                        "Shrink pictures whose longer side has more than N pixels to N, keeping their shape")
        ->type_name("N")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 31));
    command->add_flag("--thumbnail", options->thumbnail, "Convert each file's embedded thumbnail instead");
    command->add_option("-j,--jobs", options->jobs, "Files converted at once (default: number of cores)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    command->add_option("--threads", options->threads,
                        "Threads that decode, convert and encode, shared by all files at once; 1 decodes a "
                        "photo's tiles one after the other (default: number of cores)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    auto* quiet = command->add_flag("--quiet", options->quiet, "Show no progress line");
    command->add_flag("--verbose", options->verbose, "Show the converter's log lines")->excludes(quiet);

    command->callback(
        [options]
        {
            const int status = RunConvert(*options);
            if (status != 0)
            {
                throw CLI::RuntimeError(status);
            }
        });
}
