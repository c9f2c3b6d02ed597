// HEIC::File::GetCodedData: the Annex B streams built from "hvcC" and item payloads.

#include "tests/heic/file/FileTestSupport.hpp"

#include "isobmff/PropertyBoxes.hpp"
#include "tests/fixtures/ImageRotation.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"

#include <optional>
#include <vector>

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::ErrorText;
    using HEICTest::HEICWriter;
    using HEICTest::HVCCArray;
    using HEICTest::LengthPrefixed;
    using HEICTest::MakeNALUnit;
    namespace NALType = HEICTest::NALType;

    // Short NAL units of each type the cases need, told apart by their payload bytes, so each
    // unit's place in a built stream can be checked.
    const ByteVector vps = MakeNALUnit(NALType::VPS, {0x0C, 0x01});
    const ByteVector sps = MakeNALUnit(NALType::SPS, {0x01, 0x60});
    const ByteVector pps = MakeNALUnit(NALType::PPS, {0xC1, 0x72});
    const ByteVector sei = MakeNALUnit(NALType::PrefixSEI, {0x05});
    const ByteVector idr = MakeNALUnit(NALType::IDRWithRADL, {0xAF, 0x00, 0x01});
    const ByteVector trail = MakeNALUnit(NALType::TrailR, {0x55});

    // Annex B start codes. As the cases show, the four-byte form precedes the stream's first unit
    // and every parameter-set unit, and the three-byte form precedes every other unit.
    const ByteVector startCode4 = {0, 0, 0, 1};
    const ByteVector startCode3 = {0, 0, 1};

    // Joins the parts end to end, used to spell out expected streams as start code, unit, start
    // code, unit.
    ByteVector Concatenate(const std::vector<ByteVector>& parts)
    {
        ByteVector bytes;
        for (const ByteVector& part : parts)
        {
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return bytes;
    }

    class FileHEVCDataTest : public HEICTest::FileTest
    {
    protected:
        // Writes the writer's file through the fixture and opens it, so each test builds only the
        // boxes it needs.
        std::unique_ptr<HEIC::File> Open(const HEICWriter& writer)
        {
            return std::make_unique<HEIC::File>(WriteFixture(writer));
        }
    };

    // Each case pairs hvcC arrays with an item payload. GetCodedData must give one 64x32 stream,
    // give none (skipped), or throw the given text.
    TEST_F(FileHEVCDataTest, BuildsOneStreamFromAConfigurationAndAPayload)
    {
        struct Case
        {
            const char* description;
            std::vector<HVCCArray> arrays;
            ByteVector payload;
            std::optional<ByteVector> expected; // nothing when the tile is skipped
            const char* error = "";
        };
        // In the "no arrays" case, idr opens the stream with four bytes, trail gets three, pps
        // gets four as a parameter set, and the last trail three. The "configuration start codes"
        // case shows that the array's type decides this: vps in a PrefixSEI array gets three
        // bytes, trail in an SPS array gets four. A length of 100 over a lone header byte yields
        // that byte, while 50 more bytes make it a read error.
        const Case cases[] = {
            {"parameter sets and two slices",
             {{NALType::VPS, {vps}}, {NALType::SPS, {sps}}, {NALType::PPS, {pps}}},
             LengthPrefixed({idr, trail}),
             Concatenate({startCode4, vps, startCode4, sps, startCode4, pps, startCode3, idr, startCode3, trail})},
            {"no arrays: only the first unit and parameter sets get four bytes",
             {},
             LengthPrefixed({idr, trail, pps, trail}),
             Concatenate({startCode4, idr, startCode3, trail, startCode4, pps, startCode3, trail})},
            {"empty configuration units are skipped",
             {{NALType::VPS, {{}, vps}}, {NALType::PrefixSEI, {sei, {}}}},
             LengthPrefixed({idr}),
             Concatenate({startCode4, vps, startCode3, sei, startCode3, idr})},
            {"an array of empty units leaves the stream empty for the next unit",
             {{NALType::VPS, {{}}}, {NALType::PrefixSEI, {sei}}},
             LengthPrefixed({idr}),
             Concatenate({startCode4, sei, startCode3, idr})},
            {"configuration start codes follow the array's type",
             {{NALType::PrefixSEI, {sei}}, {NALType::PrefixSEI, {vps}}, {NALType::SPS, {trail}}},
             LengthPrefixed({idr}),
             Concatenate({startCode4, sei, startCode3, vps, startCode4, trail, startCode3, idr})},
            {"payload of four bytes is skipped", {{NALType::VPS, {vps}}}, {0, 0, 0, 1}, std::nullopt},
            {"empty payload is skipped", {{NALType::VPS, {vps}}}, {}, std::nullopt},
            {"five bytes with length 1", {}, {0, 0, 0, 1, 0x26}, Concatenate({startCode4, {0x26}})},
            {"length 100 with only the header byte", {}, {0, 0, 0, 100, 0x26}, Concatenate({startCode4, {0x26}})},
            {"length 100 with the header byte and 50 more",
             {},
             Concatenate({{0, 0, 0, 100, 0x26}, ByteVector(50, 0xAA)}),
             std::nullopt,
             "Invalid read - Not enough data available"},
            {"length 2^32 - 1 with a few bytes",
             {},
             {0xFF, 0xFF, 0xFF, 0xFF, 0x26, 0x01, 0x02},
             std::nullopt,
             "Invalid read - Not enough data available"},
            {"length 0", {}, {0, 0, 0, 0, 0x26, 0x01}, std::nullopt, "Invalid NAL unit"},
            {"length field with nothing after it",
             {},
             Concatenate({LengthPrefixed({idr}), {0, 0, 0, 5}}),
             std::nullopt,
             "Invalid NAL unit"},
            {"stray bytes after the last unit",
             {},
             Concatenate({LengthPrefixed({idr}), {0, 0}}),
             std::nullopt,
             "Invalid read - Not enough data available"},
        };

        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            HEICWriter writer;
            const auto image = writer.AddItem("hvc1", c.payload, {HEICTest::HVCCBox(c.arrays), HEICTest::ISPEBox(64, 32)});
            writer.SetPrimary(image);
            const auto file = Open(writer);

            // Starts with two streams, so the checks below also show that GetCodedData replaces
            // the vector's content: a skipped payload must leave it empty, a built one must leave
            // exactly one.
            std::vector<HEIC::CodedStream> streams(2);
            const std::string error = ErrorText([&] { file->GetCodedData(image, streams); });
            EXPECT_EQ(error, c.error);
            // An empty error text marks success; a failing case checks only the text, not what
            // streams hold after the throw.
            if (*c.error != '\0')
            {
                continue;
            }
            // nullopt marks a payload that is passed over (empty, or only a four-byte length)
            // without an error.
            if (!c.expected)
            {
                EXPECT_TRUE(streams.empty());
                continue;
            }
            ASSERT_EQ(streams.size(), 1u);
            // The stream's size is the one the ispe box gave the item, 64x32.
            EXPECT_EQ(streams[0].size, (HEIC::ImageSize{64, 32}));
            EXPECT_EQ(streams[0].bytes, *c.expected);
        }
    }

    // Eight grid references, with an Exif item third and the first tile repeated last. The Exif
    // item yields nothing, while the repeated tile yields a second stream of its own, so the sizes
    // and bytes follow 1,2,3,4,5,6,1.
    TEST_F(FileHEVCDataTest, GridYieldsItsCodedTilesInReferenceOrder)
    {
        HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (uint8_t n = 1; n <= 6; ++n)
        {
            // Tile n is 16n by 8n and its single TrailR unit carries the byte n, so both size and
            // bytes identify the tile.
            tiles.push_back(writer.AddItem("hvc1", LengthPrefixed({MakeNALUnit(NALType::TrailR, {n})}),
                                           {HEICTest::HVCCBox({}), HEICTest::ISPEBox(16u * n, 8u * n)}));
        }
        // It has an hvcC and an ispe like the tiles, so only its item type can keep it out of the
        // streams.
        const auto exif = writer.AddItem("Exif", LengthPrefixed({MakeNALUnit(NALType::TrailR, {99})}),
                                         {HEICTest::HVCCBox({}), HEICTest::ISPEBox(1, 1)});
        const std::vector<HEIC::ItemID> references = {tiles[0], tiles[1], exif,     tiles[2],
                                                      tiles[3], tiles[4], tiles[5], tiles[0]};
        const auto grid = writer.AddGrid(2, 4, 128, 64, references);
        writer.SetPrimary(grid);
        const auto file = Open(writer);

        std::vector<HEIC::CodedStream> streams;
        file->GetCodedData(grid, streams);
        // With no arrays, each tile's stream is just a four-byte start code and its one unit, as
        // checked below.
        const std::vector<uint8_t> order = {1, 2, 3, 4, 5, 6, 1};
        ASSERT_EQ(streams.size(), order.size());
        for (size_t i = 0; i < order.size(); ++i)
        {
            SCOPED_TRACE(i);
            const uint8_t n = order[i];
            EXPECT_EQ(streams[i].size, (HEIC::ImageSize{16u * n, 8u * n}));
            EXPECT_EQ(streams[i].bytes, Concatenate({startCode4, MakeNALUnit(NALType::TrailR, {n})}));
        }
    }

    // Of six tiles, those without ispe, without hvcC, with a bare four-byte payload, or stored
    // with ItemOffset storage are passed over without an error. Only first (1x2) and second (9x10)
    // remain, in reference order.
    TEST_F(FileHEVCDataTest, SkipsTilesThatCannotBeDecoded)
    {
        HEICWriter writer;
        const ByteVector payload = LengthPrefixed({idr});
        const auto withoutSize = writer.AddItem("hvc1", payload, {HEICTest::HVCCBox({})});
        const auto first = writer.AddItem("hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(1, 2)});
        const auto withoutConfiguration = writer.AddItem("hvc1", payload, {HEICTest::ISPEBox(3, 4)});
        const auto fourBytes = writer.AddItem("hvc1", {0, 0, 0, 1}, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(5, 6)});
        // Same payload and properties as the kept tiles; only its storage, HEICWriter's
        // ItemOffset, differs, and that alone gets it skipped.
        const auto inOtherItem = writer.AddItem("hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(7, 8)},
                                                {HEICWriter::Storage::ItemOffset});
        const auto second = writer.AddItem("hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(9, 10)});
        const auto grid =
            writer.AddGrid(2, 3, 6, 6, {withoutSize, first, withoutConfiguration, fourBytes, inOtherItem, second});
        writer.SetPrimary(grid);
        const auto file = Open(writer);

        std::vector<HEIC::CodedStream> streams;
        file->GetCodedData(grid, streams);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].size, (HEIC::ImageSize{1, 2}));
        EXPECT_EQ(streams[1].size, (HEIC::ImageSize{9, 10}));
    }

    TEST_F(FileHEVCDataTest, TheFirstReferenceOfAGridNamesItsTiles)
    {
        HEICWriter writer;
        const auto tile = [&writer](uint32_t width)
        { return writer.AddItem("hvc1", LengthPrefixed({idr}), {HEICTest::HVCCBox({}), HEICTest::ISPEBox(width, 1)}); };
        const auto a = tile(1);
        const auto b = tile(2);
        const auto c = tile(3);
        const auto grid = writer.AddItem("grid", HEICTest::GridRecord(1, 1, 1, 1));
        // A reference type without a box class is passed over; the first typed reference
        // from the grid is taken, whatever its type.
        writer.AddReference("auxl", grid, {a});
        writer.AddReference("thmb", c, {grid});
        writer.AddReference("cdsc", grid, {b});
        writer.AddReference("dimg", grid, {a, c});
        writer.SetPrimary(grid);
        const auto file = Open(writer);

        std::vector<HEIC::CodedStream> streams;
        file->GetCodedData(grid, streams);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].size.width, 2u);
    }

    // An overlay, an Exif item with hvcC and ispe, a grid whose one reference is the overlay, and
    // ID 77 all yield no streams.
    TEST_F(FileHEVCDataTest, OtherItemsYieldNoStreams)
    {
        HEICWriter writer;
        const auto tile = writer.AddItem("hvc1", LengthPrefixed({idr}), {HEICTest::HVCCBox({}), HEICTest::ISPEBox(4, 4)});
        const auto overlay = writer.AddItem("iovl", {0, 0, 0, 0}, {HEICTest::ISPEBox(4, 4)});
        writer.AddReference("dimg", overlay, {tile});
        const auto exif = writer.AddItem("Exif", LengthPrefixed({idr}), {HEICTest::HVCCBox({}), HEICTest::ISPEBox(4, 4)});
        const auto emptyGrid = writer.AddGrid(1, 1, 4, 4, {overlay});
        writer.SetPrimary(overlay);
        const auto file = Open(writer);

        for (const HEIC::ItemID item : {overlay, exif, emptyGrid, HEIC::ItemID{77}})
        {
            SCOPED_TRACE(item);
            // Each starts with one stream, so an empty result shows the vector was cleared, not
            // merely left untouched.
            std::vector<HEIC::CodedStream> streams(1);
            file->GetCodedData(item, streams);
            EXPECT_TRUE(streams.empty());
        }
    }

    // A real encoder's 64x48 picture, at 8 and at 10 bits, stored with an irot, must come back as
    // the encoder's own NAL units at the ispe size.
    TEST_F(FileHEVCDataTest, RealEncodedPictureComesBackAsTheEncodersNALUnits)
    {
        for (const int bitDepth : {8, 10})
        {
            SCOPED_TRACE(bitDepth);
            HEICTest::HEVCSettings settings;
            settings.bitDepth = bitDepth;
            const ByteVector annexB = HEICTest::EncodeHEVC(
                64, 48, [](uint32_t x, uint32_t y) { return HEICTest::RGBColour{uint8_t(x * 4), uint8_t(y * 5), 90}; },
                settings);

            HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 48, annexB, {HEICTest::IROTBox(1)});
            writer.SetPrimary(image);
            const auto file = Open(writer);

            std::vector<HEIC::CodedStream> streams;
            file->GetCodedData(image, streams);
            ASSERT_EQ(streams.size(), 1u);
            EXPECT_EQ(streams[0].size, (HEIC::ImageSize{64, 48}));
            // Compared unit by unit rather than byte by byte, so the length of each start code
            // does not matter: the encoder's may differ from the ones GetCodedData writes.
            EXPECT_EQ(HEICTest::SplitAnnexBIntoNALUnits(streams[0].bytes),
                      HEICTest::SplitAnnexBIntoNALUnits(annexB));

            // The configuration describes the stream it came from.
            const auto properties = file->GetItemProperties(image);
            // Three properties, with the hvcC first; the irot passed to AddHEVCImage is read back
            // below through RotationOf.
            ASSERT_EQ(properties.size(), 3u);
            const auto configuration = std::dynamic_pointer_cast<ISOBMFF::HVCC>(properties[0]);
            ASSERT_NE(configuration, nullptr);
            // In HEVC, chroma format 1 is 4:2:0; both bit depths are stored minus 8, so 10-bit
            // gives 2.
            EXPECT_EQ(configuration->GetChromaFormat(), 1);
            EXPECT_EQ(configuration->GetBitDepthLumaMinus8(), bitDepth - 8);
            EXPECT_EQ(configuration->GetBitDepthChromaMinus8(), bitDepth - 8);
            // A length size minus one of 3 means four-byte unit lengths, the form LengthPrefixed
            // builds in the other tests.
            EXPECT_EQ(configuration->GetLengthSizeMinusOne(), 3);
            ASSERT_EQ(configuration->GetArrays().size(), 3u);
            EXPECT_EQ(HEICTest::RotationOf(*file, image)->GetAngle(), 1);
        }
    }
}
