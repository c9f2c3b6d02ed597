/*
 * Google Benchmark measurements of the conversion and encoding path on a synthetic 4032 x 3024
 * photograph: YUV 4:2:0 to interleaved RGB or YCbCr, tile placement and rotation, HDR tone
 * mapping, and JPEG and PNG encoding. One RGB picture is generated, derived into planar YUV and
 * then into 48 tiles, all kept in function statics. Building them is therefore never timed, and
 * every benchmark sees the same data. Each benchmark reports megapixels per second through
 * ReportPixels, and the encoders also report the size of their last output as bytes.
 */
#include "heic/colour/HDRToneMapping.hpp"
#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/PNGEncoder.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/ColourConversion.hpp"
#include "heic/pixels/PlanarPicture.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // A 12-megapixel phone photograph: 4032 x 3024 = 12,192,768 pixels.
    constexpr uint32_t photoWidth = 4032;
    constexpr uint32_t photoHeight = 3024;
    // Widened before multiplying so the product is computed in 64 bits.
    constexpr uint64_t photoPixels = uint64_t{photoWidth} * photoHeight;

    const std::vector<uint8_t>& PhotoRGB()
    {
        // Generated once on first use and shared by every benchmark; three bytes per pixel, as the
        // index arithmetic below reads it.
        static const std::vector<uint8_t> pixels = HEICTest::NaturalPicture(photoWidth, photoHeight);
        return pixels;
    }

    uint8_t ToSample(double value)
    {
        // Rounds to the nearest integer, then clamps to a byte: -3.4 gives 0, and 255.6 rounds to
        // 256 and gives 255.
        return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    }

    // The photograph as a decoder would deliver it: planar YUV 4:2:0, chroma from each 2x2
    // block's top-left pixel.
    const HEIC::DecodedPicture& PhotoYUV()
    {
        static const HEIC::DecodedPicture yuv = []
        {
            const std::vector<uint8_t>& rgb = PhotoRGB();
            // One full-size luma plane, then two quarter-size chroma planes: 12,192,768 + 2 x
            // 3,048,192 = 18,289,152 bytes.
            std::vector<uint8_t> planes(photoPixels * 3 / 2);
            uint8_t* blue = planes.data() + photoPixels;
            uint8_t* red = blue + photoPixels / 4;
            for (uint64_t y = 0; y < photoHeight; ++y)
            {
                for (uint64_t x = 0; x < photoWidth; ++x)
                {
                    const uint8_t* pixel = rgb.data() + (y * photoWidth + x) * 3;
                    const double r = pixel[0], g = pixel[1], b = pixel[2];
                    // Luma from the full-range BT.601 weights, which sum to 1, so white 255, 255,
                    // 255 stays 255.
                    planes[y * photoWidth + x] = ToSample(0.299 * r + 0.587 * g + 0.114 * b);
                    if (x % 2 == 0 && y % 2 == 0)
                    {
                        // Each chroma sample covers a 2x2 block: pixel x 5, y 3 falls in chroma
                        // row 1 of 2016 columns at column 2, index 2018.
                        const uint64_t chroma = (y / 2) * (photoWidth / 2) + x / 2;
                        // Chroma is offset by 128 so neutral grey sits in the middle of the byte.
                        blue[chroma] = ToSample(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
                        red[chroma] = ToSample(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
                    }
                }
            }
            return HEIC::DecodedPicture{HEIC::ImageSize{photoWidth, photoHeight}, std::move(planes)};
        }();
        return yuv;
    }

    void ReportPixels(benchmark::State& state, uint64_t pixelsPerIteration)
    {
        // Items count pixels; the MP/s counter is marked as a rate, so the library divides the
        // megapixel total by the elapsed time.
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixelsPerIteration));
        state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations() * pixelsPerIteration) / 1e6,
                                                    benchmark::Counter::kIsRate);
    }

    // The equations evaluated pixel by pixel, exactly as written, over the same plane layout.
    void YUV420pToRGBLiteral(benchmark::State& state)
    {
        const HEIC::DecodedPicture& yuv = PhotoYUV();
        std::vector<uint8_t> rgb(photoPixels * 3);
        const uint8_t* planes = yuv.planes.data();
        for (auto _ : state)
        {
            uint8_t* out = rgb.data();
            for (uint64_t y = 0; y < photoHeight; ++y)
            {
                for (uint64_t x = 0; x < photoWidth; ++x)
                {
                    // The chroma index is recomputed for every pixel, so the four pixels of a 2x2
                    // block each read the same Cb and Cr.
                    const uint64_t chroma = (y / 2) * (photoWidth / 2) + x / 2;
                    const HEIC::ColourConversion::RGBPixel pixel = HEIC::ColourConversion::YCbCrToRGB(
                        planes[y * photoWidth + x], planes[photoPixels + chroma],
                        planes[photoPixels + photoPixels / 4 + chroma]);
                    out[0] = pixel.red;
                    out[1] = pixel.green;
                    out[2] = pixel.blue;
                    out += 3;
                }
            }
            // DoNotOptimize and ClobberMemory keep the compiler from discarding the writes as
            // unused.
            benchmark::DoNotOptimize(rgb.data());
            benchmark::ClobberMemory();
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(YUV420pToRGBLiteral)->Unit(benchmark::kMillisecond);

    // The table-driven kernel into the same preallocated buffer.
    void YUV420pToRGBFast(benchmark::State& state)
    {
        const HEIC::DecodedPicture& yuv = PhotoYUV();
        // The output buffer is allocated outside the timed loop, so only the conversion is
        // measured.
        std::vector<uint8_t> rgb(photoPixels * 3);
        for (auto _ : state)
        {
            HEIC::ColourConversion::YUV420pToRGB(yuv.planes.data(), photoWidth, photoHeight, rgb.data());
            benchmark::DoNotOptimize(rgb.data());
            benchmark::ClobberMemory();
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(YUV420pToRGBFast)->Unit(benchmark::kMillisecond);

    void YUV420pToYCbCrFast(benchmark::State& state)
    {
        const HEIC::DecodedPicture& yuv = PhotoYUV();
        // The same interleaved three-bytes-per-pixel size as the RGB output.
        std::vector<uint8_t> ycbcr(photoPixels * 3);
        for (auto _ : state)
        {
            HEIC::ColourConversion::YUV420pToYCbCr(yuv.planes.data(), photoWidth, photoHeight, ycbcr.data());
            benchmark::DoNotOptimize(ycbcr.data());
            benchmark::ClobberMemory();
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(YUV420pToYCbCrFast)->Unit(benchmark::kMillisecond);

    // The photograph as 48 decoded tiles of 512 x 512, as a phone's grid image holds it.
    const std::vector<HEIC::DecodedPicture>& PhotoTiles()
    {
        // Built once; tiles run left to right within each row of tiles, top row first, so index 8
        // is the first tile of the second row.
        static const std::vector<HEIC::DecodedPicture> tiles = []
        {
            std::vector<HEIC::DecodedPicture> list;
            const uint8_t* planes = PhotoYUV().planes.data();
            // Eight columns by six rows of 512 cover 4096 x 3072, more than the photo, so the last
            // column and row reach past its edge.
            for (uint64_t top = 0; top < 6 * 512; top += 512)
            {
                for (uint64_t left = 0; left < 8 * 512; left += 512)
                {
                    std::vector<uint8_t> tile(512 * 512 * 3 / 2);
                    for (uint64_t y = 0; y < 512; ++y)
                    {
                        for (uint64_t x = 0; x < 512; ++x)
                        {
                            // Coordinates past the edge clamp to the last pixel and repeat it: the
                            // last column spans x 3584 to 4095, so its final 64 columns all copy x
                            // 4031, and the last row repeats y 3023 for 48 rows.
                            const uint64_t sourceX = std::min<uint64_t>(left + x, photoWidth - 1);
                            const uint64_t sourceY = std::min<uint64_t>(top + y, photoHeight - 1);
                            tile[y * 512 + x] = planes[sourceY * photoWidth + sourceX];
                            if (x % 2 == 0 && y % 2 == 0)
                            {
                                const uint64_t chroma = (sourceY / 2) * (photoWidth / 2) + sourceX / 2;
                                // A 512-wide tile has 256 chroma columns; its Cb plane starts
                                // after the 512 x 512 luma bytes and its Cr plane a quarter-plane
                                // later, at 512 x 512 x 5/4.
                                const uint64_t tileChroma = (y / 2) * 256 + x / 2;
                                tile[512 * 512 + tileChroma] = planes[photoPixels + chroma];
                                // The source Cr plane starts at photoPixels x 5/4, right after the
                                // Cb plane.
                                tile[512 * 512 * 5 / 4 + tileChroma] = planes[photoPixels * 5 / 4 + chroma];
                            }
                        }
                    }
                    list.push_back(HEIC::DecodedPicture{HEIC::ImageSize{512, 512}, std::move(tile)});
                }
            }
            return list;
        }();
        return tiles;
    }

    // Every tile converted on its own, then copied into the bitmap.
    void ConvertThenWriteTiles(benchmark::State& state)
    {
        const std::vector<HEIC::DecodedPicture>& tiles = PhotoTiles();
        // The bitmap is allocated once, outside the loop.
        HEIC::BitmapImage bitmap(HEIC::ImageSize{photoWidth, photoHeight});
        for (auto _ : state)
        {
            // The converted tiles are allocated inside the loop, so their allocation is part of
            // the measured time.
            std::vector<HEIC::InterleavedPixels> converted(tiles.size());
            for (std::size_t index = 0; index < tiles.size(); ++index)
            {
                HEIC::BitmapImage::ConvertYUV420pToRGB(tiles[index], converted[index]);
            }
            bitmap.WriteTiles(converted);
            benchmark::DoNotOptimize(bitmap.GetData().data());
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(ConvertThenWriteTiles)->Unit(benchmark::kMillisecond);

    // Every tile converted straight into its place, upright or turned by a quarter.
    void ConvertTilesInPlace(benchmark::State& state)
    {
        const std::vector<HEIC::DecodedPicture>& tiles = PhotoTiles();
        // The argument is the turn's enumerator; only None and Clockwise90 are registered below.
        const auto turn = static_cast<HEIC::BitmapImage::Turn>(state.range(0));
        const bool sidewards = turn == HEIC::BitmapImage::Turn::Clockwise90;
        // A quarter turn swaps width and height, so the target bitmap is 3024 x 4032.
        HEIC::BitmapImage bitmap(sidewards ? HEIC::ImageSize{photoHeight, photoWidth}
                                           : HEIC::ImageSize{photoWidth, photoHeight});
        // Placements are planned once, outside the timed loop, for 48 tiles of 512 x 512 over the
        // upright photo.
        const auto placements =
            HEIC::BitmapImage::PlanTiles(HEIC::ImageSize{photoWidth, photoHeight}, HEIC::ImageSize{512, 512}, 48);
        for (auto _ : state)
        {
            for (std::size_t index = 0; index < tiles.size(); ++index)
            {
                bitmap.ConvertTileInPlace(tiles[index], HEIC::BitmapImage::PixelFormat::RGB, placements[index], turn);
            }
            benchmark::DoNotOptimize(bitmap.GetData().data());
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(ConvertTilesInPlace)
        ->Arg(static_cast<int>(HEIC::BitmapImage::Turn::None))
        ->Arg(static_cast<int>(HEIC::BitmapImage::Turn::Clockwise90))
        ->Unit(benchmark::kMillisecond);

    // A YCbCr photo (one with a colour profile) from its decoded tiles to a JPEG file: spread into
    // Y, Cb, Cr triples that libjpeg averages back (argument 0), or kept in planes that libjpeg
    // takes as they are (argument 1). Both give the same file.
    void PlaceAndEncodeYCbCr(benchmark::State& state)
    {
        const std::vector<HEIC::DecodedPicture>& tiles = PhotoTiles();
        const HEIC::ImageSize size{photoWidth, photoHeight};
        const auto placements = HEIC::BitmapImage::PlanTiles(size, HEIC::ImageSize{512, 512}, tiles.size());
        // Argument 1 selects the planar path, 0 the interleaved bitmap.
        const bool inPlanes = state.range(0) == 1;
        size_t encodedSize = 0;
        for (auto _ : state)
        {
            std::vector<uint8_t> jpeg;
            if (inPlanes)
            {
                // Built inside the loop, so placing the tiles into planes is measured along with
                // encoding.
                HEIC::PlanarPicture planes(size);
                for (std::size_t index = 0; index < tiles.size(); ++index)
                {
                    planes.PlaceTile(tiles[index], placements[index]);
                }
                // The encoder pulls one row at a time from the planes through the callback.
                HEIC::JPEGEncoder(90).EncodePlanes(
                    size, HEIC::PixelLayout{HEIC::ColourModel::YCbCr}, [&](uint64_t row) { return planes.GetRow(row); },
                    jpeg);
            }
            else
            {
                // A fresh bitmap each iteration, since its data is taken for encoding.
                HEIC::BitmapImage bitmap(size);
                for (std::size_t index = 0; index < tiles.size(); ++index)
                {
                    bitmap.ConvertTileInPlace(tiles[index], HEIC::BitmapImage::PixelFormat::YCbCr, placements[index]);
                }
                HEIC::JPEGEncoder(90).EncodeRows(size, HEIC::PixelLayout{HEIC::ColourModel::YCbCr},
                                                 HEIC::RowsOfBitmap(bitmap.TakeData(), size), jpeg);
            }
            // Kept from the last iteration and reported as bytes, so the two paths' outputs can be
            // compared.
            encodedSize = jpeg.size();
        }
        state.counters["bytes"] = static_cast<double>(encodedSize);
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(PlaceAndEncodeYCbCr)->ArgName("inPlanes")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

    // The whole public call, with its checks and the allocation of the output tile.
    void ConvertYUV420pToRGB(benchmark::State& state)
    {
        const HEIC::DecodedPicture& yuv = PhotoYUV();
        for (auto _ : state)
        {
            HEIC::InterleavedPixels rgb;
            HEIC::BitmapImage::ConvertYUV420pToRGB(yuv, rgb);
            benchmark::DoNotOptimize(rgb.pixels.data());
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(ConvertYUV420pToRGB)->Unit(benchmark::kMillisecond);

    void ConvertYUV420pToYCbCr(benchmark::State& state)
    {
        const HEIC::DecodedPicture& yuv = PhotoYUV();
        for (auto _ : state)
        {
            HEIC::InterleavedPixels ycbcr;
            HEIC::BitmapImage::ConvertYUV420pToYCbCr(yuv, ycbcr);
            benchmark::DoNotOptimize(ycbcr.pixels.data());
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(ConvertYUV420pToYCbCr)->Unit(benchmark::kMillisecond);

    // An HDR photo's 16-bit RGB rows (the photo's samples taken as PQ or HLG signal) tone-mapped
    // to 8-bit sRGB rows, one row at a time as the row chain does; the tables made once per
    // picture are counted.
    void ToneMapHDRRows(benchmark::State& state)
    {
        const std::vector<uint8_t>& rgb = PhotoRGB();
        const std::size_t rowSamples = std::size_t{photoWidth} * 3;
        // Two bytes per 16-bit sample and three samples per pixel: 4032 x 3 x 2 = 24,192 bytes per
        // row.
        std::vector<uint8_t> wide(rowSamples * 2);
        std::vector<uint8_t> out(rowSamples);
        HEIC::HDRSource source;
        // Argument 0 reads the samples as PQ, 1 as HLG.
        source.transfer = state.range(0) == 0 ? HEIC::HDRTransfer::PQ : HEIC::HDRTransfer::HLG;
        for (auto _ : state)
        {
            const HEIC::ToneMapping mapping(source);
            for (uint32_t y = 0; y < photoHeight; ++y)
            {
                // 8-bit samples widened as the tiles' 16-bit conversion gives them.
                const uint8_t* row = rgb.data() + y * rowSamples;
                for (std::size_t index = 0; index < rowSamples; ++index)
                {
                    // Each byte is written to both halves of a 16-bit sample, so 8-bit 200 becomes
                    // 200 x 257 = 51400 whatever the byte order.
                    wide[2 * index] = row[index];
                    wide[2 * index + 1] = row[index];
                }
                mapping.ToSDR(wide.data(), photoWidth, out.data(), 8);
            }
            benchmark::DoNotOptimize(out.data());
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(ToneMapHDRRows)->ArgName("hlg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

    void EncodeJPEGQuality90(benchmark::State& state)
    {
        const std::vector<uint8_t>& rgb = PhotoRGB();
        size_t encodedSize = 0;
        for (auto _ : state)
        {
            std::vector<uint8_t> jpeg;
            // Quality 90, matching the YCbCr benchmark, so their times and sizes compare.
            HEIC::JPEGEncoder(90).EncodeRows(HEIC::ImageSize{photoWidth, photoHeight}, HEIC::PixelLayout{},
                                             HEIC::RowsOfBitmap(rgb, HEIC::ImageSize{photoWidth, photoHeight}), jpeg);
            encodedSize = jpeg.size();
        }
        state.counters["bytes"] = static_cast<double>(encodedSize);
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(EncodeJPEGQuality90)->Unit(benchmark::kMillisecond);

    void EncodePNG(benchmark::State& state)
    {
        const std::vector<uint8_t>& rgb = PhotoRGB();
        size_t encodedSize = 0;
        for (auto _ : state)
        {
            std::vector<uint8_t> png;
            HEIC::PNGEncoder().EncodeRows(HEIC::ImageSize{photoWidth, photoHeight}, HEIC::PixelLayout{},
                                          HEIC::RowsOfBitmap(rgb, HEIC::ImageSize{photoWidth, photoHeight}), png);
            encodedSize = png.size();
        }
        state.counters["bytes"] = static_cast<double>(encodedSize);
        ReportPixels(state, photoPixels);
    }
    // PNG runs exactly two iterations rather than letting the library choose the count.
    BENCHMARK(EncodePNG)->Unit(benchmark::kMillisecond)->Iterations(2);

    // 48 tiles of 512 x 512 into the photograph, the last column and row clipped.
    void WriteTiles(benchmark::State& state)
    {
        std::vector<HEIC::InterleavedPixels> tiles;
        for (int tile = 0; tile < 48; ++tile)
        {
            // Each tile is filled with its own index in every byte, so tile 0 is all zeros and
            // tile 47 all 47s.
            tiles.push_back(HEIC::InterleavedPixels{HEIC::ImageSize{512, 512},
                                                    std::vector<uint8_t>(512 * 512 * 3, static_cast<uint8_t>(tile))});
        }
        HEIC::BitmapImage bitmap(HEIC::ImageSize{photoWidth, photoHeight});
        for (auto _ : state)
        {
            bitmap.WriteTiles(tiles);
            benchmark::DoNotOptimize(bitmap.GetData().data());
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(WriteTiles)->Unit(benchmark::kMillisecond);

    template <HEIC::Turn turn>
    void Rotate(benchmark::State& state)
    {
        HEIC::BitmapImage bitmap(HEIC::ImageSize{photoWidth, photoHeight});
        // The whole photo goes in as one tile the size of the bitmap.
        bitmap.WriteTiles({HEIC::InterleavedPixels{HEIC::ImageSize{photoWidth, photoHeight}, PhotoRGB()}});
        for (auto _ : state)
        {
            // Each iteration turns the previous result, not a fresh copy of the photo.
            bitmap.Rotate(turn);
            benchmark::DoNotOptimize(bitmap.GetData().data());
        }
        ReportPixels(state, photoPixels);
    }
    BENCHMARK(Rotate<HEIC::Turn::Clockwise90>)->Name("Rotate90DegreesCW")->Unit(benchmark::kMillisecond);
    BENCHMARK(Rotate<HEIC::Turn::Clockwise180>)->Name("Rotate180DegreesCW")->Unit(benchmark::kMillisecond);
    BENCHMARK(Rotate<HEIC::Turn::Clockwise270>)->Name("Rotate270DegreesCW")->Unit(benchmark::kMillisecond);
}

// Supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
