// A grid may name one tile many times, and every naming gets its own copy of the tile's stream.
// The copies are bounded by what an image of the grid's size can need, so that a file of one
// large tile and thousands of references cannot demand gigabytes, while grids of any real size,
// repeated tiles included, read as before.

#include "heic/file/File.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::ByteWriter;

    constexpr uint32_t tilePayloadBytes = 1 << 20;

    // One length-prefixed NAL unit of tilePayloadBytes in all: the stream is never decoded here.
    ByteVector LargeTilePayload()
    {
        ByteWriter writer;
        writer.UInt32(tilePayloadBytes - 4).UInt8(0x26).UInt8(0x01);
        writer.Append(ByteVector(tilePayloadBytes - 6, 0x5A));
        return writer.Data();
    }

    // A grid of pictureSize naming one tile of about a megabyte `references` times.
    ByteVector RepeatedTileGrid(uint32_t references, uint32_t width, uint32_t height)
    {
        HEICTest::HEICWriter writer;
        const HEIC::ItemID tile = writer.AddItem(
            "hvc1", LargeTilePayload(),
            {HEICTest::HVCCBox({{32, {{0x40, 0x01, 0x0C}}}}), HEICTest::ISPEBox(512, 512)},
            {HEICTest::Storage::Mdat});
        writer.SetPrimary(writer.AddGrid(1, references, width, height, std::vector<HEIC::ItemID>(references, tile)));
        return writer.Bytes();
    }

    TEST(TileReferenceBound, CopiesOfRepeatedTilesStopAtWhatThePictureCanNeed)
    {
        const struct
        {
            const char* name;
            uint32_t references;
            uint32_t width;
            uint32_t height;
            const char* error; // "" when every copy is made
        } cases[] = {
            {"small picture, a few repetitions", 40, 64, 64, ""},
            {"small picture, a hundred megabytes of copies", 100, 64, 64,
             "HEVC data is too large for a 64x64 image"},
            {"large picture, the same copies", 100, 8192, 8192, ""},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.name);
            const HEICTest::TemporaryFolder folder;
            const HEIC::File heic(
                folder.Write("grid.heic", RepeatedTileGrid(testCase.references, testCase.width, testCase.height)));
            std::vector<HEIC::CodedStream> streams{{HEIC::Codec::HEVC, HEIC::ImageSize{1, 1}, {1, 2, 3}}};
            std::string error;
            try
            {
                heic.GetCodedData(heic.GetPrimaryItemID(), streams);
            }
            catch (const std::runtime_error& failure)
            {
                error = failure.what();
            }
            EXPECT_EQ(error, testCase.error);
            if (error.empty())
            {
                ASSERT_EQ(streams.size(), testCase.references);
                EXPECT_GT(streams.back().bytes.size(), tilePayloadBytes - 4);
                EXPECT_TRUE(streams.front().bytes == streams.back().bytes);
            }
            else
            {
                EXPECT_TRUE(streams.empty());
            }
        }
    }
}
