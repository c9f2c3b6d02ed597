/*
 * Tests for reading the item boxes iinf, infe and iloc. Each test builds a payload with
 * BoxBuilder's Writer, reads it through ReadBox, and compares the parsed fields for each box
 * version. Truncated or over-long data is checked through ErrorOf, which must report
 * NotEnoughData. Descriptions are compared as whole ToString texts, so field order, label padding
 * and nesting of child records are all fixed here.
 */
#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/ItemBoxes.hpp"
#include "isobmff/Parser.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    // Builds an infe of version 2: a 16-bit item ID, protection index 0, a four-character type,
    // and a null-terminated name. No content type is written, which version 2 only reads for
    // "mime" entries.
    Bytes Infe2(uint16_t itemID, std::string_view type, std::string_view name = "")
    {
        return MakeFullBox("infe", 2, 0, Writer().U16(itemID).U16(0).Chars(type).CString(name));
    }
}

TEST(IINF, KeepsOnlyItemInfoEntriesWhateverTheCountSays)
{
    // The count says 3, but the payload holds infe, free, infe. Two entries are read, and the free
    // box is kept neither as an entry nor among the boxes.
    const auto iinf = ReadBox<IINF>(Writer().FullHeader(0, 0).U16(3).Append(Infe2(1, "hvc1")).Append(MakeBox("free")).Append(Infe2(2, "Exif")));
    ASSERT_EQ(iinf->GetEntries().size(), 2u);
    EXPECT_EQ(iinf->GetEntries()[1]->GetItemType(), "Exif");
    EXPECT_EQ(iinf->GetBoxes().size(), 2u);
    EXPECT_EQ(iinf->GetBox("free"), nullptr);
}

TEST(IINF, EntryCountWidthFollowsVersion)
{
    // Version 1 reads a 32-bit count. Even 0xFFFFFFFF yields just the one entry present.
    const auto iinf = ReadBox<IINF>(Writer().FullHeader(1, 0).U32(0xFFFFFFFF).Append(Infe2(5, "grid")));
    ASSERT_EQ(iinf->GetEntries().size(), 1u);
    EXPECT_EQ(iinf->GetEntries()[0]->GetItemID(), 5u);
    // Only two bytes follow the header, too few for the 32-bit count.
    EXPECT_EQ(ErrorOf([] { ReadBox<IINF>(Writer().FullHeader(1, 0).U16(1)); }), NotEnoughData);
}

TEST(IINF, LookupAndAdding)
{
    // Both entries share item ID 7. Lookup returns the first in order, and an absent ID returns
    // null.
    const auto iinf = ReadBox<IINF>(Writer().FullHeader(0, 0).U16(2).Append(Infe2(7, "hvc1", "first")).Append(Infe2(7, "hvc1", "second")));
    EXPECT_EQ(iinf->GetItemInfo(7)->GetItemName(), "first");
    EXPECT_EQ(iinf->GetItemInfo(8), nullptr);

    // Neither a non-infe box, a null box, nor a null entry adds to the entry list.
    iinf->AddBox(std::make_shared<Box>("free"));
    iinf->AddBox(nullptr);
    iinf->AddEntry(nullptr);
    EXPECT_EQ(iinf->GetEntries().size(), 2u);
    // Adding an INFE through AddBox does register it as an entry.
    iinf->AddBox(std::make_shared<INFE>());
    EXPECT_EQ(iinf->GetEntries().size(), 3u);
}

TEST(IINF, DescriptionListsEntriesAsChildBoxes)
{
    const auto iinf = ReadBox<IINF>(Writer().FullHeader(0, 0).U16(1).Append(Infe2(1, "hvc1", "HEVC Image")));
    // Version 2 infe lists content type, encoding and URI type even when they were not read; they
    // show as empty.
    EXPECT_EQ(iinf->ToString(), "[ iinf ]\n"
                                "{\n"
                                "    - Version: 0\n"
                                "    - Flags:   0x00000000\n"
                                "}\n"
                                "{\n"
                                "    [ infe ]\n"
                                "    {\n"
                                "        - Version:               2\n"
                                "        - Flags:                 0x00000000\n"
                                "        - Item ID:               1\n"
                                "        - Item protection index: 0\n"
                                "        - Item type:             hvc1\n"
                                "        - Item name:             HEVC Image\n"
                                "        - Content type:          \n"
                                "        - Content encoding:      \n"
                                "        - Item URI type:         \n"
                                "    }\n"
                                "}");
}

