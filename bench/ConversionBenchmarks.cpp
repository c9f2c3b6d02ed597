// Whole conversions, HEIC file in, JPEG, PNG, WebP or TIFF file out, as heicconv and the
// application run them: on the process's shared worker pool, and on one thread for comparison.
// The photo is also converted shrunk to 2048 pixels (--max-size 2048), which must take no longer
// than the full-size JPEG.
// Run from a Release build: bin/heic_conversion_bench
//
// The fixture is a photograph-sized grid (4032 x 3024 in 48 tiles of 512 x 512, as phones write
// them), made once per run in a temporary folder, in 8-bit 4:2:0 (libx265 main) and in 10-bit
// 4:2:0 (main10, as cameras write them), whose JPEG conversion is to take at most 1.5 times as
// long as the 8-bit one's. The 8-bit grid also comes with an alpha plane (a grid of monochrome
// tiles), kept in PNG and composited over white in JPEG. The shared samples iphone7.heic and
// portrait_rotated.heic are measured as well when they are present.

#include "heic/conversion/Converter.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace
{
    using Format = HEIC::Converter::OutputFormat;

    // Where the benchmarks' inputs and outputs go, removed when the program ends.
    HEICTest::TemporaryFolder& Folder()
    {
        static HEICTest::TemporaryFolder folder;
        return folder;
    }

    // The photograph grid, upright (angle 0) or with a rotation property, at 8 or 10 bits, with
    // an alpha plane of the same tiling or without.
    std::string PhotoGrid(uint8_t rotation, int bitDepth = 8, bool alpha = false)
    {
        static std::map<std::tuple<uint8_t, int, bool>, std::string> written;
        if (const auto found = written.find({rotation, bitDepth, alpha}); found != written.end())
        {
            return found->second;
        }
        HEICTest::HEVCSettings settings;
        settings.bitDepth = bitDepth;
        constexpr uint32_t width = 4032, height = 3024, tile = 512, columns = 8, rows = 6;
        static const std::vector<uint8_t> picture = HEICTest::NaturalPicture(columns * tile, rows * tile);
        HEICTest::HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (uint32_t row = 0; row < rows; ++row)
        {
            for (uint32_t column = 0; column < columns; ++column)
            {
                const auto stream = HEICTest::EncodeHEVC(
                    tile, tile,
                    [&](uint32_t x, uint32_t y)
                    {
                        const uint8_t* pixel =
                            &picture[3 * ((size_t{row} * tile + y) * columns * tile + column * tile + x)];
                        return HEICTest::RGBColour{pixel[0], pixel[1], pixel[2]};
                    },
                    settings);
                tiles.push_back(writer.AddHEVCImage(tile, tile, stream));
            }
        }
        std::vector<HEICTest::ByteVector> properties;
        if (rotation != 0)
        {
            properties.push_back(HEICTest::IROTBox(rotation));
        }
        const HEIC::ItemID image = writer.AddGrid(rows, columns, width, height, tiles, properties);
        writer.SetPrimary(image);
        if (alpha)
        {
            // A soft-edged disc, as cut-out pictures have.
            std::vector<HEIC::ItemID> alphaTiles;
            for (uint32_t row = 0; row < rows; ++row)
            {
                for (uint32_t column = 0; column < columns; ++column)
                {
                    const auto plane = HEICTest::MakeSamplePicture(
                        tile, tile, HEIC::ChromaFormat::Monochrome, 8,
                        [&](uint32_t x, uint32_t y)
                        {
                            const double dx = (column * tile + x) / double{width} - 0.5;
                            const double dy = (row * tile + y) / double{height} - 0.5;
                            const double edge = (0.4 - std::sqrt(dx * dx + dy * dy)) * 2550;
                            return std::array<uint16_t, 3>{static_cast<uint16_t>(std::clamp(edge, 0.0, 255.0)), 0, 0};
                        });
                    alphaTiles.push_back(writer.AddHEVCImage(tile, tile, HEICTest::EncodeHEVC(plane, settings)));
                }
            }
            const HEIC::ItemID alphaGrid = writer.AddGrid(rows, columns, width, height, alphaTiles,
                                                          {HEICTest::AUXCBox(HEICTest::AlphaAuxiliaryType)});
            writer.LinkAuxiliaryImage(alphaGrid, image);
        }
        const std::string path = Folder() / ("grid" + std::to_string(rotation) + "-" + std::to_string(bitDepth) +
                                             (alpha ? "-alpha" : "") + ".heic");
        writer.WriteTo(path);
        written[{rotation, bitDepth, alpha}] = path;
        return path;
    }

    void Convert(benchmark::State& state, const std::string& source, const HEIC::ConversionOptions& options,
                 HEIC::WorkerPool& pool)
    {
        const std::string destination = Folder() / ("out." + HEIC::OutputFormatEntryOf(options.format).extension);
        HEIC::Converter converter(pool);
        for (auto _ : state)
        {
            converter.Convert(HEIC::Path(source), HEIC::Path(destination), options);
            state.PauseTiming();
            std::filesystem::remove(destination);
            state.ResumeTiming();
        }
        state.counters["threads"] = pool.GetThreadCount();
    }

    HEIC::WorkerPool& OneThread()
    {
        static HEIC::WorkerPool pool(0);
        return pool;
    }

    void Register(const std::string& name, const std::string& source, Format format, bool keepEXIF,
                  int iterations = 0, uint64_t maximumSize = 0)
    {
        HEIC::ConversionOptions options;
        options.format = format;
        options.quality = 90;
        options.keepEXIF = keepEXIF;
        options.maximumSize = maximumSize;
        for (HEIC::WorkerPool* pool : {&OneThread(), &HEIC::WorkerPool::Shared()})
        {
            const std::string label = name + (pool == &OneThread() ? "/OneThread" : "/SharedPool");
            auto* benchmark = benchmark::RegisterBenchmark(
                label.c_str(), [source, options, pool](benchmark::State& state)
                { Convert(state, source, options, *pool); });
            benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
            if (iterations > 0)
            {
                benchmark->Iterations(iterations);
            }
        }
    }
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Register("GridToJPEG", PhotoGrid(0), Format::JPEG, true);
    Register("Grid10BitToJPEG", PhotoGrid(0, 10), Format::JPEG, true);
    Register("RotatedGridToJPEG", PhotoGrid(3), Format::JPEG, false);
    Register("GridToPNG", PhotoGrid(0), Format::PNG, false, 2);
    Register("GridToWebP", PhotoGrid(0), Format::WebP, true, 3);
    Register("GridToTIFF", PhotoGrid(0), Format::TIFF, true, 3);
    Register("GridToJPEGMaxSize2048", PhotoGrid(0), Format::JPEG, true, 0, 2048);
    Register("AlphaGridToPNG", PhotoGrid(0, 8, true), Format::PNG, false, 2);
    Register("AlphaGridToJPEG", PhotoGrid(0, 8, true), Format::JPEG, true);
    Register("RotatedGridToJPEGMaxSize2048", PhotoGrid(3), Format::JPEG, false, 0, 2048);
    const std::string samples = HEIC_SAMPLES_DIR;
    for (const char* sample : {"iphone7.heic", "portrait_rotated.heic"})
    {
        const std::string path = samples + "/" + sample;
        if (std::filesystem::exists(path))
        {
            Register(std::string("Sample/") + sample + "/JPEGKeepingExif", path, Format::JPEG, true);
            Register(std::string("Sample/") + sample + "/JPEGRotated", path, Format::JPEG, false);
            Register(std::string("Sample/") + sample + "/WebP", path, Format::WebP, true, 3);
            Register(std::string("Sample/") + sample + "/JPEGMaxSize2048", path, Format::JPEG, true, 0, 2048);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
