/*
 * Checks how the file-level boxes "ftyp", "meta", "hdlr" and "pitm" read payloads built with
 * BoxBuilder, through ReadBox for a single box or ParseBytes for a whole file. Each test checks
 * the fields read, the description text and the exact failure text when a payload is cut short. A
 * Parser handed to ReadBox carries state from box to box: reading an "ftyp" sets its preferred
 * string type from the major brand, and a later "hdlr" on the same parser reads its name with that
 * type, so the "ftyp" has to come first.
 */
#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/FileBoxes.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace ISOBMFF;
using namespace BoxBuilder;

TEST(FTYP, FieldsAndDescription)
{
    // Four-byte major brand, 32-bit minor version, then one four-byte brand per remaining group;
    // nothing is left over, so GetData is empty.
    const auto ftyp = ReadBox<FTYP>(Writer().Chars("heic").U32(0).Chars("mif1").Chars("heic"));
    EXPECT_EQ(ftyp->GetMajorBrand(), "heic");
    EXPECT_EQ(ftyp->GetMinorVersion(), 0u);
    EXPECT_EQ(ftyp->GetCompatibleBrands(), (std::vector<std::string>{"mif1", "heic"}));
    EXPECT_TRUE(ftyp->GetData().empty());

    std::ostringstream os;
    // Level 1 indents the header and braces by four spaces and the fields by eight; labels are
    // padded so the values line up in one column.
    ftyp->WriteDescription(os, 1);
    EXPECT_EQ(os.str(), "    [ ftyp ]\n"
                        "    {\n"
                        "        - Major brand:       heic\n"
                        "        - Minor version:     0\n"
                        "        - Compatible brands: mif1, heic\n"
                        "    }");
}

TEST(FTYP, NoCompatibleBrands)
{
    const auto ftyp = ReadBox<FTYP>(Writer().Chars("mif1").U32(7));
    EXPECT_TRUE(ftyp->GetCompatibleBrands().empty());
    EXPECT_EQ(ftyp->GetMinorVersion(), 7u);
    // With no brands, the last displayable property still appears, with an empty value.
    EXPECT_EQ(ftyp->GetDisplayableProperties().back(), (DisplayableProperty{"Compatible brands", ""}));
}

TEST(FTYP, DamagedPayloads)
{
    // 6 bytes leave only 2 of the 4 minor version bytes; a trailing 3-byte brand also fails, so
    // brands are read only in whole four-byte units.
    EXPECT_EQ(ErrorOf([] { ReadBox<FTYP>(Writer().Chars("heic").U16(0)); }), NotEnoughData);
    EXPECT_EQ(ErrorOf([] { ReadBox<FTYP>(Writer().Chars("heic").U32(0).Chars("mif")); }), NotEnoughData);
}

TEST(FTYP, MajorBrandDecidesThePreferredStringType)
{
    // One parser across four reads: each "ftyp" sets the type again from its own major brand
    // alone, so "qt  " gives Pascal, "qt" followed by two zero bytes does not, and "qt  " among
    // the compatible brands changes nothing.
    Parser parser;
    ReadBox<FTYP>(Writer().Chars("qt  ").U32(0), parser);
    EXPECT_EQ(parser.GetPreferredStringType(), Parser::StringType::Pascal);
    ReadBox<FTYP>(Writer().Chars("qt").U16(0).U32(0), parser);  // "qt" and two zero bytes
    EXPECT_EQ(parser.GetPreferredStringType(), Parser::StringType::NullTerminated);
    ReadBox<FTYP>(Writer().Chars("qt  ").U32(0).Chars("heic"), parser);
    EXPECT_EQ(parser.GetPreferredStringType(), Parser::StringType::Pascal);
    ReadBox<FTYP>(Writer().Chars("heic").U32(0).Chars("qt  "), parser);
    EXPECT_EQ(parser.GetPreferredStringType(), Parser::StringType::NullTerminated);
}

