#include "heic/encoders/DeflateBands.hpp"

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>

#include <libdeflate.h>
#include <zlib.h>

namespace HEIC
{
    namespace
    {
        struct FreeCompressor
        {
            void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
        };
        using Compressor = std::unique_ptr<libdeflate_compressor, FreeCompressor>;

        Compressor MakeCompressor(int level)
        {
            Compressor compressor(libdeflate_alloc_compressor(level));
            if (!compressor)
            {
                throw std::bad_alloc();
            }
            return compressor;
        }

        // An inflate stream for raw deflate data, ended when it goes.
        class RawInflater
        {
          public:
            RawInflater()
            {
                if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
                {
                    throw std::bad_alloc();
                }
            }
            ~RawInflater() { inflateEnd(&stream); }
            RawInflater(const RawInflater&) = delete;
            RawInflater& operator=(const RawInflater&) = delete;

            z_stream stream{};
        };

        // Where, in bits from the start, a complete raw deflate stream's last block begins (its
        // header's first bit is the final-block flag) and where that block's end code ends.
        struct StreamEnd
        {
            uint64_t lastBlock = 0;
            uint64_t end = 0;
        };

        // libdeflate does not say where its blocks lie, so the stream is walked block by block
        // with zlib's inflate, which with Z_BLOCK stops after every block's end code and tells
        // the bits it holds beyond the bytes taken, and whether that block was the last.
        StreamEnd FindStreamEnd(const std::vector<uint8_t>& data)
        {
            RawInflater inflater;
            z_stream& stream = inflater.stream;
            stream.next_in = const_cast<Bytef*>(data.data());
            stream.avail_in = static_cast<uInt>(data.size());
            std::vector<uint8_t> scratch(64 * 1024);
            StreamEnd end;
            for (;;)
            {
                stream.next_out = scratch.data();
                stream.avail_out = static_cast<uInt>(scratch.size());
                const int result = inflate(&stream, Z_BLOCK);
                if (result != Z_OK)
                {
                    throw std::logic_error("Compressed data that does not inflate");
                }
                constexpr int heldBits = 63;
                constexpr int lastBlock = 64;
                constexpr int afterBlock = 128;
                if ((stream.data_type & afterBlock) == 0)
                {
                    continue;
                }
                const uint64_t bit =
                    (data.size() - stream.avail_in) * 8 - static_cast<uint64_t>(stream.data_type & heldBits);
                if ((stream.data_type & lastBlock) != 0)
                {
                    end.end = bit;
                    return end;
                }
                end.lastBlock = bit;
            }
        }

        // Turns a complete stream into one the next piece may continue: the last block is no
        // longer final, and an empty stored block (three zero header bits, zero bits up to the
        // byte boundary, then its length 0 and the length's complement) ends the data on a byte
        // boundary.
        void KeepOpen(std::vector<uint8_t>& bytes)
        {
            const StreamEnd end = FindStreamEnd(bytes);
            bytes[end.lastBlock / 8] &= static_cast<uint8_t>(~(1u << (end.lastBlock % 8)));
            const unsigned usedBits = end.end % 8;
            bytes.resize((end.end + 7) / 8);
            if (usedBits != 0)
            {
                bytes.back() &= static_cast<uint8_t>((1u << usedBits) - 1);
            }
            // The header's three bits fit in what is left of the last byte, or take a new one.
            if (usedBits == 0 || usedBits > 5)
            {
                bytes.push_back(0);
            }
            bytes.insert(bytes.end(), {0x00, 0x00, 0xFF, 0xFF});
        }

        std::vector<uint8_t> Compress(libdeflate_compressor* compressor, const uint8_t* data, std::size_t size,
                                      bool zlibFormat)
        {
            const std::size_t bound = zlibFormat ? libdeflate_zlib_compress_bound(compressor, size)
                                                 : libdeflate_deflate_compress_bound(compressor, size);
            std::vector<uint8_t> bytes(bound);
            const std::size_t written = zlibFormat
                                            ? libdeflate_zlib_compress(compressor, data, size, bytes.data(), bytes.size())
                                            : libdeflate_deflate_compress(compressor, data, size, bytes.data(), bytes.size());
            if (written == 0)
            {
                throw std::logic_error("Compressed data larger than its bound");
            }
            bytes.resize(written);
            return bytes;
        }
    }

    DeflatedPiece DeflatePiece(const uint8_t* data, std::size_t size, bool last, int level)
    {
        DeflatedPiece piece;
        piece.bytes = Compress(MakeCompressor(level).get(), data, size, false);
        if (!last)
        {
            KeepOpen(piece.bytes);
        }
        piece.adler32 = libdeflate_adler32(1, data, size);
        piece.length = size;
        return piece;
    }

    void AppendZlibHeader(std::vector<uint8_t>& out)
    {
        // Deflate with a 32 KiB window, the default level, and check bits that make the pair a
        // multiple of 31.
        out.insert(out.end(), {0x78, 0x9C});
    }

    uint32_t AdlerOfJoined(uint32_t first, const DeflatedPiece& second)
    {
        return static_cast<uint32_t>(adler32_combine(first, second.adler32, static_cast<z_off_t>(second.length)));
    }

    void AppendZlibTrailer(std::vector<uint8_t>& out, uint32_t adler32)
    {
        out.insert(out.end(), {static_cast<uint8_t>(adler32 >> 24), static_cast<uint8_t>(adler32 >> 16),
                               static_cast<uint8_t>(adler32 >> 8), static_cast<uint8_t>(adler32)});
    }

    ZlibCompressor::ZlibCompressor(int level) : compressor(MakeCompressor(level).release()) {}

    ZlibCompressor::~ZlibCompressor()
    {
        libdeflate_free_compressor(compressor);
    }

    std::vector<uint8_t> ZlibCompressor::Compress(const uint8_t* data, std::size_t size)
    {
        return HEIC::Compress(compressor, data, size, true);
    }
}
