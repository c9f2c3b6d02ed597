/*
 * Registers the convert subcommand. CLI11 parses into a shared ConvertOptions, and GivenOptions
 * records which dependent options were actually typed. The callback first requires a path or
 * --files-from, then refuses options that cannot apply, then calls RunConvert. RunConvert reads
 * the file list, prepares the output folder, builds the engine options, finds the inputs, plans
 * jobs in one of three modes, runs them and prints the summary. A non-zero status is thrown as
 * CLI::RuntimeError. The format choices and help texts are built from the output format table.
 */
#include "cli/Commands.hpp"

#include "cli/AllImages.hpp"
#include "cli/AuxiliaryOutputs.hpp"
#include "cli/ConsoleReporter.hpp"
#include "cli/ConversionBatch.hpp"
#include "cli/ConvertInputs.hpp"
#include "cli/MemoryReuse.hpp"
#include "heic/compose/AlphaCompositing.hpp"
#include "heic/ConversionOptions.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace
{
    struct ConvertOptions
    {
        std::vector<std::string> paths;
        std::string fileList;
        bool nulSeparated = false;
        std::string outputFolder;
        bool flat = false;
        bool skipExisting = false;
        bool json = false;
        // Later code dereferences FindOutputFormat(format) without checking; it relies on the -f
        // check admitting only the table's names and aliases.
        std::string format = "jpeg";
        unsigned int quality = 90;
        bool keepEXIF = true;
        bool stripGPS = false;
        bool sRGB = false;
        bool timeFromExif = false;
        bool lossless = false;
        // Stays 0 when --max-size is not given; a given value must pass the range check from 1 to
        // 2^31.
        uint64_t maximumSize = 0;
        // RunConvert dereferences the parse of this text unchecked, so both this default and any
        // value the --background validator admits must parse.
        std::string background = "#ffffff";
        bool thumbnail = false;
        bool allImages = false;
        bool withAuxiliaryImages = false;
        unsigned int depth = 16;
        bool keepHDR = false;
        // Both defaults come from the processor count, and each is checked to lie from 1 to 1024
        // when given.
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
            // Aliases are accepted too, so "jpg" passes the -f check as well as "jpeg".
            names.insert(names.end(), entry.aliases.begin(), entry.aliases.end());
        }
        return names;
    }

    // "jpeg (or jpg), png, webp or tiff (or tif)": each format's name with its other names, the
    // last after "or".
    std::string FormatChoices()
    {
        const auto& table = HEIC::OutputFormatTable();
        std::string text;
        for (std::size_t index = 0; index < table.size(); ++index)
        {
            if (index != 0)
            {
                // With four formats, indexes 1 and 2 get ", " and index 3 gets " or ".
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

    // The options whose use depends on others, to tell whether the user gave them.
    struct GivenOptions
    {
        // Filled in by AddConvertCommand; a null pointer counts as not given.
        CLI::Option* quality = nullptr;
        CLI::Option* depth = nullptr;
        CLI::Option* background = nullptr;
        CLI::Option* lossless = nullptr;
        CLI::Option* stripGPS = nullptr;
        CLI::Option* flat = nullptr;
        CLI::Option* nulSeparated = nullptr;
    };

    // "JPEG and WebP": the titles of the formats that pass test.
    template <typename Test>
    std::string FormatTitlesWhere(Test test)
    {
        std::vector<std::string> titles;
        for (const HEIC::OutputFormatEntry& entry : HEIC::OutputFormatTable())
        {
            if (test(entry))
            {
                titles.push_back(entry.title);
            }
        }
        std::string text;
        for (std::size_t index = 0; index < titles.size(); ++index)
        {
            // One title stays as it is, two are joined by " and ", and three read "A, B and C".
            text += (index == 0 ? "" : index + 1 == titles.size() ? " and " : ", ") + titles[index];
        }
        return text;
    }

    bool Given(const CLI::Option* option)
    {
        // count() counts only appearances on the command line, so a default value never counts as
        // given.
        return option != nullptr && option->count() > 0;
    }

    // Refuses, as a usage error, an option given where it cannot apply: one that only some
    // formats use, given with another format, or one that needs an option that is missing.
    void RefuseOptionsThatCannotApply(const ConvertOptions& options, const GivenOptions& given)
    {
        // format is the entry -f admitted; the dereference relies on that check.
        const HEIC::OutputFormatEntry& format = *HEIC::FindOutputFormat(options.format);
        const std::string files = " files, not to " + format.title + " files";
        // Only WebP has both a lossy and a lossless kind.
        const bool losslessChoice = format.format == HEIC::OutputFormat::WebP;
        if (Given(given.lossless) && !losslessChoice)
        {
            throw CLI::ValidationError("--lossless", "Applies only to WebP" + files);
        }
        if (Given(given.quality) && !format.carries.quality)
        {
            throw CLI::ValidationError(
                "--quality",
                "Applies only to " + FormatTitlesWhere([](const auto& entry) { return entry.carries.quality; }) + files);
        }
        // Uses the flag's value, so --quality is refused together with --lossless whatever the
        // format.
        if (Given(given.quality) && options.lossless)
        {
            throw CLI::ValidationError("--quality", "Does not apply to lossless WebP files");
        }
        // Formats whose samples never exceed 8 bits have no depth to choose.
        if (Given(given.depth) && format.carries.maximumBitDepth <= 8)
        {
            throw CLI::ValidationError(
                "--depth", "Applies only to " +
                               FormatTitlesWhere([](const auto& entry) { return entry.carries.maximumBitDepth > 8; }) +
                               files);
        }
        // The background only fills transparency, so a format that keeps alpha refuses it.
        if (Given(given.background) && format.carries.alpha)
        {
            throw CLI::ValidationError(
                "--background", "Applies only to " +
                                    FormatTitlesWhere([](const auto& entry) { return !entry.carries.alpha; }) +
                                    " files, which have no transparency, not to " + format.title + " files");
        }
        // keepEXIF is false only after --no-exif, and then there is no location left to strip.
        if (Given(given.stripGPS) && !options.keepEXIF)
        {
            throw CLI::ValidationError("--strip-gps", "Does not apply with --no-exif, which keeps no metadata");
        }
        if (Given(given.flat) && options.outputFolder.empty())
        {
            throw CLI::ValidationError("--flat", "Applies only with --output");
        }
        if (Given(given.nulSeparated) && options.fileList.empty())
        {
            throw CLI::ValidationError("--null", "Applies only with --files-from");
        }
    }

    bool PrepareOutputFolder(const std::string& folder)
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        // A path that exists but is not a folder can come back with no error code; is_directory
        // catches that case, and the message then says "Not a directory".
        if (!error && std::filesystem::is_directory(folder, error))
        {
            return true;
        }
        std::cerr << folder << ": Cannot create the output folder"
                  << (error ? ": " + error.message() : std::string(": Not a directory")) << std::endl;
        return false;
    }

    // The paths of --files-from; nothing when it cannot be read, which is reported.
    std::optional<std::vector<std::string>> ReadListedPaths(const ConvertOptions& options)
    {
        if (options.fileList.empty())
        {
            // An empty list, not nullopt: a run without --files-from goes ahead.
            return std::vector<std::string>();
        }
        if (options.fileList == "-")
        {
            auto paths = HEICConv::ReadPathList(std::cin, options.nulSeparated);
            // Only bad() counts as a read failure; reaching the end of input sets eof and fail,
            // which is the normal finish.
            if (std::cin.bad())
            {
                std::cerr << "-: Cannot read the list of files" << std::endl;
                return std::nullopt;
            }
            return paths;
        }
        // Opened in binary mode, so the bytes, NUL separators included, reach ReadPathList as they
        // are.
        std::ifstream list(options.fileList, std::ios::binary);
        if (!list)
        {
            // errno still holds the cause of the failed open at this point.
            std::cerr << options.fileList << ": Cannot read the list of files: " << std::strerror(errno) << std::endl;
            return std::nullopt;
        }
        auto paths = HEICConv::ReadPathList(list, options.nulSeparated);
        if (list.bad())
        {
            std::cerr << options.fileList << ": Cannot read the list of files" << std::endl;
            return std::nullopt;
        }
        return paths;
    }

    int RunConvert(const ConvertOptions& options)
    {
        const auto listed = ReadListedPaths(options);
        if (!listed)
        {
            return 1;
        }
        if (!options.outputFolder.empty() && !PrepareOutputFolder(options.outputFolder))
        {
            return 1;
        }
        // Called only after the list and the output folder succeeded, when a run actually goes
        // ahead.
        HEICConv::KeepFreedMemoryForReuse();

        const HEIC::OutputFormatEntry& format = *HEIC::FindOutputFormat(options.format);
        // The --background text was validated at parse time or is the default, so the dereference
        // below finds a colour.
        const HEIC::ConversionOptions conversion = HEIC::MakeConversionOptions({
            .format = format.format,
            .quality = options.quality,
            .keepEXIF = options.keepEXIF,
            .stripLocation = options.stripGPS,
            .sRGB = options.sRGB,
            .timeFromExif = options.timeFromExif,
            .lossless = options.lossless,
            .maximumSize = options.maximumSize,
            .background = *HEIC::ParseBackgroundColour(options.background),
            .thumbnail = options.thumbnail,
            .depth = options.depth,
            .keepHDR = options.keepHDR,
        });

        const HEICConv::InputFiles inputs = HEICConv::FindInputFiles(options.paths, *listed);
        HEIC::DestinationRules rules;
        rules.extension = format.extension;
        rules.outputFolder = options.outputFolder;
        rules.mirrorFolders = !options.flat;
        rules.stableNames = true;
        rules.skipExisting = options.skipExisting;
        // --with-aux comes first and passes --all-images through; otherwise --all-images,
        // otherwise one job per file. The first two open each source under the engine's security
        // limits.
        const auto jobs =
            options.withAuxiliaryImages
                ? HEICConv::PlanConversionsWithAuxiliaryImages(inputs.files, rules, conversion.limits, options.allImages)
            : options.allImages ? HEICConv::PlanAllImageConversions(inputs.files, rules, conversion.limits)
                                : HEICConv::PlanConversions(inputs.files, rules);

        // Never more workers than jobs: -j 8 with 3 jobs starts 3, and no jobs starts none.
        const auto workerCount = static_cast<unsigned>(std::min<std::size_t>(options.jobs, jobs.size()));
        HEICConv::ReportStyle style;
        // The progress line is drawn only on a terminal and never with --quiet.
        style.showProgress = !options.quiet && isatty(STDERR_FILENO) == 1;
        style.verbose = options.verbose;
        style.quiet = options.quiet;
        style.json = options.json;
        // The reporter sees every planned job, skipped ones included, so each source's count of
        // jobs is complete.
        HEICConv::ConsoleReporter reporter(jobs, workerCount, style);
        HEIC::WorkerPool pool(options.threads);
        HEICConv::RunConversions(jobs, conversion, workerCount, pool, reporter);
        reporter.Summarize(inputs.notPhotos);
        // Exit status 1 when any source file had a failed image.
        return reporter.FailedCount() == 0 ? 0 : 1;
    }
}

void AddConvertCommand(CLI::App& app)
{
    // Shared pointers keep the option storage alive after this function returns. CLI11 writes into
    // it through references, and the callback reads it later.
    auto options = std::make_shared<ConvertOptions>();
    auto given = std::make_shared<GivenOptions>();
    CLI::App* command = app.add_subcommand("convert", "Convert HEIC files to " + FormatTitles() + " files");

    command->add_option("PATH", options->paths, "HEIC files, or folders searched recursively");
    command->add_option("--files-from", options->fileList,
                        "Also convert the paths listed in FILE, one per line (- reads standard input); each is "
                        "taken as found in the working folder, so its relative folder is mirrored")
        ->type_name("FILE");
    // The returned option pointers are kept so that Given can tell later whether the user typed
    // them.
    given->nulSeparated = command->add_flag("-0,--null", options->nulSeparated,
                      "The list's paths are separated by NUL characters, as find -print0 writes them");
    command->add_option("-o,--output", options->outputFolder,
                        "Folder for the converted files, created when missing (default: each source's folder); "
                        "a photo found in a sub-folder goes to the same sub-folder below it");
    given->flat = command->add_flag("--flat", options->flat,
                      "Put every converted file in the output folder itself, sub-folders not mirrored");
    command->add_flag("--skip-existing", options->skipExisting,
                      "Skip a photo whose converted file (its name without a -1, -2 suffix) exists already");
    command->add_option("-f,--format", options->format, "Output format: " + FormatChoices())
        ->capture_default_str()
        ->transform(CLI::IsMember(FormatNames(), CLI::ignore_case));
    given->quality = command->add_option("-q,--quality", options->quality, "JPEG and WebP quality, 0 to 100")
        ->capture_default_str()
        ->check(CLI::Range(0, 100));
    given->depth = command->add_option("--depth", options->depth,
                        "Most bits a PNG or TIFF sample gets: 16 keeps pictures deeper than 8 bits in 16-bit files, "
                        "8 makes every file 8-bit")
        ->capture_default_str()
        ->check(CLI::IsMember({8U, 16U}));
    command->add_flag("--hdr", options->keepHDR,
                      "Keep the high dynamic range of HDR photos (PQ or HLG) in 16-bit PNG and TIFF files: the "
                      "samples as decoded, with their code points (PNG cICP) and a profile for readers without HDR; "
                      "JPEG and WebP files, --depth 8 and --max-size shrink them to SDR by tone mapping, as without "
                      "--hdr (8 bits cannot carry PQ or HLG well), and their JPEG files become Ultra HDR files: the "
                      "tone-mapped picture with a gain map computed from the HDR one. Photos with an HDR gain map "
                      "become Ultra HDR JPEG files too: the picture as without --hdr, with its gain map joined for "
                      "HDR displays");
    command->add_flag("--keep-exif,!--no-exif", options->keepEXIF,
                      "Carry the Exif and XMP data into the output files; JPEG files then keep the pixels "
                      "unrotated (default: keep)");
    given->stripGPS = command->add_flag("--strip-gps", options->stripGPS,
                      "Leave the location out of the kept metadata: the Exif GPS data and the XMP location");
    command->add_flag("--srgb", options->sRGB,
                      "Convert the colours to sRGB from the photo's colour profile and embed no profile");
    command->add_flag("--time-from-exif", options->timeFromExif,
                      "Give each output file the time the photo was taken (Exif DateTimeOriginal) instead of "
                      "the source file's times");
    given->lossless =
        command->add_flag("--lossless", options->lossless, "Lossless WebP files (the quality is then not used)");
    command->add_option("--max-size", options->maximumSize,
                        "Shrink pictures whose longer side has more than N pixels to N, keeping their shape")
        ->type_name("N")
        ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 31));
    given->background = command->add_option("--background", options->background,
                        "Colour that pictures with transparency are put over in formats without it (JPEG), "
                        "as #rrggbb")
        ->type_name("#RRGGBB")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& text)
            {
                // CLI11 treats an empty string as acceptance and any other text as the error
                // message.
                return HEIC::ParseBackgroundColour(text) ? std::string()
                                                         : "Background colour must be #rrggbb, not '" + text + "'";
            },
            "", "colour"));
    auto* thumbnail =
        command->add_flag("--thumbnail", options->thumbnail, "Convert each file's embedded thumbnail instead");
    command
        ->add_flag("--all-images", options->allImages,
                   "Convert every image of a file (a burst, a collection, a sequence's still images; not its "
                   "thumbnails, auxiliary or hidden images): the primary one under the usual name, the others "
                   "as NAME_2, NAME_3, ... in the file's order, each with its own Exif and XMP data")
        ->excludes(thumbnail);
    command
        ->add_flag("--with-aux", options->withAuxiliaryImages,
                   "Also write each auxiliary image of a converted picture (not its alpha plane) beside it as "
                   "a grey picture at its own size, turned as the picture is: NAME-depth for a depth map, "
                   "NAME-gainmap for an HDR gain map, NAME-aux-N for any other or a second of a kind (N its "
                   "place among the picture's auxiliary images, from 1)")
        ->excludes(thumbnail);
    command->add_option("-j,--jobs", options->jobs, "Files converted at once (default: number of cores)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    command->add_option("--threads", options->threads,
                        "Threads that decode, convert and encode, shared by all files at once; 1 decodes a "
                        "photo's tiles one after the other (default: number of cores)")
        ->capture_default_str()
        ->check(CLI::Range(1, 1024));
    command->add_flag("--json", options->json,
                      "Print one JSON object per photo and one for the whole run on standard output, instead "
                      "of the written paths");
    auto* quiet = command->add_flag("--quiet", options->quiet, "Print nothing on standard error but failures (no progress line, no summary)");
    // --verbose and --quiet exclude each other, so log lines never appear in a run that asked for
    // only failures.
    command->add_flag("--verbose", options->verbose, "Show the converter's log lines")->excludes(quiet);

    command->callback(
        [options, given]
        {
            // PATH is optional for CLI11, since --files-from alone is enough, so the need for one
            // of the two is checked here.
            if (options->paths.empty() && options->fileList.empty())
            {
                throw CLI::RequiredError("PATH or --files-from");
            }
            // Runs before any file is read or folder made, so a refused option leaves the disk
            // untouched.
            RefuseOptionsThatCannotApply(*options, *given);
            const int status = RunConvert(*options);
            if (status != 0)
            {
                // As Commands.hpp requires, failure leaves through CLI::RuntimeError carrying the
                // exit status.
                throw CLI::RuntimeError(status);
            }
        });
}
