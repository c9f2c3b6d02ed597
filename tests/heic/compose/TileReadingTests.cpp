#include "heic/compose/TileAssembly.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using HEIC::ChromaFormat;
    using HEIC::ImageSize;

    // A grid of coded tiles of a deep or subsampled format, each with its own samples.
    std::vector<HEIC::CodedStream> CodedGrid(ImageSize tileSize, uint32_t tiles, ChromaFormat chroma, int bitDepth)
    {
        std::vector<HEIC::CodedStream> streams;
        for (uint32_t tile = 0; tile < tiles; ++tile)
        {
            const auto picture = HEICTest::MakeSamplePicture(
                static_cast<uint32_t>(tileSize.width), static_cast<uint32_t>(tileSize.height), chroma, bitDepth,
                [&](uint32_t x, uint32_t y) {
                    const uint32_t maximum = (1u << bitDepth) - 1;
                    return std::array<uint16_t, 3>{static_cast<uint16_t>((x * 7 + y * 3 + tile * 101) % maximum),
                                                   static_cast<uint16_t>((x * 5 + tile * 37) % maximum),
                                                   static_cast<uint16_t>((y * 9 + tile * 53) % maximum)};
                });
            HEICTest::HEVCSettings settings;
            streams.push_back({HEIC::Codec::HEVC, tileSize, HEICTest::EncodeHEVC(picture, settings)});
        }
        return streams;
    }

    // A picture of any format read row by row while its tiles are decoded (its tiles kept as
    // decoded, each row converted as it is asked for) gives the rows the whole assembled
    // picture has, on any number of threads, with tiles that overhang the picture and bands
    // that wait for the reader to leave the one before.
    TEST(TileReading, RowsReadWhileAssemblingEqualTheAssembledPicture)
    {
        struct Case
        {
            const char* name;
            ChromaFormat chroma;
            int bitDepth;
            uint32_t outputDepth;
            ImageSize tileSize;
            uint32_t columns;
            ImageSize pictureSize;
        };
        const Case cases[] = {
            {"10-bit 4:2:2 into 16-bit RGB, 2x2 tiles cut at both edges", ChromaFormat::YUV422, 10, 16, {64, 32}, 2,
             {120, 60}},
            {"10-bit 4:2:0 into 8-bit RGB, odd rows", ChromaFormat::YUV420, 10, 8, {32, 32}, 3, {90, 63}},
            {"8-bit 4:4:4 into 8-bit RGB, one tile", ChromaFormat::YUV444, 8, 8, {48, 32}, 1, {48, 32}},
            // Tiles tall enough for the rows left behind to be given back while the rest is read.
            {"10-bit 4:2:0 into 16-bit RGB, tall tiles", ChromaFormat::YUV420, 10, 16, {320, 1800}, 2, {600, 1790}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            HEIC::PictureFormat format;
            format.chroma = c.chroma;
            format.bitDepth = static_cast<uint32_t>(c.bitDepth);
            const HEIC::PixelLayout layout{HEIC::ColourModel::RGB, c.outputDepth, false};
            const HEIC::TileConversion conversion(format, layout);
            const uint32_t rows = static_cast<uint32_t>((c.pictureSize.height + c.tileSize.height - 1) / c.tileSize.height);
            const std::vector<HEIC::CodedStream> grid = CodedGrid(c.tileSize, c.columns * rows, c.chroma, c.bitDepth);

            std::vector<HEIC::CodedStream> whole = grid;
            HEIC::WorkerPool onePool(0);
            HEIC::BitmapImage expected(c.pictureSize, layout.BytesPerPixel());
            HEIC::AssembleTiles(whole, conversion, expected, onePool, {});

            for (unsigned threads : {0u, 2u})
            {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                HEIC::WorkerPool pool(threads);
                std::vector<HEIC::CodedStream> streams = grid;
                std::vector<uint8_t> read;
                HEIC::PictureReader reader;
                reader.pixels = [&](const std::function<const uint8_t*(uint64_t)>& source) {
                    const uint64_t rowBytes = c.pictureSize.width * layout.BytesPerPixel();
                    for (uint64_t y = 0; y < c.pictureSize.height; ++y)
                    {
                        const uint8_t* row = source(y);
                        read.insert(read.end(), row, row + rowBytes);
                    }
                };
                const HEIC::WorkOutcome outcome =
                    HEIC::AssembleTilesWhileReading(streams, conversion, c.pictureSize, pool, {}, reader);
                EXPECT_FALSE(outcome.error);
                EXPECT_EQ(read, expected.GetData());
            }
        }
    }

    // The same for 8-bit 4:2:0 tiles converted into a band's bitmap, whose rows left behind are
    // given back while the rest is read.
    TEST(TileReading, BitmapRowsGivenBackLeaveTheRowsStillToBeReadIntact)
    {
        const ImageSize tileSize{512, 1024};
        const ImageSize pictureSize{1000, 2000};
        const std::vector<HEIC::CodedStream> grid = CodedGrid(tileSize, 4, ChromaFormat::YUV420, 8);
        const HEIC::TileConversion conversion(HEIC::BitmapImage::PixelFormat::RGB);

        std::vector<HEIC::CodedStream> whole = grid;
        HEIC::WorkerPool onePool(0);
        HEIC::BitmapImage expected(pictureSize, 3);
        HEIC::AssembleTiles(whole, conversion, expected, onePool, {});

        HEIC::WorkerPool pool(2);
        std::vector<HEIC::CodedStream> streams = grid;
        std::vector<uint8_t> read;
        HEIC::PictureReader reader;
        reader.pixels = [&](const std::function<const uint8_t*(uint64_t)>& source) {
            for (uint64_t y = 0; y < pictureSize.height; ++y)
            {
                const uint8_t* row = source(y);
                read.insert(read.end(), row, row + pictureSize.width * 3);
            }
        };
        const HEIC::WorkOutcome outcome = HEIC::AssembleTilesWhileReading(streams, conversion, pictureSize, pool, {}, reader);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(read, expected.GetData());
    }
}
