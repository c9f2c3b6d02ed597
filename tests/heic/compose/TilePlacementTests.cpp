/*
 * Checks that BitmapImage's in-place tile conversion gives, byte for byte and log line for log
 * line, what converting each tile, placing the tiles with WriteTiles and then rotating gives. The
 * check runs over several tile layouts, both pixel formats and all four turns. PlanTiles is the
 * shared piece: it works out where each tile lands, and ConvertTileInPlace and
 * PlanarPicture::PlaceTile both take its placements. Further tests cover PlanTiles' numbers on a
 * photo-sized grid, the refusal of bad placements with nothing written, TakeData handing its
 * storage over, and planar placement matching the YCbCr bitmap's samples.
 */
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/PlanarPicture.hpp"
#include "heic/runtime/Task.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
    using HEIC::BitmapImage;
    using HEIC::DecodedPicture;
    using HEIC::InterleavedPixels;
    using DecodedTiles = std::vector<DecodedPicture>;
    using HEIC::ImageSize;
    using Turn = BitmapImage::Turn;
    using Format = BitmapImage::PixelFormat;

    // A decoded tile of random samples, so that every byte of the result depends on where each
    // sample went.
    DecodedPicture RandomTile(ImageSize size, uint32_t seed)
    {
        std::mt19937 random(seed);
        // YUV420p size: a full luma plane plus two quarter-size chroma planes. For example, 64x64
        // gives 4096 + 2 × 1024 = 6144 bytes.
        std::vector<uint8_t> bytes(size.width * size.height * 3 / 2);
        for (uint8_t& byte : bytes)
        {
            byte = static_cast<uint8_t>(random());
        }
        // A fixed seed makes each tile the same on every run, so both assembly paths get identical
        // input.
        return DecodedPicture{size, bytes};
    }

    void Turned(BitmapImage& bitmap, Turn turn)
    {
        bitmap.Rotate(turn);
    }

    // The pixels, size and log lines of one assembly path, compared field by field with the
    // other's.
    struct Assembly
    {
        std::vector<uint8_t> pixels;
        ImageSize size;
        std::vector<std::string> lines;
    };

    // The tiles converted one by one, placed with WriteTiles, then rotated: the sequence the
    // in-place conversion must reproduce.
    Assembly ConvertThenPlace(const DecodedTiles& tiles, ImageSize picture, Format format, Turn turn)
    {
        Assembly result;
        BitmapImage bitmap(picture);
        // RunLogged collects the log lines and error text of everything inside the lambda.
        const CodecTest::LoggedRun run = CodecTest::RunLogged(
            [&]
            {
                std::vector<InterleavedPixels> converted(tiles.size());
                for (std::size_t index = 0; index < tiles.size(); ++index)
                {
                    if (format == Format::RGB)
                    {
                        BitmapImage::ConvertYUV420pToRGB(tiles[index], converted[index]);
                    }
                    else
                    {
                        BitmapImage::ConvertYUV420pToYCbCr(tiles[index], converted[index]);
                    }
                }
                bitmap.WriteTiles(converted);
                // Rotation comes after all tiles are placed, on the whole bitmap.
                Turned(bitmap, turn);
            });
        EXPECT_EQ(run.error, "");
        result.pixels = bitmap.GetData();
        result.size = bitmap.GetSize();
        result.lines = run.lines;
        return result;
    }

    // The same through PlanTiles and ConvertTileInPlace, tiles in reverse order as a worker
    // pool may finish them, placement lines logged after all conversion lines.
    Assembly ConvertInPlace(const DecodedTiles& tiles, ImageSize picture, Format format, Turn turn)
    {
        Assembly result;
        // A quarter turn swaps width and height, so the bitmap is created in its final shape and
        // each tile is written straight to its turned position.
        const bool sidewards = turn == Turn::Clockwise90 || turn == Turn::Clockwise270;
        BitmapImage bitmap(sidewards ? ImageSize{picture.height, picture.width} : picture);
        // The plan uses the first tile's size for all tiles, and every layout here has tiles of
        // one size.
        const auto placements = BitmapImage::PlanTiles(picture, tiles.front().size, tiles.size());
        const CodecTest::LoggedRun run = CodecTest::RunLogged(
            [&]
            {
                std::vector<std::vector<std::string>> conversionLines(tiles.size());
                // Counts from size − 1 down to 0; testing index-- > 0 before use avoids wrapping
                // the unsigned index below zero.
                for (std::size_t index = tiles.size(); index-- > 0;)
                {
                    // Each tile's lines go into its own vector so they can be replayed in tile
                    // order below, matching ConvertThenPlace whatever order the tiles ran in.
                    const HEIC::LogCapture capture(conversionLines[index]);
                    bitmap.ConvertTileInPlace(tiles[index], format, placements[index], turn);
                }
                for (const auto& lines : conversionLines)
                {
                    for (const auto& line : lines)
                    {
                        HEIC::Task::Log(line);
                    }
                }
                // Placement lines are logged only after all conversion lines, as WriteTiles'
                // sequence is expected to produce.
                for (const auto& placement : placements)
                {
                    BitmapImage::LogTilePlacement(tiles.front().size, placement);
                }
            });
        EXPECT_EQ(run.error, "");
        result.pixels = bitmap.GetData();
        result.size = bitmap.GetSize();
        result.lines = run.lines;
        return result;
    }

    struct TileLayout
    {
        const char* name;
        ImageSize picture;
        ImageSize tile;
        std::size_t count;
    };

    const TileLayout tileLayouts[] = {
        {"clipped right and bottom", {100, 90}, {64, 64}, 4},
        {"exact fit", {128, 64}, {64, 64}, 2},
        {"odd tile and picture sizes, odd clipped width", {50, 40}, {13, 18}, 12},
        {"odd picture size, last column and row alone in their chroma blocks", {99, 91}, {64, 48}, 4},
        {"narrower than one tile", {29, 100}, {64, 64}, 2},
        {"rows below the last tile stay black", {64, 200}, {64, 64}, 2},
        {"fewer tiles than the grid has places", {96, 64}, {32, 32}, 4},
    };

    DecodedTiles RandomTiles(const TileLayout& layout)
    {
        DecodedTiles tiles;
        for (std::size_t index = 0; index < layout.count; ++index)
        {
            // Seeds start at 1 and differ per tile, so no two tiles share samples.
            tiles.push_back(RandomTile(layout.tile, static_cast<uint32_t>(index + 1)));
        }
        return tiles;
    }

    TEST(TilePlacement, ConvertingInPlaceGivesTheBytesOfConvertingPlacingAndRotating)
    {
        for (const TileLayout& layout : tileLayouts)
        {
            const DecodedTiles tiles = RandomTiles(layout);
            for (const Format format : {Format::RGB, Format::YCbCr})
            {
                // Seven layouts, two formats and four turns give 56 comparisons.
                for (const Turn turn : {Turn::None, Turn::Clockwise90, Turn::Clockwise180, Turn::Clockwise270})
                {
                    SCOPED_TRACE(std::string(layout.name) + (format == Format::RGB ? ", RGB" : ", YCbCr") +
                                 ", turn " + std::to_string(static_cast<int>(turn)));
                    const Assembly expected = ConvertThenPlace(tiles, layout.picture, format, turn);
                    const Assembly actual = ConvertInPlace(tiles, layout.picture, format, turn);
                    EXPECT_EQ(actual.size, expected.size);
                    EXPECT_TRUE(actual.pixels == expected.pixels);
                    EXPECT_EQ(actual.lines, expected.lines);
                }
            }
        }
    }

    TEST(TilePlacement, PlanFollowsWriteTilesOnAPhotoGrid)
    {
        // 4032 / 512 gives 8 columns (the last starts at 3584 and is 448 wide) and 3024 / 512
        // gives 6 rows (the last starts at 2560 and is 464 high), 48 in all.
        const auto placements = BitmapImage::PlanTiles(ImageSize{4032, 3024}, ImageSize{512, 512}, 48);
        ASSERT_EQ(placements.size(), 48u);
        using Placement = BitmapImage::TilePlacement;
        EXPECT_EQ(placements[0], (Placement{0, 0, 512, 512}));
        EXPECT_EQ(placements[7], (Placement{3584, 0, 448, 512}));
        // Index 8 starts the second row, so placements run row by row, left to right.
        EXPECT_EQ(placements[8], (Placement{0, 512, 512, 512}));
        EXPECT_EQ(placements[40], (Placement{0, 2560, 512, 464}));
        EXPECT_EQ(placements[47], (Placement{3584, 2560, 448, 464}));
    }

    TEST(TilePlacement, PlacementsOutsideTheTileOrPictureAreRefused)
    {
        const DecodedPicture tile = RandomTile(ImageSize{16, 16}, 7);
        using Placement = BitmapImage::TilePlacement;
        const Placement refused[] = {
            {0, 0, 17, 16},  // wider than the tile
            {0, 0, 16, 17},  // taller than the tile
            {20, 0, 16, 16}, // beyond the right edge
            {0, 20, 16, 16}, // beyond the bottom edge
        };
        for (const Placement& placement : refused)
        {
            BitmapImage bitmap(ImageSize{32, 32});
            EXPECT_EQ(CodecTest::ErrorOf([&] { bitmap.ConvertTileInPlace(tile, Format::RGB, placement); }),
                      "Invalid tile size");
            // The refused bitmap is still all zeros, so the checks run before any byte is written.
            EXPECT_EQ(bitmap.GetData(), std::vector<uint8_t>(32 * 32 * 3, 0));
        }
        // The checks of the conversion itself come first, as for ConvertYUV420pToRGB.
        BitmapImage bitmap(ImageSize{32, 32});
        EXPECT_EQ(CodecTest::ErrorOf(
                      [&]
                      {
                          // 100 bytes against the 384 a 16x16 YUV420p tile needs.
                          bitmap.ConvertTileInPlace(DecodedPicture{ImageSize{16, 16}, std::vector<uint8_t>(100)},
                                                    Format::RGB, Placement{0, 0, 16, 16});
                      }),
                  "Invalid YUV420p pixel count");
    }

    TEST(TilePlacement, TakeDataHandsThePixelsOverAndLeavesAnEmptyBitmap)
    {
        BitmapImage bitmap(ImageSize{4, 3});
        const uint8_t* storage = bitmap.GetData().data();
        const std::vector<uint8_t> pixels = bitmap.TakeData();
        // 4 × 3 pixels × 3 bytes.
        EXPECT_EQ(pixels.size(), 36u);
        // The same data pointer shows the storage itself was handed over.
        EXPECT_EQ(pixels.data(), storage) << "moved, not copied";
        EXPECT_EQ(bitmap.GetSize(), (ImageSize{0, 0}));
        EXPECT_TRUE(bitmap.GetData().empty());
    }

    // The picture in planes, tiles placed in reverse order, spread back into Y, Cb, Cr triples.
    Assembly PlaceInPlanes(const DecodedTiles& tiles, ImageSize picture)
    {
        Assembly result;
        HEIC::PlanarPicture planes(picture);
        // Same plan as the bitmap paths, so the two can be compared.
        const auto placements = BitmapImage::PlanTiles(picture, tiles.front().size, tiles.size());
        const CodecTest::LoggedRun run = CodecTest::RunLogged(
            [&]
            {
                for (std::size_t index = tiles.size(); index-- > 0;)
                {
                    planes.PlaceTile(tiles[index], placements[index]);
                }
            });
        EXPECT_EQ(run.error, "");
        for (uint64_t y = 0; y < picture.height; ++y)
        {
            const HEIC::PlanarRow row = planes.GetRow(y);
            for (uint64_t x = 0; x < picture.width; ++x)
            {
                // Two neighbouring columns share one chroma sample, hence x / 2 for Cb and Cr.
                result.pixels.insert(result.pixels.end(), {row.luma[x], row.blue[x / 2], row.red[x / 2]});
            }
        }
        result.size = planes.GetSize();
        result.lines = run.lines;
        return result;
    }

    TEST(TilePlacement, PlanesHoldTheSamplesOfTheYCbCrBitmap)
    {
        for (const TileLayout& layout : tileLayouts)
        {
            // Odd tile sizes are skipped because PlaceTile refuses them.
            if (layout.tile.width % 2 != 0 || layout.tile.height % 2 != 0)
            {
                continue; // refused, as the last test shows
            }
            SCOPED_TRACE(layout.name);
            const DecodedTiles tiles = RandomTiles(layout);
            Assembly expected = ConvertThenPlace(tiles, layout.picture, Format::YCbCr, Turn::None);
            // Keeps the first count lines, those of the conversions, dropping the placement lines
            // that follow.
            expected.lines.resize(layout.count); // the conversion lines; placement lines come from elsewhere
            const Assembly actual = PlaceInPlanes(tiles, layout.picture);
            EXPECT_EQ(actual.size, expected.size);
            EXPECT_TRUE(actual.pixels == expected.pixels);
            // The planes received the tiles last to first, so their lines come in reverse.
            std::vector<std::string> reversedLines(expected.lines.rbegin(), expected.lines.rend());
            EXPECT_EQ(actual.lines, reversedLines);
        }
    }

    TEST(TilePlacement, PlanesRefuseTilesWhoseChromaBlocksAreNotThePictures)
    {
        using Placement = BitmapImage::TilePlacement;
        const struct
        {
            const char* name;
            ImageSize tile;
            Placement placement;
        } refused[] = {
            {"odd tile width", {15, 16}, {0, 0, 15, 16}}, // an odd height fails the plane layout check first
            {"odd column", {16, 16}, {1, 0, 16, 16}},
            {"odd row", {16, 16}, {0, 3, 16, 16}},
            {"wider than the tile", {16, 16}, {0, 0, 18, 16}},
            {"beyond the bottom edge", {16, 16}, {0, 20, 16, 16}},
        };
        for (const auto& testCase : refused)
        {
            SCOPED_TRACE(testCase.name);
            HEIC::PlanarPicture planes(ImageSize{32, 32});
            const DecodedPicture tile = RandomTile(testCase.tile, 3);
            EXPECT_EQ(CodecTest::ErrorOf([&] { planes.PlaceTile(tile, testCase.placement); }), "Invalid tile size");
            for (uint64_t y = 0; y < 32; ++y)
            {
                const HEIC::PlanarRow row = planes.GetRow(y);
                // Only luma is checked; it must stay all zeros after a refusal.
                EXPECT_EQ(std::vector<uint8_t>(row.luma, row.luma + 32), std::vector<uint8_t>(32, 0));
            }
        }
        HEIC::PlanarPicture planes(ImageSize{32, 32});
        EXPECT_EQ(CodecTest::ErrorOf([&]
                                     { planes.PlaceTile(DecodedPicture{ImageSize{16, 16}, std::vector<uint8_t>(100)},
                                                        Placement{0, 0, 16, 16}); }),
                  "Invalid YUV420p pixel count");
    }
}