TEST(META, ReadsVersionFlagsAndChildren)
{
    const Bytes hdlr = MakeFullBox("hdlr", 0, 0, Writer().U32(0).Chars("pict").U32(0).U32(0).U32(0).CString("Images"));
    // FullHeader writes a version byte and 24-bit flags; the children follow directly after them.
    const auto meta = ReadBox<META>(Writer().FullHeader(1, 0xABCDEF).Append(hdlr).Append(MakeBox("free")));
    EXPECT_EQ(meta->GetVersion(), 1u);
    EXPECT_EQ(meta->GetFlags(), 0xABCDEFu);
    ASSERT_EQ(meta->GetBoxes().size(), 2u);
    EXPECT_EQ(meta->GetTypedBox<HDLR>("hdlr")->GetHandlerName(), "Images");
    EXPECT_NE(meta->GetBox("free"), nullptr);
    // At level 0 the fields and the children each get their own braced block; "free" has no
    // fields, so only its header line appears.
    EXPECT_EQ(meta->ToString(), "[ meta ]\n"
                                "{\n"
                                "    - Version: 1\n"
                                "    - Flags:   0x00ABCDEF\n"
                                "}\n"
                                "{\n"
                                "    [ hdlr ]\n"
                                "    {\n"
                                "        - Version:      0\n"
                                "        - Flags:        0x00000000\n"
                                "        - Handler type: pict\n"
                                "        - Handler name: Images\n"
                                "    }\n"
                                "    [ free ]\n"
                                "}");
}

TEST(META, QuickTimeFormStartsWithTheHandler)
{
    const Bytes hdlr = MakeFullBox("hdlr", 0, 0, Writer().U32(0).Chars("mdta").U32(0).U32(0).U32(0));
    // No version or flags come first here: the payload opens with the "hdlr" box, and both read as
    // 0.
    const auto meta = ReadBox<META>(Concat({hdlr, MakeBox("keys", {1})}));
    EXPECT_EQ(meta->GetVersion(), 0u);
    EXPECT_EQ(meta->GetFlags(), 0u);
    ASSERT_EQ(meta->GetBoxes().size(), 2u);
    EXPECT_EQ(meta->GetTypedBox<HDLR>("hdlr")->GetHandlerType(), "mdta");
}

TEST(META, ShortPayloads)
{
    // Below 4 bytes the failure is a seek; from 4 up to 7 bytes a read runs short instead.
    const std::pair<std::size_t, const char*> cases[] = {
        {0, InvalidSeekOffset}, {3, InvalidSeekOffset}, {4, NotEnoughData}, {7, NotEnoughData}};
    for (const auto& [length, error] : cases)
    {
        EXPECT_EQ(ErrorOf([&] { ReadBox<META>(Bytes(length, 0)); }), error) << length;
    }
    // Through the parser: a "meta" box of size 8.
    EXPECT_EQ(ErrorOf([] { ParseBytes(Concat({MakeBox("ftyp", Writer().Chars("heic").U32(0)), MakeBox("meta")})); }),
              InvalidSeekOffset);
}

namespace
{
    // One name-reading case: predefined and firstReserved fill the fields on either side of the
    // handler type, and error is "" when the box is expected to read.
    struct HandlerNameCase
    {
        const char* name;
        bool pascalPreferred;
        uint32_t predefined;
        uint32_t firstReserved;
        Bytes nameBytes;
        const char* expectedName;
        const char* error;
    };
}