namespace
{
    // One infe payload and every field expected from it. Fields the version or type does not read
    // are expected as empty or zero.
    struct InfeCase
    {
        const char* name;
        Bytes payload;
        uint32_t itemID;
        uint16_t protectionIndex;
        const char* type;
        const char* itemName;
        const char* contentType;
        const char* contentEncoding;
        const char* uriType;
    };
}

TEST(INFE, FieldsByVersionAndType)
{
    // Version 0 has no item type, so it expects "". Version 1 leaves the trailing "extn" bytes
    // unread without failing. A coded type such as hvc1 reads only the name, so "ignored" is not a
    // content type. "mime" reads name, content type and encoding, and "uri " reads name then URI
    // type. Version 3 takes a 32-bit ID (70000 exceeds 65535). Version 4 reads no ID, so its first
    // 16 bits become the protection index 5.
    const InfeCase cases[] = {
        {"Version0", Writer().FullHeader(0, 0).U16(3).U16(1).CString("name").CString("text/plain").CString("gzip"), 3, 1, "",
         "name", "text/plain", "gzip", ""},
        {"Version1ExtensionNotRead", Writer().FullHeader(1, 0).U16(4).U16(0).CString("").CString("").CString("").Chars("extn"),
         4, 0, "", "", "", "", ""},
        {"Version2Coded", Writer().FullHeader(2, 0).U16(1).U16(0).Chars("hvc1").CString("").CString("ignored"), 1, 0, "hvc1",
         "", "", "", ""},
        {"Version2Mime", Writer().FullHeader(2, 0).U16(9).U16(2).Chars("mime").CString("XMP").CString("application/rdf+xml").CString(""),
         9, 2, "mime", "XMP", "application/rdf+xml", "", ""},
        {"Version2Uri", Writer().FullHeader(2, 0).U16(9).U16(0).Chars("uri ").CString("").CString("urn:example"), 9, 0, "uri ",
         "", "", "", "urn:example"},
        {"Version3WideID", Writer().FullHeader(3, 0).U32(70000).U16(0).Chars("grid").CString("Grid"), 70000, 0, "grid", "Grid",
         "", "", ""},
        // Trailing strings that writers leave out read as empty.
        {"Version2MimeWithoutEncoding", Writer().FullHeader(2, 0).U16(7).U16(0).Chars("mime").CString("").CString("application/rdf+xml"),
         7, 0, "mime", "", "application/rdf+xml", "", ""},
        {"Version0EndsAfterName", Writer().FullHeader(0, 0).U16(3).U16(0).CString("name"), 3, 0, "", "name", "", "", ""},
        {"Version1EndsAfterContentType", Writer().FullHeader(1, 0).U16(3).U16(0).CString("n").CString("text/plain"), 3, 0, "", "n",
         "text/plain", "", ""},
        {"Version0NoStrings", Writer().FullHeader(0, 0).U16(3).U16(0), 3, 0, "", "", "", "", ""},
        {"Version4HasNoID", Writer().FullHeader(4, 0).U16(5).Chars("Exif").CString(""), 0, 5, "Exif", "", "", "", ""},
    };
    for (const InfeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case is read from its own payload.
        const auto infe = ReadBox<INFE>(c.payload);
        EXPECT_EQ(infe->GetItemID(), c.itemID);
        EXPECT_EQ(infe->GetItemProtectionIndex(), c.protectionIndex);
        EXPECT_EQ(infe->GetItemType(), c.type);
        EXPECT_EQ(infe->GetItemName(), c.itemName);
        EXPECT_EQ(infe->GetContentType(), c.contentType);
        EXPECT_EQ(infe->GetContentEncoding(), c.contentEncoding);
        EXPECT_EQ(infe->GetItemURIType(), c.uriType);
    }
}

TEST(INFE, StringsFollowThePreferredType)
{
    Parser parser;
    // With Pascal strings preferred, each string is read as a length byte followed by that many
    // characters.
    parser.SetPreferredStringType(Parser::StringType::Pascal);
    const auto infe = ReadBox<INFE>(Writer().FullHeader(2, 0).U16(1).U16(0).Chars("mime").PString("n").PString("t").PString("e"), parser);
    EXPECT_EQ(infe->GetItemName(), "n");
    EXPECT_EQ(infe->GetContentType(), "t");
    EXPECT_EQ(infe->GetContentEncoding(), "e");
}

