// heic_make_grid: a large HEIC grid for the table of bench/compare.sh -m, stored the way phones
// and cameras store pictures of many megapixels: one "grid" item of square HEVC tiles (512 x 512
// unless asked otherwise, hidden items sharing one "hvcC" property) and, as phones add one, an
// HEVC thumbnail item of up to 320 pixels. The content is a photograph's pixels, so that the tiles
// cost the codec and the converter what a photo's tiles cost: an 8-bit RGB PNG (bench/matrix.sh
// gives heicconv's PNG of the phone photo) repeated at its own scale, every other copy mirrored so
// that no seams show. Without a PNG, a synthetic photograph-like picture (HEICTest::NaturalPicture,
// at most 2048 x 2048) is repeated instead.
//
// Tiles are coded by libx265 with the test fixtures' settings (ultrafast preset, one thread per
// encoder), JOBS tiles at a time; the same arguments always give the same file.
//
// usage: heic_make_grid [-t TILE] [-p PICTURE.png] [-j JOBS] [-n] WIDTH HEIGHT OUTPUT.heic
//   -t  tile side in pixels, even, at least 16 (default 512); the grid is cut to WIDTH x HEIGHT
//   -p  the picture to repeat (default: a synthetic one)
//   -j  tiles coded at once (default: the number of processors)
//   -n  no thumbnail item
// Prints the layout, the file's size and the seconds the coding took.

