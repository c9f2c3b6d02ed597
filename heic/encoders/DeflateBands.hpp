#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct libdeflate_compressor;

namespace HEIC
{
    // Deflate (RFC 1951) and zlib (RFC 1950) data made with libdeflate, in pieces that may be
    // compressed on different threads at once and joined afterwards into one zlib stream, as a
    // PNG file's image data must be: each piece ends on a byte boundary, every piece but the last
    // with its stream left open (its last block not final, followed by an empty stored block),
    // so that the next piece's data follows it directly. Pieces share no history: a piece is
    // compressed as if the data before it were unknown.
    //
    // All functions may be called from any thread at once. A failure to allocate is
    // std::bad_alloc; compressed data that cannot be walked (a library fault) is
    // std::logic_error.

    // The compression level used for image data: libdeflate's default, which compresses about as
    // well as zlib's default and several times faster.
    inline constexpr int DefaultDeflateLevel = 6;

    struct DeflatedPiece
    {
        // Raw deflate data, ending on a byte boundary.
        std::vector<uint8_t> bytes;
        // The Adler-32 checksum of the uncompressed piece, and its length, for AdlerOfJoined.
        uint32_t adler32 = 1;
        std::size_t length = 0;
    };

    // data compressed as one piece; with last false the stream stays open for the next piece.
    DeflatedPiece DeflatePiece(const uint8_t* data, std::size_t size, bool last, int level = DefaultDeflateLevel);

    // The two bytes that begin a zlib stream with a 32 KiB window and no preset dictionary.
    void AppendZlibHeader(std::vector<uint8_t>& out);

    // The Adler-32 checksum of the data of first followed by that of the second piece, given
    // the checksum of the first's data.
    uint32_t AdlerOfJoined(uint32_t first, const DeflatedPiece& second);

    // The four bytes that end a zlib stream: the Adler-32 checksum of all its data, big-endian.
    void AppendZlibTrailer(std::vector<uint8_t>& out, uint32_t adler32);

    // Compresses many pieces of data one after the other, each into its own complete zlib
    // stream, sparing a compressor's set-up for each; used by one thread at a time.
    class ZlibCompressor
    {
      public:
        explicit ZlibCompressor(int level = DefaultDeflateLevel);
        ~ZlibCompressor();
        ZlibCompressor(const ZlibCompressor&) = delete;
        ZlibCompressor& operator=(const ZlibCompressor&) = delete;

        std::vector<uint8_t> Compress(const uint8_t* data, std::size_t size);

      private:
        libdeflate_compressor* compressor;
    };
}