TEST(INFE, MissingRequiredOrUnterminatedStringsFail)
{
    // A string that has started must end inside the payload, whether or not it was optional.
    EXPECT_EQ(ErrorOf([] { ReadBox<INFE>(Writer().FullHeader(0, 0).U16(1).U16(0).CString("a").CString("b").Chars("gz")); }),
              NotEnoughData);
    // The encoding is optional, but "g" has started it without a terminator.
    EXPECT_EQ(ErrorOf([] { ReadBox<INFE>(Writer().FullHeader(2, 0).U16(1).U16(0).Chars("mime").CString("x").CString("y").Chars("g")); }),
              NotEnoughData);
    // Pascal strings whose length runs past the payload.
    Parser parser;
    parser.SetPreferredStringType(Parser::StringType::Pascal);
    // The third string claims 4 bytes, but only 1 follows.
    EXPECT_EQ(ErrorOf([&] { ReadBox<INFE>(Writer().FullHeader(2, 0).U16(1).U16(0).Chars("mime").PString("n").PString("t").U8(4).Chars("g"), parser); }),
              NotEnoughData);
    // The item name of versions 2 and 3 and the content type of a "mime" entry are required.
    EXPECT_EQ(ErrorOf([] { ReadBox<INFE>(Writer().FullHeader(2, 0).U16(1).U16(0).Chars("hvc1")); }), NotEnoughData);
    // A "mime" entry without an encoding still reads, as a case above shows.
    EXPECT_EQ(ErrorOf([] { ReadBox<INFE>(Writer().FullHeader(2, 0).U16(1).U16(0).Chars("mime").CString("x")); }), NotEnoughData);
}

TEST(ILOC, Version0Layout)
{
    // In version 0, each item record is ID, data reference index, extent count, then offset and
    // length per extent. Base offset and index take no bytes here.
    const Bytes payload = Writer()
                              .FullHeader(0, 0)
                              .U8(0x44)  // offset size 4, length size 4
                              .U8(0x00)  // base offset size 0, index size 0
                              .U16(2)
                              .U16(1).U16(0).U16(1).U32(1000).U32(200)
                              .U16(2).U16(3).U16(2).U32(5000).U32(10).U32(6000).U32(20);
    // The first size byte holds offset size in its high nibble and length size in its low nibble.
    // The second holds base offset size and index size the same way.
    const auto iloc = ReadBox<ILOC>(payload);
    EXPECT_EQ(iloc->GetOffsetSize(), 4u);
    EXPECT_EQ(iloc->GetLengthSize(), 4u);
    EXPECT_EQ(iloc->GetBaseOffsetSize(), 0u);
    ASSERT_EQ(iloc->GetItems().size(), 2u);

    const auto second = iloc->GetItems()[1];
    EXPECT_EQ(second->GetItemID(), 2u);
    EXPECT_EQ(second->GetConstructionMethod(), 0u);
    EXPECT_EQ(second->GetDataReferenceIndex(), 3u);
    EXPECT_EQ(second->GetBaseOffset(), 0u);
    ASSERT_EQ(second->GetExtents().size(), 2u);
    EXPECT_EQ(second->GetExtents()[1]->GetOffset(), 6000u);
    EXPECT_EQ(second->GetExtents()[1]->GetLength(), 20u);
    // Version 0 never reads an index, so it stays 0.
    EXPECT_EQ(second->GetExtents()[1]->GetIndex(), 0u);
    // The box's displayable objects are its items, and an item's are its extents.
    EXPECT_EQ(iloc->GetDisplayableObjects().size(), 2u);
    EXPECT_EQ(second->GetDisplayableObjects().size(), 2u);
}

TEST(ILOC, Version1ConstructionMethodAndIndices)
{
    // 0x84 gives 8-byte offsets and 4-byte lengths; 0x42 gives a 4-byte base offset and 2-byte
    // indices. The item is ID 7, method field 0xFFF1, data reference index 0, base offset 100, one
    // extent with index 9, offset 0x100000000 and length 30.
    const Bytes payload = Writer()
                              .FullHeader(1, 0)
                              .U8(0x84)  // offset size 8, length size 4
                              .U8(0x42)  // base offset size 4, index size 2
                              .U16(1)
                              .U16(7).U16(0xFFF1).U16(0).U32(100).U16(1).U16(9).U64(0x100000000).U32(30);
    const auto item = ReadBox<ILOC>(payload)->GetItems().at(0);
    EXPECT_EQ(item->GetItemID(), 7u);
    // Only the low four bits of 0xFFF1 are kept, so 0xFFF1 & 0xF = 1.
    EXPECT_EQ(item->GetConstructionMethod(), 1u);
    EXPECT_EQ(item->GetBaseOffset(), 100u);
    const auto extent = item->GetExtents().at(0);
    EXPECT_EQ(extent->GetIndex(), 9u);
    // This offset exceeds 32 bits, so it needs the full 8-byte read.
    EXPECT_EQ(extent->GetOffset(), 0x100000000u);
    EXPECT_EQ(extent->GetLength(), 30u);
}

