#include "heic/encoders/DeflateBands.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Noise does not compress (libdeflate stores it), runs of a few values compress into
    // Huffman-coded blocks that end at any bit of a byte.
    Bytes Data(std::size_t size, bool noise, uint32_t seed)
    {
        std::mt19937 random(seed);
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i)
        {
            data[i] = noise ? static_cast<uint8_t>(random()) : static_cast<uint8_t>((i / 7 + random() % 3) & 0x1F);
        }
        return data;
    }

    // The pieces compressed one by one and joined as a PNG file's image data is, then inflated
    // in one go by zlib, which checks the blocks, the final flag and the checksum.
    Bytes JoinAndInflate(const std::vector<Bytes>& pieces, std::size_t total)
    {
        Bytes stream;
        HEIC::AppendZlibHeader(stream);
        uint32_t adler = 1;
        for (std::size_t index = 0; index < pieces.size(); ++index)
        {
            const HEIC::DeflatedPiece piece =
                HEIC::DeflatePiece(pieces[index].data(), pieces[index].size(), index + 1 == pieces.size());
            stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
            adler = HEIC::AdlerOfJoined(adler, piece);
        }
        HEIC::AppendZlibTrailer(stream, adler);
        Bytes inflated(total + 1);
        uLongf length = inflated.size();
        EXPECT_EQ(uncompress(inflated.data(), &length, stream.data(), stream.size()), Z_OK);
        inflated.resize(length);
        return inflated;
    }

    TEST(DeflateBands, JoinedPiecesInflateToTheirDataWhereverEachPieceEnds)
    {
        struct Case
        {
            std::string name;
            std::vector<std::size_t> sizes;
            bool noise;
        };
        const std::vector<Case> cases{
            {"one byte", {1}, false},
            {"one piece", {5000}, false},
            {"tiny pieces", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, false},
            {"stored pieces", {1, 100, 70000, 3}, true},
            {"large pieces", {300000, 1, 250000}, false},
        };
        for (const Case& test : cases)
        {
            SCOPED_TRACE(test.name);
            std::vector<Bytes> pieces;
            Bytes all;
            for (const std::size_t size : test.sizes)
            {
                pieces.push_back(Data(size, test.noise, static_cast<uint32_t>(pieces.size() + size)));
                all.insert(all.end(), pieces.back().begin(), pieces.back().end());
            }
            EXPECT_EQ(JoinAndInflate(pieces, all.size()), all);
        }
        // Every length from 1 to 64 bytes ends its piece at some bit; a join that misplaces the
        // final flag or the empty stored block breaks the stream for one of them.
        for (uint32_t seed = 0; seed < 8; ++seed)
        {
            std::vector<Bytes> pieces;
            Bytes all;
            for (std::size_t size = 1; size <= 64; ++size)
            {
                pieces.push_back(Data(size, seed % 2 == 1, seed * 100 + static_cast<uint32_t>(size)));
                all.insert(all.end(), pieces.back().begin(), pieces.back().end());
            }
            EXPECT_EQ(JoinAndInflate(pieces, all.size()), all) << "seed " << seed;
        }
    }

    TEST(DeflateBands, ZlibCompressorMakesCompleteStreamsOneAfterTheOther)
    {
        HEIC::ZlibCompressor compressor;
        for (const std::size_t size : {std::size_t{1}, std::size_t{4096}, std::size_t{100000}})
        {
            const Bytes data = Data(size, size == 4096, static_cast<uint32_t>(size));
            const Bytes stream = compressor.Compress(data.data(), data.size());
            Bytes inflated(size);
            uLongf length = inflated.size();
            ASSERT_EQ(uncompress(inflated.data(), &length, stream.data(), stream.size()), Z_OK);
            EXPECT_EQ(inflated, data);
        }
    }
}
