// Thumbnails as `heicconv thumbnail` makes them for file managers, on the process's shared
// worker pool. Run from a Release build: bin/heic_thumbnail_bench
//
// The fixture is a phone photo: 4032 x 3024 in a grid of 48 tiles of 512 x 512 with a 320 x 240
// embedded thumbnail, made once per run in a temporary folder. At 256 pixels (what file managers
// ask for their "large" thumbnails) the embedded thumbnail is enough; at 512 it is too small and
// the whole grid is decoded and shrunk. The shared sample iphone7.heic is measured as well when
// it is present.

#include "heic/conversion/Thumbnail.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/pixels/Downscale.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
    constexpr uint32_t PhotoWidth = 4032, PhotoHeight = 3024, Tile = 512, Columns = 8, Rows = 6;

    HEICTest::TemporaryFolder& Folder()
    {
        static HEICTest::TemporaryFolder folder;
        return folder;
    }

    const std::vector<uint8_t>& Picture()
    {
        static const std::vector<uint8_t> picture = HEICTest::NaturalPicture(Columns * Tile, Rows * Tile);
        return picture;
    }

    HEICTest::ByteVector EncodeRegion(uint32_t left, uint32_t top, uint32_t width, uint32_t height, uint32_t step)
    {
        const std::vector<uint8_t>& picture = Picture();
        return HEICTest::EncodeHEVC(width, height,
                                    [&](uint32_t x, uint32_t y)
                                    {
                                        const uint8_t* pixel =
                                            &picture[3 * ((size_t{top} + y * step) * Columns * Tile + left + x * step)];
                                        return HEICTest::RGBColour{pixel[0], pixel[1], pixel[2]};
                                    });
    }

    const std::string& PhonePhoto()
    {
        static const std::string path = []
        {
            HEICTest::HEICWriter writer;
            std::vector<HEIC::ItemID> tiles;
            for (uint32_t row = 0; row < Rows; ++row)
            {
                for (uint32_t column = 0; column < Columns; ++column)
                {
                    tiles.push_back(
                        writer.AddHEVCImage(Tile, Tile, EncodeRegion(column * Tile, row * Tile, Tile, Tile, 1)));
                }
            }
            const HEIC::ItemID grid = writer.AddGrid(Rows, Columns, PhotoWidth, PhotoHeight, tiles, {});
            writer.SetPrimary(grid);
            // Every twelfth pixel of the photo, as phones store a 320 x 240 preview.
            writer.AddThumbnail(320, 240, EncodeRegion(0, 0, 320, 240, 12), grid);
            const std::string file = Folder() / "phone.heic";
            writer.WriteTo(file);
            return file;
        }();
        return path;
    }

    void Thumbnail(benchmark::State& state, const std::string& path)
    {
        const auto size = static_cast<uint64_t>(state.range(0));
        for (auto _ : state)
        {
            benchmark::DoNotOptimize(HEIC::MakeThumbnailPNG(path, size, HEIC::WorkerPool::Shared()));
        }
        state.counters["threads"] = HEIC::WorkerPool::Shared().GetThreadCount();
    }

    // The shrinking alone, of the whole photo to 256 pixels, on one thread.
    void DownscalePhoto(benchmark::State& state)
    {
        const std::vector<uint8_t> picture(Picture().begin(),
                                           Picture().begin() + std::ptrdiff_t{PhotoWidth} * PhotoHeight * 3);
        const HEIC::ImageSize size{PhotoWidth, PhotoHeight};
        const HEIC::ImageSize target = HEIC::ShrunkSize(size, 256);
        for (auto _ : state)
        {
            HEIC::Downscaler downscaler(size, target, HEIC::RowsOfBitmap(picture, size));
            for (uint64_t y = 0; y < target.height; ++y)
            {
                benchmark::DoNotOptimize(downscaler.Row(y));
            }
        }
    }
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string photo = PhonePhoto();
    benchmark::RegisterBenchmark("PhonePhoto/Thumbnail", [photo](benchmark::State& state) { Thumbnail(state, photo); })
        ->Arg(256)
        ->Arg(512)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("PhonePhoto/DownscaleTo256", DownscalePhoto)->Unit(benchmark::kMillisecond);
    const std::string sample = std::string(HEIC_SAMPLES_DIR) + "/iphone7.heic";
    if (std::filesystem::exists(sample))
    {
        benchmark::RegisterBenchmark("Sample/iphone7.heic/Thumbnail",
                                     [sample](benchmark::State& state) { Thumbnail(state, sample); })
            ->Arg(256)
            ->Arg(512)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
