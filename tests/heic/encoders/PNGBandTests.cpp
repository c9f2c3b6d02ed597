/*
 * Tests the PNG encoder on heights placed just below, at and just past a band of about a MiB of
 * rows, on a worker pool. The IDAT data must inflate as one valid zlib stream of exactly one
 * filter byte plus one row per row, and decode back to every input sample. The same bytes are
 * required with three workers, with none, and when the encoder itself runs inside a pool task.
 */
#include "heic/encoders/PNGEncoder.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
    using HEIC::ColourModel;
    using HEIC::ImageSize;
    using HEIC::PixelLayout;
    using Bytes = std::vector<uint8_t>;

    // The rows of a band hold about a MiB.
    constexpr uint64_t bandBytes = uint64_t{1} << 20;

    // Smooth areas, edges and noise, so that every filter wins on some row.
    Bytes Picture(ImageSize size, std::size_t pixelBytes)
    {
        // Row-major pixels of pixelBytes bytes each, with no padding between rows.
        Bytes pixels(size.width * size.height * pixelBytes);
        uint32_t noise = 12345;
        for (uint64_t y = 0; y < size.height; ++y)
        {
            for (uint64_t i = 0; i < size.width * pixelBytes; ++i)
            {
                // A linear congruential step; its top byte serves as noise.
                noise = noise * 1103515245 + 12345;
                const uint64_t x = i / pixelBytes;
                uint8_t value = static_cast<uint8_t>(x * 3 + y * 5 + i % pixelBytes * 40);
                // Every third band of 17 rows is noise. Outside those bands, every fourth 13-pixel
                // column stripe holds y * 7, which is constant along a row.
                if ((y / 17) % 3 == 1)
                {
                    value = static_cast<uint8_t>(noise >> 24);
                }
                else if ((x / 13) % 4 == 2)
                {
                    value = static_cast<uint8_t>(y * 7);
                }
                pixels[y * size.width * pixelBytes + i] = value;
            }
        }
        return pixels;
    }

    // The IDAT chunks' data, inflated by zlib in one go, which checks the stream's blocks and
    // its checksum: one filter type byte and a row for every row.
    void ExpectOneValidStream(const Bytes& png, std::size_t inflatedSize)
    {
        Bytes stream;
        // Skips the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte type, its
        // data and a 4-byte CRC, hence 12 + length.
        std::size_t offset = 8;
        while (offset + 12 <= png.size())
        {
            const uint32_t length = (uint32_t{png[offset]} << 24) | (uint32_t{png[offset + 1]} << 16) |
                                    (uint32_t{png[offset + 2]} << 8) | png[offset + 3];
            if (std::memcmp(png.data() + offset + 4, "IDAT", 4) == 0)
            {
                stream.insert(stream.end(), png.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                              png.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length));
            }
            offset += 12 + length;
        }
        // One byte of spare room: a stream that inflates to more than inflatedSize then fails the
        // size check or the Z_OK check instead of passing.
        Bytes inflated(inflatedSize + 1);
        uLongf size = inflated.size();
        ASSERT_EQ(uncompress(inflated.data(), &size, stream.data(), stream.size()), Z_OK);
        EXPECT_EQ(size, inflatedSize);
    }

    TEST(PNGBands, EveryBandJoinDecodesToEverySample)
    {
        struct Case
        {
            std::string name;
            ColourModel colour;
            bool alpha;
            uint32_t bitDepth;
            uint64_t width;
            // Rows, as a number of whole bands and the rows beyond them (may be negative).
            uint64_t bands;
            // Signed so a case can stop one row short of a whole number of bands.
            int64_t extraRows;
        };
        const std::vector<Case> cases{
            {"one row", ColourModel::RGB, false, 8, 700, 0, 1},
            {"one row short of a band", ColourModel::RGB, false, 8, 1000, 1, -1},
            {"one band", ColourModel::RGB, false, 8, 1000, 1, 0},
            {"one row past a band", ColourModel::RGB, false, 8, 1000, 1, 1},
            {"many bands, several groups", ColourModel::RGB, false, 8, 512, 19, 7},
            {"16-bit RGB with alpha", ColourModel::RGB, true, 16, 300, 3, 1},
            {"grey", ColourModel::Grey, false, 8, 2000, 2, -1},
            {"grey with alpha, 16-bit", ColourModel::Grey, true, 16, 333, 2, 5},
            {"rows wider than a band", ColourModel::RGB, true, 8, 300000, 0, 3},
        };
        // Three workers and none, so the bands are compared across both settings below.
        HEIC::WorkerPool threads(3);
        HEIC::WorkerPool noThreads(0);
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            const PixelLayout layout{test.colour, test.bitDepth, test.alpha};
            const uint64_t rowBytes = test.width * layout.BytesPerPixel();
            // For 1000 RGB pixels at 8 bits, rowBytes = 3000 and bandRows = 1048576 / 3000 = 349.
            // A row wider than a band, 300000 RGBA pixels = 1200000 bytes, clamps to 1.
            const uint64_t bandRows = std::max<uint64_t>(1, bandBytes / rowBytes);
            // bands * bandRows + extraRows: "one row short of a band" gives 349 - 1 = 348 rows.
            const ImageSize size{test.width, static_cast<uint64_t>(static_cast<int64_t>(test.bands * bandRows) +
                                                                   test.extraRows)};
            const Bytes pixels = Picture(size, layout.BytesPerPixel());
            const auto rows = [&](uint64_t y) { return pixels.data() + y * rowBytes; };

            Bytes png;
            HEIC::PNGEncoder(threads).EncodeRows(size, layout, rows, png);
            // Each row inflates to its filter type byte and rowBytes of filtered data.
            ExpectOneValidStream(png, size.height * (rowBytes + 1));
            const CodecTest::DecodedPNG decoded = CodecTest::ReadPNG(png);
            EXPECT_EQ(decoded.width, size.width);
            EXPECT_EQ(decoded.height, size.height);
            EXPECT_EQ(decoded.bitDepth, static_cast<int>(test.bitDepth));
            EXPECT_TRUE(decoded.pixels == pixels);

            // The bands do not depend on which threads compress them, nor on whether the encoder
            // runs on the pool's own thread.
            Bytes alone;
            HEIC::PNGEncoder(noThreads).EncodeRows(size, layout, rows, alone);
            EXPECT_TRUE(alone == png);
            Bytes fromThePool;
            // Runs the encoder as one task of the same pool it compresses on; it must still finish
            // and give identical bytes.
            threads.Run(1, [&](std::size_t) { HEIC::PNGEncoder(threads).EncodeRows(size, layout, rows, fromThePool); });
            EXPECT_TRUE(fromThePool == png);
        }
    }
}
