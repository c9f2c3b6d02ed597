// Whole photo libraries, as heicconv converts them with an output folder.
// Run from a Release build: bin/heic_library_bench
//
// PlanDestinations: destination names for 100,000 photos in 1,000 dated folders (the folders
// and empty files made once per run), mirrored below an output folder with names that depend
// only on each photo's path, as split runs need them; nothing is converted.
//
// ConvertFolder: a folder of 1,000 small photos (64 x 48, in 10 sub-folders), converted on one
// thread two ways: file by file straight through the engine, and by heicconv's own walk, plan
// and batch. The difference between the two is what the walk and the planning add per file;
// WalkAndPlanFolder measures that part alone.

#include "cli/ConsoleReporter.hpp"
#include "cli/ConversionBatch.hpp"
#include "cli/ConvertInputs.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/output/DestinationPlanner.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    constexpr int PlannedFolders = 1000;
    constexpr int PhotosPerPlannedFolder = 100;
    constexpr int ConvertedFolders = 10;
    constexpr int PhotosPerConvertedFolder = 100;

    HEICTest::TemporaryFolder& Folder()
    {
        static HEICTest::TemporaryFolder folder;
        return folder;
    }

    std::string FolderName(int index)
    {
        return std::to_string(2000 + index / 12) + "/" + std::to_string(index % 12 + 1) + "-" + std::to_string(index);
    }

    std::string PhotoName(int index)
    {
        return "IMG_" + std::to_string(1000 + index) + ".HEIC";
    }

    // The library of PlanDestinations, as sources found below its folder.
    const std::vector<HEIC::PlannedSource>& LargeLibrary()
    {
        static const std::vector<HEIC::PlannedSource> sources = []
        {
            std::vector<HEIC::PlannedSource> made;
            const std::string root = Folder() / "large";
            for (int folder = 0; folder < PlannedFolders; ++folder)
            {
                const std::string subfolder = FolderName(folder);
                std::filesystem::create_directories(root + "/" + subfolder);
                for (int photo = 0; photo < PhotosPerPlannedFolder; ++photo)
                {
                    const std::string path = root + "/" + subfolder + "/" + PhotoName(photo);
                    std::ofstream{path};
                    made.push_back({path, subfolder});
                }
            }
            return made;
        }();
        return sources;
    }

    void PlanDestinations(benchmark::State& state)
    {
        const auto& sources = LargeLibrary();
        HEIC::DestinationRules rules;
        rules.extension = "jpg";
        rules.outputFolder = Folder() / "planned";
        rules.mirrorFolders = true;
        rules.stableNames = true;
        rules.skipExisting = state.range(0) != 0;
        std::filesystem::create_directories(rules.outputFolder);
        for (auto _ : state)
        {
            HEIC::DestinationPlanner planner(rules);
            for (const auto& source : sources)
            {
                benchmark::DoNotOptimize(planner.Plan(source));
            }
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sources.size()));
        state.counters["paths"] = static_cast<double>(sources.size());
    }

    // The folder of ConvertFolder, made once.
    const std::string& SmallLibrary()
    {
        static const std::string root = []
        {
            const std::string folder = Folder() / "small";
            HEICTest::HEICWriter writer;
            const auto stream = HEICTest::EncodeHEVC(
                64, 48, [](uint32_t x, uint32_t y) { return HEICTest::RGBColour{uint8_t(x * 4), uint8_t(y * 5), 128}; });
            writer.SetPrimary(writer.AddHEVCImage(64, 48, stream));
            const std::string model = Folder() / "model.heic";
            writer.WriteTo(model);
            for (int sub = 0; sub < ConvertedFolders; ++sub)
            {
                const std::string subfolder = folder + "/" + FolderName(sub);
                std::filesystem::create_directories(subfolder);
                for (int photo = 0; photo < PhotosPerConvertedFolder; ++photo)
                {
                    std::filesystem::copy_file(model, subfolder + "/" + PhotoName(photo));
                }
            }
            return folder;
        }();
        return root;
    }

    HEIC::WorkerPool& OneThread()
    {
        static HEIC::WorkerPool pool(0);
        return pool;
    }

    void ConvertFolderThroughTheEngine(benchmark::State& state)
    {
        const std::string& root = SmallLibrary();
        std::vector<std::pair<std::string, std::string>> files;
        for (int sub = 0; sub < ConvertedFolders; ++sub)
        {
            std::filesystem::create_directories(Folder() / ("engine/" + FolderName(sub)));
            for (int photo = 0; photo < PhotosPerConvertedFolder; ++photo)
            {
                files.emplace_back(root + "/" + FolderName(sub) + "/" + PhotoName(photo),
                                   Folder() / ("engine/" + FolderName(sub) + "/IMG_" + std::to_string(1000 + photo) +
                                               ".jpg"));
            }
        }
        HEIC::Converter converter(OneThread());
        const HEIC::ConversionOptions options;
        for (auto _ : state)
        {
            for (const auto& [source, destination] : files)
            {
                converter.Convert(HEIC::Path(source), HEIC::Path(destination), options);
            }
            state.PauseTiming();
            for (const auto& [source, destination] : files)
            {
                std::filesystem::remove(destination);
            }
            state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * files.size()));
    }

    // What heicconv does before the first conversion: the walk (which opens every file to tell
    // HEIC from the rest) and the plan.
    void WalkAndPlanFolder(benchmark::State& state)
    {
        const std::string& root = SmallLibrary();
        for (auto _ : state)
        {
            const HEICConv::InputFiles inputs = HEICConv::FindInputFiles({root});
            HEIC::DestinationRules rules;
            rules.extension = "jpg";
            rules.outputFolder = Folder() / "walked";
            rules.mirrorFolders = true;
            rules.stableNames = true;
            benchmark::DoNotOptimize(HEICConv::PlanConversions(inputs.files, rules));
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ConvertedFolders * PhotosPerConvertedFolder);
    }

    void ConvertFolderAsHeicconvDoes(benchmark::State& state)
    {
        const std::string& root = SmallLibrary();
        const std::string output = Folder() / "heicconv";
        for (auto _ : state)
        {
            const HEICConv::InputFiles inputs = HEICConv::FindInputFiles({root});
            HEIC::DestinationRules rules;
            rules.extension = "jpg";
            rules.outputFolder = output;
            rules.mirrorFolders = true;
            rules.stableNames = true;
            const auto jobs = HEICConv::PlanConversions(inputs.files, rules);
            HEICConv::ReportStyle quiet;
            quiet.quiet = true;
            HEICConv::ConsoleReporter reporter(jobs, 1, quiet);
            // The written paths go to standard output, here to nowhere, as through a pipe.
            std::ostringstream written;
            std::streambuf* const standardOutput = std::cout.rdbuf(written.rdbuf());
            HEICConv::RunConversions(jobs, HEIC::ConversionOptions(), 1, OneThread(), reporter);
            std::cout.rdbuf(standardOutput);
            if (reporter.FailedCount() != 0 || jobs.size() != ConvertedFolders * PhotosPerConvertedFolder)
            {
                state.SkipWithError("the folder did not convert");
            }
            state.PauseTiming();
            std::filesystem::remove_all(output);
            state.ResumeTiming();
        }
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * ConvertedFolders * PhotosPerConvertedFolder);
    }
}

BENCHMARK(PlanDestinations)->ArgName("skipExisting")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkAndPlanFolder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ConvertFolderThroughTheEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ConvertFolderAsHeicconvDoes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