TEST(ILOC, Version2WideCountAndIDs)
{
    // Version 2 reads a 32-bit item count and 32-bit item IDs. 0x22 gives 2-byte offsets and
    // lengths, and 0x80 gives an 8-byte base offset with no index.
    const Bytes payload = Writer().FullHeader(2, 0).U8(0x22).U8(0x80).U32(1).U32(70000).U16(2).U16(0).U64(1).U16(1).U16(4).U16(5);
    const auto item = ReadBox<ILOC>(payload)->GetItems().at(0);
    EXPECT_EQ(item->GetItemID(), 70000u);
    EXPECT_EQ(item->GetConstructionMethod(), 2u);
    EXPECT_EQ(item->GetBaseOffset(), 1u);
    EXPECT_EQ(item->GetExtents().at(0)->GetOffset(), 4u);
    EXPECT_EQ(item->GetExtents().at(0)->GetLength(), 5u);
}

TEST(ILOC, FieldSizesOutsideTheKnownWidthsReadNothing)
{
    // Offset size 0 and length size 3 read nothing; version 0 reads no index.
    const Bytes payload = Writer().FullHeader(0, 0).U8(0x03).U8(0x0F).U16(1).U16(1).U16(0).U16(2);
    // The payload ends right after the extent count of 2, yet both extents read, each with offset
    // and length 0.
    const auto extents = ReadBox<ILOC>(payload)->GetItems().at(0)->GetExtents();
    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents[0]->GetOffset(), 0u);
    EXPECT_EQ(extents[0]->GetLength(), 0u);
}

// The counts come from the file: a damaged one must fail on the missing bytes rather than
// reserve room for billions of records.
TEST(ILOC, HugeCountsFailOnTheMissingBytes)
{
    // The 32-bit item count is 0xFFFFFFFF, but only one item ID follows.
    EXPECT_EQ(ErrorOf([] { ReadBox<ILOC>(Writer().FullHeader(2, 0).U8(0x44).U8(0).U32(0xFFFFFFFF).U32(1)); }), NotEnoughData);
    // The extent count is 0xFFFF, but only one 4-byte value follows.
    EXPECT_EQ(ErrorOf([] { ReadBox<ILOC>(Writer().FullHeader(0, 0).U8(0x44).U8(0).U16(1).U16(1).U16(0).U16(0xFFFF).U32(1)); }),
              NotEnoughData);
}

TEST(ILOC, DescriptionNestsItemsAndExtents)
{
    // 0x40 gives a 4-byte base offset and no index. The item is ID 1, data reference index 0, base
    // offset 534, one extent with offset 8 and length 289408.
    const Bytes v0 = Writer().FullHeader(0, 0).U8(0x44).U8(0x40).U16(1).U16(1).U16(0).U32(534).U16(1).U32(8).U32(289408);
    // Version 0 lists no index size, and the item record nests its extent as a child.
    EXPECT_EQ(ReadBox<ILOC>(v0)->ToString(), "[ iloc ]\n"
                                             "{\n"
                                             "    - Version:          0\n"
                                             "    - Flags:            0x00000000\n"
                                             "    - Offset size:      4\n"
                                             "    - Length size:      4\n"
                                             "    - Base offset size: 4\n"
                                             "    - Items:            1\n"
                                             "}\n"
                                             "{\n"
                                             "    [ Item ]\n"
                                             "    {\n"
                                             "        - Item ID:              1\n"
                                             "        - Construction method:  0\n"
                                             "        - Data reference index: 0\n"
                                             "        - Base offset:          534\n"
                                             "        - Extent count:         1\n"
                                             "    }\n"
                                             "    {\n"
                                             "        [ Extent ]\n"
                                             "        {\n"
                                             "            - Index:  0\n"
                                             "            - Offset: 8\n"
                                             "            - Length: 289408\n"
                                             "        }\n"
                                             "    }\n"
                                             "}");

    // Version 1 adds the index size line. With zero items, no child block follows the fields.
    const Bytes v1 = Writer().FullHeader(1, 0).U8(0x44).U8(0x04).U16(0);
    EXPECT_EQ(ReadBox<ILOC>(v1)->ToString(), "[ iloc ]\n"
                                             "{\n"
                                             "    - Version:          1\n"
                                             "    - Flags:            0x00000000\n"
                                             "    - Offset size:      4\n"
                                             "    - Length size:      4\n"
                                             "    - Base offset size: 0\n"
                                             "    - Index size:       4\n"
                                             "    - Items:            0\n"
                                             "}");
}
