/*
 * Builds a PNG's image data. Rows are copied from the source in groups, each group is cut into
 * bands that are filtered and deflated in parallel on the pool, and the pieces are joined in band
 * order into one zlib stream written as IDAT chunks. ImageDataChunks holds the zlib header, the
 * running Adler-32 and any bytes short of a full chunk until Finish adds the trailer. The last row
 * of each group is kept so that the next group's first row is filtered against its true
 * predecessor.
 */
#include "heic/encoders/PNGImageData.hpp"

#include "heic/encoders/DeflateBands.hpp"
#include "heic/encoders/PNGRowFilters.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

#include <zlib.h>

namespace HEIC
{
    namespace
    {
        // Bands this large lose little to starting without history, and a group of a few of them
        // per thread keeps every thread busy between the joins.
        constexpr std::size_t bandBytes = std::size_t{1} << 20;
        constexpr std::size_t bandsPerThread = 4;
        // The size of the IDAT chunks (all but the last), small enough for readers that take a
        // chunk at a time.
        constexpr std::size_t chunkBytes = std::size_t{32} << 10;

        void AppendBigEndian(std::vector<uint8_t>& file, uint32_t value)
        {
            file.insert(file.end(), {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                     static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
        }

        // The rows of a group, copied out of the row source, which keeps a row only until the
        // next call, with the row above the group's first.
        struct RowGroup
        {
            std::vector<uint8_t> above;
            std::vector<uint8_t> rows;
            uint64_t count = 0;
        };

        // The compressed stream, cut into IDAT chunks as it grows.
        class ImageDataChunks
        {
          public:
            explicit ImageDataChunks(OutputSink& pngFile) : file(pngFile) { AppendZlibHeader(pending); }

            void Add(const DeflatedPiece& piece)
            {
                pending.insert(pending.end(), piece.bytes.begin(), piece.bytes.end());
                adler32 = AdlerOfJoined(adler32, piece);
                std::size_t written = 0;
                // Writes every full 32 KiB chunk and keeps the rest: with 10 KiB pending and a 70
                // KiB piece, two chunks go out and 16 KiB stay.
                for (; pending.size() - written >= chunkBytes; written += chunkBytes)
                {
                    AppendPNGChunk(file, "IDAT", pending.data() + written, chunkBytes);
                }
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(written));
            }

            void Finish()
            {
                AppendZlibTrailer(pending, adler32);
                // The final IDAT takes whatever is left, which is shorter than a chunk or holds
                // only the trailer.
                AppendPNGChunk(file, "IDAT", pending.data(), pending.size());
            }

          private:

            OutputSink& file;
            std::vector<uint8_t> pending;
            // Adler-32 starts at 1, as zlib defines it, and the stream's trailer must carry it
            // over the uncompressed filtered bytes.
            uint32_t adler32 = 1;
        };
    }