TEST(HDLR, HandlerNameForms)
{
    // Values of the predefined and first reserved fields that, as the cases below show, make the
    // name read as a length-prefixed string even with no Pascal preference.
    constexpr uint32_t Mhlr = 0x6D686C72;
    constexpr uint32_t Appl = 0x6170706C;
    // The last case's length byte claims 9 name bytes with only 1 present, so the read fails and
    // hdlr stays null, which skips the field checks.
    const HandlerNameCase cases[] = {
        {"NoName", false, 0, 0, {}, "", ""},
        {"NullTerminated", false, 0, 0, Writer().CString("pict handler"), "pict handler", ""},
        {"BytesAfterTheNameIgnored", false, 0, 0, Writer().CString("ab").Chars("junk"), "ab", ""},
        // Some writers leave off the zero: the name is the last field, so it ends with the payload.
        {"NoTerminator", false, 0, 0, Writer().Chars("pict"), "pict", ""},
        {"PascalPreferred", true, 0, 0, Writer().PString("vide"), "vide", ""},
        {"QuickTimeComponentType", false, Mhlr, 0, {0x04, 'v', 'i', 'd', 'e'}, "vide", ""},
        {"QuickTimeManufacturer", false, 0, Appl, Writer().PString("Apple").Raw({0}), "Apple", ""},
        {"PascalLongerThanPayload", false, Mhlr, 0, {0x09, 'a'}, "", NotEnoughData},
    };
    for (const HandlerNameCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Parser parser;
        parser.SetPreferredStringType(c.pascalPreferred ? Parser::StringType::Pascal : Parser::StringType::NullTerminated);
        // Full header, predefined, handler type, then three 32-bit reserved fields: 24 bytes
        // before the name.
        const Bytes payload =
            Writer().FullHeader(0, 0).U32(c.predefined).Chars("vide").U32(c.firstReserved).U32(0).U32(0).Append(c.nameBytes);
        std::shared_ptr<HDLR> hdlr;
        EXPECT_EQ(ErrorOf([&] { hdlr = ReadBox<HDLR>(payload, parser); }), c.error);
        if (hdlr)
        {
            EXPECT_EQ(hdlr->GetHandlerType(), "vide");
            EXPECT_EQ(hdlr->GetHandlerName(), c.expectedName);
        }
    }
}

TEST(HDLR, ShortPayloadFails)
{
    // 23 bytes are one short of the 24 fixed bytes before the name.
    EXPECT_EQ(ErrorOf([] { ReadBox<HDLR>(Bytes(23, 0)); }), NotEnoughData);
}

TEST(HDLR, QuickTimeFileTypeMakesLaterHandlersPascal)
{
    // The name is a length-prefixed string; it reads correctly only because the "qt  " file type
    // came first in the same parse and set the Pascal preference.
    const Bytes hdlr = MakeFullBox("hdlr", 0, 0, Writer().U32(0).Chars("mdir").U32(0).U32(0).U32(0).PString("name"));
    const auto file = ParseBytes(Concat({MakeBox("ftyp", Writer().Chars("qt  ").U32(0)), MakeFullBox("meta", 0, 0, hdlr)}));
    EXPECT_EQ(file->GetTypedBox<META>("meta")->GetTypedBox<HDLR>("hdlr")->GetHandlerName(), "name");
}

TEST(PITM, ItemIDWidthFollowsVersion)
{
    // Version 0 reads a 16-bit ID, versions 1 and 2 read 32 bits, so 00 01 00 02 gives 65538.
    EXPECT_EQ(ReadBox<PITM>(Writer().FullHeader(0, 0).Raw({0x00, 0x05}))->GetItemID(), 5u);
    EXPECT_EQ(ReadBox<PITM>(Writer().FullHeader(1, 0).Raw({0x00, 0x01, 0x00, 0x02}))->GetItemID(), 65538u);
    EXPECT_EQ(ReadBox<PITM>(Writer().FullHeader(2, 0).U32(0xFFFFFFFF))->GetItemID(), 0xFFFFFFFFu);
    // 1 byte is too short for a version 0 ID, and 2 bytes for a version 1 ID.
    EXPECT_EQ(ErrorOf([] { ReadBox<PITM>(Writer().FullHeader(0, 0).U8(1)); }), NotEnoughData);
    EXPECT_EQ(ErrorOf([] { ReadBox<PITM>(Writer().FullHeader(1, 0).U16(1)); }), NotEnoughData);
}
