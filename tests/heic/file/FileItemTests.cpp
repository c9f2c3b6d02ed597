// Item queries of HEIC::File: IDs, types, thumbnails, properties and payloads.

#include "tests/heic/file/FileTestSupport.hpp"

#include "isobmff/PropertyBoxes.hpp"
#include "tests/fixtures/ImageRotation.hpp"

#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace HEICTest
{
    // Names the parameter of a payload test in its test name.
    void PrintTo(const ItemLocation& location, std::ostream* os)
    {
        *os << (location.storage == Storage::Idat ? "idat" : "mdat") << ", " << location.extentCount << " extents"
            << (location.useBaseOffset ? ", base offset" : "") << (location.scatter ? ", scattered" : "");
    }
}

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::ErrorText;
    using HEICTest::HEICWriter;
    using Storage = HEICTest::HEICWriter::Storage;

    // Returns length bytes counting up from first and wrapping after 255, so Sequence(4, 7) is {7,
    // 8, 9, 10}. Within any run of 256 bytes a value tells its position, so a byte read from the
    // wrong place shows up in a comparison.
    ByteVector Sequence(size_t length, uint8_t first = 0)
    {
        ByteVector bytes(length);
        std::iota(bytes.begin(), bytes.end(), first);
        return bytes;
    }

    // Takes the name of each box in order, so that a property list can be compared with one vector
    // literal.
    std::vector<std::string> Names(const std::vector<std::shared_ptr<ISOBMFF::Box>>& boxes)
    {
        std::vector<std::string> names;
        for (const auto& box : boxes)
        {
            names.push_back(box->GetName());
        }
        return names;
    }

    // Open writes the writer's bytes through WriteFixture under a fresh name and opens them. Each
    // call in a test therefore gets its own file, and File objects opened earlier keep theirs.
    class FileItemTest : public HEICTest::FileTest
    {
    protected:
        std::unique_ptr<HEIC::File> Open(const HEICWriter& writer)
        {
            return std::make_unique<HEIC::File>(WriteFixture(writer));
        }
    };

    // Item 5 is added twice with different types. The ID list keeps both entries in the order they
    // were added, while the type lookup answers with the first of them.
    TEST_F(FileItemTest, ListsItemIDsAndTypesInFileOrder)
    {
        HEICWriter writer;
        writer.AddItemWithID(5, "hvc1", {});
        writer.AddItemWithID(3, "Exif", {});
        writer.AddItemWithID(5, "grid", {});
        writer.AddItemWithID(9, "mime", {});
        writer.SetPrimary(5);
        const auto file = Open(writer);

        EXPECT_EQ(file->GetItemIDs(), (std::vector<HEIC::ItemID>{5, 3, 5, 9}));
        EXPECT_EQ(file->GetItemType(5), "hvc1"); // the first entry of a repeated ID
        EXPECT_EQ(file->GetItemType(3), "Exif");
        EXPECT_EQ(file->GetItemType(9), "mime");
        // ID 4 was never added, so its type comes back as an empty string rather than an error.
        EXPECT_EQ(file->GetItemType(4), "");
        EXPECT_EQ(file->GetPrimaryItemID(), 5u);
    }

    // The thumbnail is the source of a "thmb" reference whose targets include the primary item 1.
    // Other kinds of reference, and thmb references to other items, are passed over, and 0 means
    // that none matched.
    TEST_F(FileItemTest, FindsTheThumbnailOfThePrimaryItem)
    {
        struct Reference
        {
            std::string type;
            HEIC::ItemID from;
            std::vector<HEIC::ItemID> to;
        };
        struct Case
        {
            const char* description;
            std::vector<Reference> references;
            HEIC::ItemID expected;
        };
        // In "second thmb matches" item 3 wins because its targets {4, 1} contain 1. In "first
        // matching thmb wins" the dimg entry is skipped and the thmb from 4 comes before the one
        // from 2 in the file, so 4 is expected.
        const Case cases[] = {
            {"thmb to the primary", {{"thmb", 2, {1}}}, 2},
            {"thmb to another item", {{"thmb", 2, {3}}}, 0},
            {"cdsc to the primary does not count", {{"cdsc", 3, {1}}}, 0},
            {"unknown reference type does not count", {{"auxl", 3, {1}}}, 0},
            {"second thmb matches", {{"thmb", 2, {3}}, {"thmb", 3, {4, 1}}}, 3},
            {"first matching thmb wins", {{"dimg", 1, {2}}, {"thmb", 4, {1}}, {"thmb", 2, {1}}}, 4},
            {"no references", {}, 0},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            HEICWriter writer;
            // The cases name items 1 to 4, so these four adds must give exactly those IDs; the
            // counter only sets how many items are added.
            for (HEIC::ItemID id = 1; id <= 4; ++id)
            {
                writer.AddItem("hvc1", {});
            }
            writer.SetPrimary(1);
            for (const Reference& reference : c.references)
            {
                writer.AddReference(reference.type, reference.from, reference.to);
            }
            EXPECT_EQ(Open(writer)->GetThumbnailItemID(), c.expected);
        }
    }

    // One query serves every question about references: by kind, by the item they are from, by an
    // item among their targets, and any mix of these, always in file order.
    TEST_F(FileItemTest, ReferencesPassTheirFilterInFileOrder)
    {
        // Six items, so every ID the references below name exists.
        HEICWriter writer;
        for (HEIC::ItemID id = 1; id <= 6; ++id)
        {
            writer.AddItem("hvc1", {});
        }
        writer.SetPrimary(1);
        // References go in as dimg1, thmb, auxl, dimg2, cdsc, and every expected list below keeps
        // that order.
        writer.AddReference("dimg", 1, {2, 3});
        writer.AddReference("thmb", 4, {1});
        writer.AddReference("auxl", 5, {1, 4});
        writer.AddReference("dimg", 1, {6});
        writer.AddReference("cdsc", 6, {4});
        const auto file = Open(writer);

        using Reference = HEIC::ItemReference;
        const Reference dimg1{"dimg", 1, {2, 3}};
        const Reference thmb{"thmb", 4, {1}};
        const Reference auxl{"auxl", 5, {1, 4}};
        const Reference dimg2{"dimg", 1, {6}};
        const Reference cdsc{"cdsc", 6, {4}};
        // An empty type and an empty optional leave that field unfiltered. For "to an item", ID 4
        // matches auxl and cdsc because 4 is among their targets, but not thmb, where 4 is the
        // source and not a target.
        const struct
        {
            const char* description;
            const char* type;
            std::optional<HEIC::ItemID> from;
            std::optional<HEIC::ItemID> to;
            std::vector<Reference> expected;
        } cases[] = {
            {"every reference", "", {}, {}, {dimg1, thmb, auxl, dimg2, cdsc}},
            {"of one kind", "dimg", {}, {}, {dimg1, dimg2}},
            {"from an item", "", 4, {}, {thmb}},
            {"to an item", "", {}, 4, {auxl, cdsc}},
            {"of one kind to an item", "auxl", {}, 1, {auxl}},
            {"of one kind from an item", "dimg", 1, {}, {dimg1, dimg2}},
            {"all three", "cdsc", 6, 4, {cdsc}},
            {"none of the kind from the item", "thmb", 1, {}, {}},
            {"a kind that is not there", "prem", {}, {}, {}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.description);
            const std::vector<Reference> found = file->GetItemReferences({c.type, c.from, c.to});
            // ASSERT ends the case before the loop indexes both vectors when their counts differ.
            ASSERT_EQ(found.size(), c.expected.size());
            for (std::size_t index = 0; index < found.size(); ++index)
            {
                EXPECT_EQ(found[index].type, c.expected[index].type);
                EXPECT_EQ(found[index].from, c.expected[index].from);
                EXPECT_EQ(found[index].to, c.expected[index].to);
            }
        }
        // The targets of the two dimg references from item 1, joined in file order: {2, 3} and
        // then {6}. The designated initialisers leave the target filter unset.
        EXPECT_EQ(HEIC::TargetsOf(file->GetItemReferences({.type = "dimg", .from = 1})),
                  (std::vector<HEIC::ItemID>{2, 3, 6}));
    }

    // 70000 and 70001 do not fit in 16 bits. The test checks that the primary, the thumbnail
    // reference, the item list, the size property and the payload all come back under the full
    // IDs.
    TEST_F(FileItemTest, ReadsItemIDsWiderThan16Bits)
    {
        HEICWriter writer;
        const ByteVector payload = HEICTest::LengthPrefixed({HEICTest::MakeNALUnit(19, {7})});
        writer.AddItemWithID(70000, "hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(640, 480)});
        writer.AddItemWithID(70001, "hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(64, 48)});
        writer.AddReference("thmb", 70001, {70000});
        writer.SetPrimary(70000);
        const auto file = Open(writer);

        EXPECT_EQ(file->GetPrimaryItemID(), 70000u);
        EXPECT_EQ(file->GetThumbnailItemID(), 70001u);
        EXPECT_EQ(file->GetItemIDs(), (std::vector<HEIC::ItemID>{70000, 70001}));
        EXPECT_EQ(file->GetImageSize(70000), (HEIC::ImageSize{640, 480}));
        std::vector<uint8_t> data;
        file->GetItemData(70000, data);
        EXPECT_EQ(data, payload);
    }

    // Property indices count from 1 into the property container, which holds the three boxes added
    // here; size and rotation are the indices AddProperty returned. Indices that designate nothing
    // are dropped without error. A repeated index yields the very same box object, which
    // properties[0] == properties[2] checks by pointer.
    TEST_F(FileItemTest, ResolvesPropertyIndicesAgainstTheContainer)
    {
        HEICWriter writer;
        const auto item = writer.AddItem("hvc1", {});
        const auto other = writer.AddItem("hvc1", {});
        const uint16_t size = writer.AddProperty(HEICTest::ISPEBox(10, 20));
        const uint16_t rotation = writer.AddProperty(HEICTest::IROTBox(1));
        writer.AddProperty(HEICTest::PIXIBox({8, 8, 8}));
        // 0 designates nothing; 4 is one past the last property; 200 far past it (and makes
        // the association box use 15-bit indices).
        writer.Associate(item, {0, size, 4, rotation, 200, size}, true);
        writer.SetPrimary(item);
        const auto file = Open(writer);

        // The result follows association order: 0 is dropped, size gives ispe, 4 is dropped,
        // rotation gives irot, 200 is dropped, and size gives ispe again.
        const auto properties = file->GetItemProperties(item);
        EXPECT_EQ(Names(properties), (std::vector<std::string>{"ispe", "irot", "ispe"}));
        ASSERT_EQ(properties.size(), 3u);
        EXPECT_EQ(properties[0], properties[2]);
        // An item with no associations and an ID that does not exist both give an empty list.
        EXPECT_TRUE(file->GetItemProperties(other).empty());
        EXPECT_TRUE(file->GetItemProperties(99).empty());
    }

    // When a kind of property is associated twice, the first one counts: rotation 3 rather than 1,
    // and size 0xFFFFFFFF by 7 rather than 1 by 1, which also shows that the full 32-bit width
    // survives. The item with only pixi has no rotation, a 0 by 0 size and no colour.
    TEST_F(FileItemTest, ReadsTypedProperties)
    {
        HEICWriter writer;
        const auto item = writer.AddItem("hvc1", {},
                                         {HEICTest::PIXIBox({8}), HEICTest::IROTBox(3), HEICTest::IROTBox(1),
                                          HEICTest::ISPEBox(0xFFFFFFFF, 7), HEICTest::ISPEBox(1, 1),
                                          HEICTest::COLRNclxBox(1, 13, 6, true)});
        const auto bare = writer.AddItem("hvc1", {}, {HEICTest::PIXIBox({8})});
        writer.SetPrimary(item);
        const auto file = Open(writer);

        ASSERT_NE(HEICTest::RotationOf(*file, item), nullptr);
        EXPECT_EQ(HEICTest::RotationOf(*file, item)->GetAngle(), 3);
        EXPECT_EQ(file->GetImageSize(item), (HEIC::ImageSize{0xFFFFFFFFull, 7}));
        ASSERT_NE(file->GetColourInformation(item), nullptr);
        EXPECT_EQ(file->GetColourInformation(item)->GetColourType(), "nclx");
        EXPECT_EQ(file->GetColourInformation(item)->GetTransferCharacteristics(), 13);

        EXPECT_EQ(HEICTest::RotationOf(*file, bare), nullptr);
        EXPECT_EQ(file->GetImageSize(bare), (HEIC::ImageSize{0, 0}));
        EXPECT_EQ(file->GetColourInformation(bare), nullptr);
    }

    // A grid with no colour property of its own takes one from its tiles in reference order,
    // skipping items that are not coded images. The Exif item comes first and carries colour but
    // is passed over, the plain tile has none, so the profile tile decides. A grid's own colour
    // beats its tiles', and a grid whose tiles have none has none.
    TEST_F(FileItemTest, GridTakesItsColourFromTheFirstCodedTileThatHasOne)
    {
        // A three-byte profile, compared byte for byte with what the grid reports.
        const ByteVector profile = {0x00, 0x0A, 0xFF};
        HEICWriter writer;
        const auto plainTile = writer.AddItem("hvc1", {}, {HEICTest::ISPEBox(8, 8)});
        const auto exifWithColour = writer.AddItem("Exif", {}, {HEICTest::COLRNclxBox(9, 16, 9, false)});
        const auto profileTile = writer.AddItem("hvc1", {}, {HEICTest::COLRProfileBox(profile)});
        const auto nclxTile = writer.AddItem("hvc1", {}, {HEICTest::COLRNclxBox(1, 1, 1, false)});
        const auto grid = writer.AddGrid(2, 2, 16, 16, {exifWithColour, plainTile, profileTile, nclxTile});
        const auto gridWithColour = writer.AddGrid(1, 1, 8, 8, {nclxTile}, {HEICTest::COLRProfileBox({1}, "rICC")});
        const auto gridWithoutColour = writer.AddGrid(1, 1, 8, 8, {plainTile});
        writer.SetPrimary(grid);
        const auto file = Open(writer);

        const auto colour = file->GetColourInformation(grid);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->GetColourType(), "prof");
        EXPECT_EQ(colour->GetICCProfile(), profile);

        ASSERT_NE(file->GetColourInformation(gridWithColour), nullptr);
        EXPECT_EQ(file->GetColourInformation(gridWithColour)->GetColourType(), "rICC");
        EXPECT_EQ(file->GetColourInformation(gridWithoutColour), nullptr);
        // Only grids look at other items.
        EXPECT_EQ(file->GetColourInformation(plainTile), nullptr);
    }

    // ---- Payloads ----

    class FileItemDataTest : public FileItemTest, public testing::WithParamInterface<HEICWriter::Location>
    {
    };

    // Builds the test name from the parameter, joined with underscores because test names allow
    // only letters, digits and underscores. For example, {Idat, 3, true, true} gives
    // Idat_3Extents_BaseOffset_Scattered.
    std::string LocationName(const testing::TestParamInfo<HEICWriter::Location>& info)
    {
        const HEICWriter::Location& location = info.param;
        return std::string(location.storage == Storage::Idat ? "Idat" : "Mdat") + "_" +
               std::to_string(location.extentCount) + "Extents" + (location.useBaseOffset ? "_BaseOffset" : "") +
               (location.scatter ? "_Scattered" : "");
    }

    // Filler in mdat and idat before the item, and more mdat after it, keep the payload away from
    // the edges of its source. An offset or length that is off by one then reads neighbouring
    // bytes, and the comparison fails.
    TEST_P(FileItemDataTest, ReassemblesThePayloadFromItsExtents)
    {
        const ByteVector payload = Sequence(1000, 7);
        HEICWriter writer;
        writer.AppendMdat(Sequence(33));
        writer.AppendIdat(Sequence(17));
        const auto item = writer.AddItem("hvc1", payload, {}, GetParam());
        writer.AppendMdat(Sequence(5));
        writer.SetPrimary(item);
        const auto file = Open(writer);

        // The one stale byte shows that GetItemData replaces the vector's contents rather than
        // appending to them.
        std::vector<uint8_t> data = {0xFF};
        file->GetItemData(item, data);
        EXPECT_EQ(data, payload);

        // Reading does not disturb later reads.
        file->GetItemData(item, data);
        EXPECT_EQ(data, payload);
    }

    // Covers both sources with one and with several extents, with and without a base offset, and
    // with and without scattering, so that reassembly order and offset arithmetic are exercised in
    // each.
    INSTANTIATE_TEST_SUITE_P(
        Locations, FileItemDataTest,
        testing::Values(HEICWriter::Location{Storage::Mdat, 1, false, false},
                        HEICWriter::Location{Storage::Mdat, 3, false, true},
                        HEICWriter::Location{Storage::Mdat, 4, true, false},
                        HEICWriter::Location{Storage::Mdat, 5, true, true},
                        HEICWriter::Location{Storage::Idat, 1, false, false},
                        HEICWriter::Location{Storage::Idat, 3, true, true},
                        HEICWriter::Location{Storage::Idat, 2, false, true}),
        LocationName);

    // The location is built by hand: item 1, read from idat, base 16, with extents (4, 8) and (0,
    // 2). Since byte n of idat holds n, the first extent yields 20 to 27 and the second yields 16
    // and 17, in extent order rather than offset order.
    TEST_F(FileItemTest, ReadsIdatExtentsFromBaseOffsetPlusExtentOffset)
    {
        HEICWriter writer;
        writer.AppendIdat(Sequence(64));
        // Storage::None keeps the writer from adding a location of its own, so the hand-built one
        // is the only one.
        writer.AddItem("grid", {}, {}, {Storage::None});
        writer.AddLocation({1, 1, 16, {{4, 8}, {0, 2}}});
        writer.SetPrimary(1);
        const auto file = Open(writer);

        std::vector<uint8_t> data;
        file->GetItemData(1, data);
        EXPECT_EQ(data, (ByteVector{20, 21, 22, 23, 24, 25, 26, 27, 16, 17}));
    }

    // The item ends up with three locations: the writer's own for {1, 2, 3}, one at 2^40 and one
    // at the second mdat run. Only the last is read, so neither the first payload nor the
    // unreadable offset shows.
    TEST_F(FileItemTest, UsesTheLastLocationOfAnItem)
    {
        HEICWriter writer;
        const auto item = writer.AddItem("Exif", {1, 2, 3});
        // AppendMdat returns where its bytes start, and that value is used below as a location's
        // base.
        const uint64_t second = writer.AppendMdat({4, 5, 6, 7});
        const uint64_t third = writer.AppendMdat({8, 9});
        // A location that cannot be read, superseded by a later one.
        writer.AddLocation({item, 0, 1ull << 40, {{0, 4}}});
        writer.AddLocation({item, 0, second, {{0, 4}}});
        const auto other = writer.AddItem("Exif", {}, {}, {Storage::None});
        writer.AddLocation({other, 0, third, {{0, 2}}});
        // A second location for the other item, with no extents, is the one that counts.
        writer.AddLocation({other, 1, 0, {}});
        writer.SetPrimary(writer.AddItem("hvc1", {}, {}, {Storage::None}));
        const auto file = Open(writer);

        std::vector<uint8_t> data;
        file->GetItemData(item, data);
        EXPECT_EQ(data, (ByteVector{4, 5, 6, 7}));
        // The last location of the other item uses "idat", which this file lacks.
        EXPECT_EQ(ErrorText([&] { file->GetItemData(other, data); }), "META.IDAT box is missing");
    }

    // Items with no location, items stored in another item, items with a zero-length payload, and
    // IDs that do not exist all give an empty payload rather than an error. Each vector starts as
    // {1}, so the clearing is visible.
    TEST_F(FileItemTest, ItemsWithoutServedDataHaveEmptyPayloads)
    {
        HEICWriter writer;
        const auto unlocated = writer.AddItem("hvc1", {1, 2, 3}, {}, {Storage::None});
        const auto inOtherItem = writer.AddItem("hvc1", {1, 2, 3}, {}, {Storage::ItemOffset});
        const auto emptyExtent = writer.AddItem("hvc1", {});
        writer.SetPrimary(unlocated);
        const auto file = Open(writer);

        for (const HEIC::ItemID item : {unlocated, inOtherItem, emptyExtent, HEIC::ItemID{42}})
        {
            SCOPED_TRACE(item);
            std::vector<uint8_t> data = {1};
            file->GetItemData(item, data);
            EXPECT_TRUE(data.empty());
        }
    }

    // Both writers place item 1 in idat while the file has no idat box. The first has no extents
    // at all and still fails, so the missing box is reported even when nothing would be read.
    TEST_F(FileItemTest, IdatItemWithoutIdatBoxFails)
    {
        HEICWriter withoutExtents;
        withoutExtents.AddItem("grid", {}, {}, {Storage::None});
        withoutExtents.AddLocation({1, 1, 0, {}});
        withoutExtents.SetPrimary(1);

        HEICWriter idatOmitted;
        idatOmitted.AddItem("grid", {1, 2, 3}, {}, {Storage::Idat});
        idatOmitted.SetPrimary(1).Omit(HEICWriter::Part::IDAT);

        for (const HEICWriter* writer : {&withoutExtents, &idatOmitted})
        {
            const auto file = Open(*writer);
            std::vector<uint8_t> data;
            EXPECT_EQ(ErrorText([&] { file->GetItemData(1, data); }), "META.IDAT box is missing");
        }
    }

    TEST_F(FileItemTest, RejectsExtentsOutsideTheirSource)
    {
        constexpr uint64_t maxUInt64 = std::numeric_limits<uint64_t>::max();
        struct Case
        {
            const char* description;
            HEICWriter::RawLocation location;
            const char* expected;
        };
        // Three texts appear: a seek beyond the file, a read with too few bytes, and a position
        // refused as a cast. 2^62 + 2^62 fails like 2^63 itself, and maxUInt64 - 7 + 16, which
        // would wrap to 8, is refused rather than read from byte 8. In the idat cases, 90 + 14
        // ends one byte past the end, and offset 104 fails even with length 0. The overlapping
        // cases keep each extent inside its source but ask for more bytes in total: 64 times 4096,
        // and 200 from idat.
        const Case cases[] = {
            {"file offset past the end", {1, 0, 1ull << 40, {{0, 1}}, false}, "Invalid seek offset"},
            {"file extent past the end", {1, 0, 0, {{0, 1ull << 40}}}, "Invalid read - Not enough data available"},
            {"file extent one byte too long", {1, 0, 0, {{0, 4097}}}, "Invalid read - Not enough data available"},
            {"file length of 2^64 - 1", {1, 0, 0, {{0, maxUInt64}}}, "Invalid read - Not enough data available"},
            {"file position of 2^63", {1, 0, 1ull << 63, {{0, 1}}, false}, "Bad numeric cast"},
            {"file position summing to 2^63", {1, 0, 1ull << 62, {{1ull << 62, 1}}, false}, "Bad numeric cast"},
            {"file position wrapping past 2^64", {1, 0, maxUInt64 - 7, {{16, 4}}, false}, "Bad numeric cast"},
            {"overlapping extents larger than the file",
             {1, 0, 0, std::vector<HEICWriter::Extent>(64, {0, 4096})},
             "Invalid read - Not enough data available"},
            {"idat offset past the end", {1, 1, 0, {{104, 0}}}, "Invalid read - Not enough data available"},
            {"idat extent past the end", {1, 1, 90, {{0, 14}}}, "Invalid read - Not enough data available"},
            {"idat length of 2^64 - 1", {1, 1, 1, {{0, maxUInt64}}}, "Invalid read - Not enough data available"},
            {"idat offset wrapping past 2^64", {1, 1, maxUInt64, {{2, 4}}}, "Bad numeric cast"},
            {"overlapping idat extents", {1, 1, 0, {{0, 100}, {0, 100}}}, "Invalid read - Not enough data available"},
        };
        // "mdat" is the last box and holds 4096 bytes; "idat" holds 103.
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            HEICWriter writer;
            writer.AppendMdat(Sequence(4096));
            writer.AppendIdat(Sequence(100));
            // Item 1 gets no location from the writer, so the case's location is its only one.
            writer.AddItemWithID(1, "hvc1", {}, {}, {Storage::None});
            const auto good = writer.AddItem("hvc1", {9, 8, 7}, {}, {Storage::Idat});
            writer.AddLocation(c.location);
            writer.SetPrimary(1);
            const auto file = Open(writer);

            std::vector<uint8_t> data;
            EXPECT_EQ(ErrorText([&] { file->GetItemData(1, data); }), c.expected);

            // The object stays usable.
            file->GetItemData(good, data);
            EXPECT_EQ(data, (ByteVector{9, 8, 7}));
        }
    }

    // Zero-length extents that start exactly at the end are accepted. For item 1, base 99 with (1,
    // 0) points at 100, the end of the 100 idat bytes, and adds nothing; then (0, 1) yields byte
    // 99. For item 2, a base at mdat byte 96 with (0, 4) yields 96 to 99, and (4, 0) sits at the
    // end.
    TEST_F(FileItemTest, ReadsExtentsThatEndExactlyAtTheirSourceEnd)
    {
        HEICWriter writer;
        writer.AppendIdat(Sequence(100));
        // "mdat" is the last box, so its payload ends where the file ends.
        const uint64_t mdatTail = writer.AppendMdat(Sequence(100)) + 96;
        writer.AddItemWithID(1, "hvc1", {}, {}, {Storage::None});
        writer.AddLocation({1, 1, 99, {{1, 0}, {0, 1}}});
        writer.AddItemWithID(2, "hvc1", {}, {}, {Storage::None});
        writer.AddLocation({2, 0, mdatTail, {{0, 4}, {4, 0}}});
        writer.SetPrimary(1);
        const auto file = Open(writer);

        std::vector<uint8_t> data;
        file->GetItemData(1, data);
        EXPECT_EQ(data, ByteVector{99});
        file->GetItemData(2, data);
        EXPECT_EQ(data, (ByteVector{96, 97, 98, 99}));
    }
}
