#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/encoders/DeflateBands.hpp"
#include "heic/encoders/OutputSink.hpp"
#include "heic/encoders/PNGRowFilters.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HEIC
{
    // Appends a non-interlaced PNG picture's IDAT chunks to file: the rows, each filtered as
    // FilterPNGRow chooses by cost, as one zlib stream. The rows are taken top to bottom in groups of
    // bands of about a MiB each; the bands of a group are filtered and compressed on pool
    // (WorkerPool::RunTogether, so also from one of its own threads) and joined in order, so that
    // the memory held is a group's, whatever the picture's size. rowBytes is a row's size and
    // pixelBytes a pixel's (the filters' step); level is libdeflate's compression level. Whatever
    // rows throws leaves through here; so does std::bad_alloc.
    void AppendPNGImageData(ImageSize size, std::size_t rowBytes, std::size_t pixelBytes, PNGFilterCost cost,
                            const BitmapRowSource& rows, WorkerPool& pool, std::vector<uint8_t>& file,
                            int level = DefaultDeflateLevel);

    // The same chunks written to the end of file as they are made; failures of the sink's
    // writes leave through here too.
    void AppendPNGImageData(ImageSize size, std::size_t rowBytes, std::size_t pixelBytes, PNGFilterCost cost,
                            const BitmapRowSource& rows, WorkerPool& pool, OutputSink& file,
                            int level = DefaultDeflateLevel);

    // Appends a PNG chunk: its length, type, data and CRC.
    void AppendPNGChunk(std::vector<uint8_t>& file, const char (&type)[5], const uint8_t* data, std::size_t size);
    void AppendPNGChunk(OutputSink& file, const char (&type)[5], const uint8_t* data, std::size_t size);
}