    void AppendPNGChunk(std::vector<uint8_t>& file, const char (&type)[5], const uint8_t* data, std::size_t size)
    {
        AppendBigEndian(file, static_cast<uint32_t>(size));
        // The CRC covers the type and the data but not the length, so it starts where the type is
        // written.
        const std::size_t typeStart = file.size();
        file.insert(file.end(), type, type + 4);
        if (size != 0)
        {
            file.insert(file.end(), data, data + size);
        }
        const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), file.data() + typeStart, size + 4);
        AppendBigEndian(file, static_cast<uint32_t>(crc));
    }

    void AppendPNGChunk(OutputSink& file, const char (&type)[5], const uint8_t* data, std::size_t size)
    {
        std::vector<uint8_t> chunk;
        // The twelve extra bytes are for the length, type and CRC, and the chunk reaches the sink
        // in one Write.
        chunk.reserve(size + 12);
        AppendPNGChunk(chunk, type, data, size);
        file.Write(chunk);
    }

    void AppendPNGImageData(ImageSize size, std::size_t rowBytes, std::size_t pixelBytes, PNGFilterCost cost,
                            const BitmapRowSource& rows, WorkerPool& pool, std::vector<uint8_t>& file, int level)
    {
        MemoryOutput output(file);
        // The cast picks the sink overload. MemoryOutput appends after what file already holds,
        // since writes go at Size().
        AppendPNGImageData(size, rowBytes, pixelBytes, cost, rows, pool, static_cast<OutputSink&>(output), level);
    }

    void AppendPNGImageData(ImageSize size, std::size_t rowBytes, std::size_t pixelBytes, PNGFilterCost cost,
                            const BitmapRowSource& rows, WorkerPool& pool, OutputSink& file, int level)
    {
        // For 12000-byte rows a band is 1048576 / 12000 = 87 rows, and a row over 1 MiB makes a
        // one-row band. With 8 threads a group is 32 bands, so 3000 rows make 35 bands: one group
        // of 32, then one of 3 whose 216 rows end short.
        const uint64_t bandRows = std::max<uint64_t>(1, bandBytes / rowBytes);
        const uint64_t groupBands = bandsPerThread * std::max<uint64_t>(1, pool.GetThreadCount());
        const uint64_t bandCount = (size.height + bandRows - 1) / bandRows;

        // The filtered rows, a little more than they when they do not compress, in chunks of
        // their own, and the end chunk.
        const uint64_t filteredBytes = size.height * (rowBytes + 1);
        file.Expect(file.Size() + filteredBytes + filteredBytes / 16 + (uint64_t{1} << 16));
        ImageDataChunks chunks(file);
        RowGroup group;
        // Zeros stand for the row above the first row, as PNG filtering defines it.
        group.above.assign(rowBytes, 0);
        std::vector<DeflatedPiece> pieces;
        std::vector<std::exception_ptr> failures;
        for (uint64_t firstBand = 0; firstBand < bandCount; firstBand += groupBands)
        {
            const uint64_t bands = std::min(groupBands, bandCount - firstBand);
            const uint64_t top = firstBand * bandRows;
            group.count = std::min(bands * bandRows, size.height - top);
            group.rows.resize(group.count * rowBytes);
            for (uint64_t y = 0; y < group.count; ++y)
            {
                // Rows are fetched here on the calling thread, one after another, before any band
                // runs.
                std::memcpy(group.rows.data() + y * rowBytes, rows(top + y), rowBytes);
            }

            pieces.assign(bands, DeflatedPiece{});
            failures.assign(bands, nullptr);
            // Each band catches its own exceptions so that none leaves a pool task; they are
            // rethrown below, in band order, once all bands finish.
            pool.RunTogether(bands, [&](std::size_t band) {
                try
                {
                    const uint64_t first = band * bandRows;
                    const uint64_t count = std::min(bandRows, group.count - first);
                    std::vector<uint8_t> filtered(count * (rowBytes + 1));
                    std::vector<uint8_t> scratch(4 * rowBytes);
                    for (uint64_t y = first; y < first + count; ++y)
                    {
                        const uint8_t* row = group.rows.data() + y * rowBytes;
                        // A band's first row still filters against the real previous row; only
                        // compression restarts at a band.
                        const uint8_t* previous = y == 0 ? group.above.data() : row - rowBytes;
                        FilterPNGRow(row, previous, rowBytes, pixelBytes, cost,
                                     filtered.data() + (y - first) * (rowBytes + 1), scratch.data());
                    }
                    // Only the image's final band ends the deflate stream, not the last band of
                    // each group.
                    const bool last = firstBand + band + 1 == bandCount;
                    pieces[band] = DeflatePiece(filtered.data(), filtered.size(), last, level);
                }
                catch (...)
                {
                    failures[band] = std::current_exception();
                }
            });
            // Pieces are added in band order so that the stream follows the rows. A failed band
            // stops the encode after the bands before it were passed on.
            for (std::size_t band = 0; band < bands; ++band)
            {
                if (failures[band])
                {
                    std::rethrow_exception(failures[band]);
                }
                chunks.Add(pieces[band]);
            }
            // Saves the group's last row before group.rows is reused for the next group.
            std::memcpy(group.above.data(), group.rows.data() + (group.count - 1) * rowBytes, rowBytes);
        }
        chunks.Finish();
    }
}