#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
    constexpr uint32_t longestThumbnailSide = 320;
    constexpr uint32_t smallestCodedSide = 16;

    struct Settings
    {
        uint32_t tileSide = 512;
        std::string picturePath;
        unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
        bool thumbnail = true;
        uint32_t width = 0;
        uint32_t height = 0;
        std::string output;
    };

    // Interleaved 8-bit RGB.
    struct RGBPicture
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> pixels;
    };

    uint32_t ParseSize(const char* text, const char* what)
    {
        const std::string value = text;
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        {
            throw std::invalid_argument(std::string("bad ") + what + ": " + value);
        }
        return static_cast<uint32_t>(std::stoul(value));
    }

    void PrintUsage()
    {
        std::cerr << "usage: heic_make_grid [-t TILE] [-p PICTURE.png] [-j JOBS] [-n] WIDTH HEIGHT OUTPUT.heic\n";
    }

    Settings ParseArguments(int argc, char** argv)
    {
        Settings settings;
        int option = 0;
        while ((option = getopt(argc, argv, "t:p:j:n")) != -1)
        {
            switch (option)
            {
            case 't':
                settings.tileSide = ParseSize(optarg, "tile side");
                break;
            case 'p':
                settings.picturePath = optarg;
                break;
            case 'j':
                settings.jobs = std::max(1u, ParseSize(optarg, "job count"));
                break;
            case 'n':
                settings.thumbnail = false;
                break;
            default:
                throw std::invalid_argument("unknown option");
            }
        }
        if (argc - optind != 3)
        {
            throw std::invalid_argument("WIDTH, HEIGHT and OUTPUT are needed");
        }
        settings.width = ParseSize(argv[optind], "width");
        settings.height = ParseSize(argv[optind + 1], "height");
        settings.output = argv[optind + 2];
        // x265 takes even sizes of at least 16; a grid holds at most 256 x 256 tiles.
        if (settings.tileSide < smallestCodedSide || settings.tileSide % 2 != 0)
        {
            throw std::invalid_argument("the tile side must be even and at least 16");
        }
        if (settings.width == 0 || settings.height == 0 || (settings.width - 1) / settings.tileSide >= 256 ||
            (settings.height - 1) / settings.tileSide >= 256)
        {
            throw std::invalid_argument("WIDTH and HEIGHT must be 1 to 256 tiles");
        }
        return settings;
    }

    RGBPicture LoadPicture(const Settings& settings)
    {
        if (settings.picturePath.empty())
        {
            const uint32_t width = std::min(settings.width, 2048u);
            const uint32_t height = std::min(settings.height, 2048u);
            return {width, height, HEICTest::NaturalPicture(width, height)};
        }
        ConverterTest::DecodedImage image = ConverterTest::DecodePNG(ConverterTest::ReadFileBytes(settings.picturePath));
        return {static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height), std::move(image.pixels)};
    }

    // Where position falls in a row of copies of a line of length samples, every other copy
    // mirrored, so that neighbouring copies meet at equal samples.
    uint32_t MirroredPosition(uint64_t position, uint32_t length)
    {
        const uint64_t period = 2 * uint64_t{length};
        const uint64_t inPeriod = position % period;
        return static_cast<uint32_t>(inPeriod < length ? inPeriod : period - 1 - inPeriod);
    }

    HEICTest::RGBColour PixelAt(const RGBPicture& picture, uint64_t x, uint64_t y)
    {
        const uint8_t* pixel = &picture.pixels[3 * (uint64_t{MirroredPosition(y, picture.height)} * picture.width +
                                                    MirroredPosition(x, picture.width))];
        return {pixel[0], pixel[1], pixel[2]};
    }

    HEICTest::ByteVector EncodeTile(const RGBPicture& picture, uint32_t side, uint32_t column, uint32_t row)
    {
        const uint64_t left = uint64_t{column} * side;
        const uint64_t top = uint64_t{row} * side;
        return HEICTest::EncodeHEVC(side, side,
                                    [&](uint32_t x, uint32_t y) { return PixelAt(picture, left + x, top + y); });
    }

    // The tiles in grid order (row after row), coded on jobs threads; the first failure is
    // rethrown once every thread has stopped.
    std::vector<HEICTest::ByteVector> EncodeTiles(const RGBPicture& picture, const Settings& settings, uint32_t columns,
                                                  uint32_t rows)
    {
        std::vector<HEICTest::ByteVector> tiles(std::size_t{columns} * rows);
        std::atomic<std::size_t> next{0};
        std::mutex failureMutex;
        std::exception_ptr failure;
        const auto work = [&]
        {
            for (std::size_t index = next++; index < tiles.size(); index = next++)
            {
                try
                {
                    tiles[index] = EncodeTile(picture, settings.tileSide, static_cast<uint32_t>(index % columns),
                                              static_cast<uint32_t>(index / columns));
                }
                catch (...)
                {
                    const std::lock_guard lock(failureMutex);
                    failure = failure ? failure : std::current_exception();
                    next = tiles.size();
                }
            }
        };
        {
            std::vector<std::jthread> workers;
            for (unsigned job = 1; job < settings.jobs; ++job)
            {
                workers.emplace_back(work);
            }
            work();
        }
        if (failure)
        {
            std::rethrow_exception(failure);
        }
        return tiles;
    }

    struct ThumbnailSize
    {
        uint32_t width = 0;
        uint32_t height = 0;
    };

    // At most 320 pixels and at most half the picture on its longer side, even sides of at least
    // 16; nothing (0 x 0) for a picture too small to have one.
    ThumbnailSize ThumbnailSizeOf(uint32_t width, uint32_t height)
    {
        const uint32_t longer = std::max(width, height);
        const uint32_t side = std::min(longestThumbnailSide, longer / 2) & ~1u;
        if (side < smallestCodedSide)
        {
            return {};
        }
        const auto shorter = [&](uint32_t other)
        { return std::max(smallestCodedSide, static_cast<uint32_t>(uint64_t{side} * other / longer) & ~1u); };
        return width >= height ? ThumbnailSize{side, shorter(height)} : ThumbnailSize{shorter(width), side};
    }

    // Each thumbnail pixel is the mean of 4 x 4 samples spread over the grid pixels it covers.
    HEICTest::RGBColour ThumbnailPixel(const RGBPicture& picture, const Settings& settings, ThumbnailSize size,
                                       uint32_t x, uint32_t y)
    {
        constexpr uint64_t samples = 4;
        uint64_t sums[3] = {0, 0, 0};
        for (uint64_t row = 0; row < samples; ++row)
        {
            const uint64_t gridY = ((y * samples + row) * 2 + 1) * settings.height / (2 * samples * size.height);
            for (uint64_t column = 0; column < samples; ++column)
            {
                const uint64_t gridX = ((x * samples + column) * 2 + 1) * settings.width / (2 * samples * size.width);
                const HEICTest::RGBColour colour = PixelAt(picture, gridX, gridY);
                sums[0] += colour.red;
                sums[1] += colour.green;
                sums[2] += colour.blue;
            }
        }
        const auto mean = [](uint64_t sum) { return static_cast<uint8_t>((sum + samples * samples / 2) / (samples * samples)); };
        return {mean(sums[0]), mean(sums[1]), mean(sums[2])};
    }

    HEICTest::ByteVector EncodeThumbnail(const RGBPicture& picture, const Settings& settings, ThumbnailSize size)
    {
        return HEICTest::EncodeHEVC(size.width, size.height,
                                    [&](uint32_t x, uint32_t y) { return ThumbnailPixel(picture, settings, size, x, y); });
    }

    // A tile whose parameter sets equal the shared ones refers to the shared "hvcC"; any other
    // keeps its own.
    void WriteFile(const Settings& settings, const RGBPicture& picture, const std::vector<HEICTest::ByteVector>& tiles,
                   uint32_t columns, uint32_t rows)
    {
        HEICTest::HEICWriter writer;
        const HEICTest::HEVCItemParts first = HEICTest::SplitHEVCImage(tiles.front());
        const HEICTest::ByteVector sharedHVCC = HEICTest::HVCCBox(first.parameterSets, first.header);
        const uint16_t hvcCIndex = writer.AddProperty(sharedHVCC);
        const uint16_t ispeIndex = writer.AddProperty(HEICTest::ISPEBox(settings.tileSide, settings.tileSide));
        HEICTest::ItemInfo hidden;
        hidden.flags = 1;
        std::vector<HEIC::ItemID> tileItems;
        for (const HEICTest::ByteVector& tile : tiles)
        {
            const HEICTest::HEVCItemParts parts = HEICTest::SplitHEVCImage(tile);
            HEIC::ItemID item = 0;
            if (HEICTest::HVCCBox(parts.parameterSets, parts.header) == sharedHVCC)
            {
                item = writer.AddItem("hvc1", parts.payload);
                writer.Associate(item, {hvcCIndex}, true).Associate(item, {ispeIndex});
            }
            else
            {
                item = writer.AddHEVCImage(settings.tileSide, settings.tileSide, tile);
            }
            writer.SetItemInfo(item, hidden);
            tileItems.push_back(item);
        }
        const HEIC::ItemID grid = writer.AddGrid(rows, columns, settings.width, settings.height, tileItems);
        writer.SetPrimary(grid);
        const ThumbnailSize thumbnail = ThumbnailSizeOf(settings.width, settings.height);
        if (settings.thumbnail && thumbnail.width != 0)
        {
            writer.AddThumbnail(thumbnail.width, thumbnail.height, EncodeThumbnail(picture, settings, thumbnail), grid);
        }
        writer.WriteTo(settings.output);
    }
}

int main(int argc, char** argv)
{
    Settings settings;
    try
    {
        settings = ParseArguments(argc, argv);
    }
    catch (const std::exception& error)
    {
        std::cerr << "heic_make_grid: " << error.what() << '\n';
        PrintUsage();
        return 2;
    }
    try
    {
        const auto start = std::chrono::steady_clock::now();
        const RGBPicture picture = LoadPicture(settings);
        const uint32_t columns = (settings.width + settings.tileSide - 1) / settings.tileSide;
        const uint32_t rows = (settings.height + settings.tileSide - 1) / settings.tileSide;
        const std::vector<HEICTest::ByteVector> tiles = EncodeTiles(picture, settings, columns, rows);
        WriteFile(settings, picture, tiles, columns, rows);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %u x %u pixels, %u x %u tiles of %u, %.1f MB, made in %.1f s on %u threads\n",
                    settings.output.c_str(), settings.width, settings.height, columns, rows, settings.tileSide,
                    static_cast<double>(std::filesystem::file_size(settings.output)) / 1e6, seconds, settings.jobs);
    }
    catch (const std::exception& error)
    {
        std::cerr << "heic_make_grid: " << error.what() << '\n';
        return 1;
    }
}
