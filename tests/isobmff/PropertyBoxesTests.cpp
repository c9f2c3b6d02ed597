/*
 * Checks the item-property boxes one at a time. Most go through ReadBox, which turns a payload
 * into a box of the requested type. That lets each test compare the decoded fields, the ToString
 * text and the NotEnoughData failure when the payload stops short. IPCO is reached through a full
 * parse instead, to show that its children come out as typed boxes. The expected descriptions fix
 * the layout exactly: labels within one block are padded to a common width, and nested blocks are
 * indented four more spaces per level.
 */
#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/Parser.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace ISOBMFF;
using namespace BoxBuilder;

// Children of ipco keep their file order, so their positions line up with the property indices
// that ipma refers to. pasp has no registered class and stays a plain Box, and ipco itself shows
// no properties.
TEST(IPCO, ChildrenAreTypedPropertiesInIndexOrder)
{
    const Bytes ipco = MakeBox("ipco", Concat({MakeFullBox("ispe", 0, 0, Writer().U32(1).U32(2)), MakeBox("irot", {1}), MakeBox("pasp", {0}),
                                           MakeFullBox("pixi", 0, 0, {0})}));
    // The leading free box satisfies the first-box check, so no ftyp is needed here.
    const auto file = ParseBytes(Concat({MakeBox("free"), MakeBox("iprp", ipco)}));
    const auto iprp = file->GetTypedBox<ContainerBox>("iprp");
    ASSERT_NE(iprp, nullptr);
    const auto properties = iprp->GetTypedBox<IPCO>("ipco");
    ASSERT_NE(properties, nullptr);
    const auto boxes = properties->GetBoxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(typeid(*boxes[0]), typeid(ISPE));
    EXPECT_EQ(typeid(*boxes[1]), typeid(IROT));
    EXPECT_EQ(typeid(*boxes[2]), typeid(Box));
    EXPECT_EQ(typeid(*boxes[3]), typeid(PIXI));
    EXPECT_TRUE(properties->GetDisplayableProperties().empty());
}

// Version 0 with flags 0 uses 16-bit item IDs and one-byte associations. The top bit marks an
// essential property and the low seven bits hold the index. So 0x81 is essential with index 1, and
// 0x02 is not essential with index 2. The second entry, item 2, has an association count of 0.
TEST(IPMA, SevenBitIndices)
{
    const auto ipma = ReadBox<IPMA>(Writer().FullHeader(0, 0).U32(2).U16(1).U8(2).Raw({0x81, 0x02}).U16(2).U8(0));
    ASSERT_EQ(ipma->GetEntries().size(), 2u);
    const auto entry = ipma->GetEntries()[0];
    EXPECT_EQ(entry->GetItemID(), 1u);
    const auto associations = entry->GetAssociations();
    ASSERT_EQ(associations.size(), 2u);
    EXPECT_TRUE(associations[0]->IsEssential());
    EXPECT_EQ(associations[0]->GetPropertyIndex(), 1u);
    EXPECT_FALSE(associations[1]->IsEssential());
    EXPECT_EQ(associations[1]->GetPropertyIndex(), 2u);
    EXPECT_TRUE(ipma->GetEntries()[1]->GetAssociations().empty());
}

// Version 1 widens item IDs to 32 bits, which allows 70000. Flag bit 0 widens each association to
// two bytes: the top bit marks essential and the other 15 bits are the index. So 0x8003 is
// essential index 3, and 0x7FFF is not essential with the largest index, 32767.
TEST(IPMA, FifteenBitIndicesAndWideItemIDs)
{
    const auto ipma = ReadBox<IPMA>(Writer().FullHeader(1, 1).U32(1).U32(70000).U8(2).Raw({0x80, 0x03, 0x7F, 0xFF}));
    const auto entry = ipma->GetEntry(70000);
    ASSERT_NE(entry, nullptr);
    const auto associations = entry->GetAssociations();
    ASSERT_EQ(associations.size(), 2u);
    EXPECT_TRUE(associations[0]->IsEssential());
    EXPECT_EQ(associations[0]->GetPropertyIndex(), 3u);
    EXPECT_FALSE(associations[1]->IsEssential());
    EXPECT_EQ(associations[1]->GetPropertyIndex(), 0x7FFFu);
}

// Two entries share item ID 5. GetEntry returns the first, whose index is 1, and an ID with no
// entry gives null.
TEST(IPMA, GetEntryTakesTheFirstMatch)
{
    const auto ipma = ReadBox<IPMA>(Writer().FullHeader(0, 0).U32(2).U16(5).U8(1).U8(1).U16(5).U8(1).U8(2));
    EXPECT_EQ(ipma->GetEntry(5)->GetAssociations()[0]->GetPropertyIndex(), 1u);
    EXPECT_EQ(ipma->GetEntry(6), nullptr);
}

// A count of 0xFFFFFFFF with only one entry present must end with NotEnoughData on the missing
// second entry. In the second case flags 1 asks for two-byte associations, and the second of the
// two has only one byte left.
TEST(IPMA, HugeEntryCountFailsOnTheMissingBytes)
{
    EXPECT_EQ(ErrorOf([] { ReadBox<IPMA>(Writer().FullHeader(0, 0).U32(0xFFFFFFFF).U16(1).U8(0)); }), NotEnoughData);
    EXPECT_EQ(ErrorOf([] { ReadBox<IPMA>(Writer().FullHeader(0, 1).U32(1).U16(1).U8(2).U16(1).U8(1)); }), NotEnoughData);
}

// Entries and their associations print as nested blocks after the box's own block. Within each
// block, labels are padded to the longest label in it.
TEST(IPMA, DescriptionListsEntriesAndAssociations)
{
    const auto ipma = ReadBox<IPMA>(Writer().FullHeader(0, 0).U32(1).U16(1).U8(2).Raw({0x81, 0x02}));
    EXPECT_EQ(ipma->ToString(), "[ ipma ]\n"
                                "{\n"
                                "    - Entries: 1\n"
                                "}\n"
                                "{\n"
                                "    [ Entry ]\n"
                                "    {\n"
                                "        - Item ID:      1\n"
                                "        - Associations: 2\n"
                                "    }\n"
                                "    {\n"
                                "        [ Association ]\n"
                                "        {\n"
                                "            - Essential:      yes\n"
                                "            - Property index: 1\n"
                                "        }\n"
                                "        [ Association ]\n"
                                "        {\n"
                                "            - Essential:      no\n"
                                "            - Property index: 2\n"
                                "        }\n"
                                "    }\n"
                                "}");
}

// ispe is a full box, so version and flags print before the 32-bit width and height. A payload
// that stops before the height fails.
TEST(ISPE, FieldsAndDescription)
{
    const auto ispe = ReadBox<ISPE>(Writer().FullHeader(0, 0).U32(4032).U32(3024));
    EXPECT_EQ(ispe->GetDisplayWidth(), 4032u);
    EXPECT_EQ(ispe->GetDisplayHeight(), 3024u);
    EXPECT_EQ(ispe->ToString(), "[ ispe ]\n"
                                "{\n"
                                "    - Version:        0\n"
                                "    - Flags:          0x00000000\n"
                                "    - Display width:  4032\n"
                                "    - Display height: 3024\n"
                                "}");
    EXPECT_EQ(ErrorOf([] { ReadBox<ISPE>(Writer().FullHeader(0, 0).U32(1)); }), NotEnoughData);
}

// The first byte is the channel count, followed by one bits-per-channel byte per channel. A count
// of 3 with a single depth byte behind it fails.
TEST(PIXI, ChannelsAndDescription)
{
    const auto pixi = ReadBox<PIXI>(Writer().FullHeader(0, 0).U8(3).U8(8).U8(8).U8(10));
    ASSERT_EQ(pixi->GetChannels().size(), 3u);
    EXPECT_EQ(pixi->GetChannels()[2]->GetBitsPerChannel(), 10u);
    EXPECT_EQ(pixi->ToString(), "[ pixi ]\n"
                                "{\n"
                                "    - Channels: 3\n"
                                "}\n"
                                "{\n"
                                "    [ Channel ]\n"
                                "    {\n"
                                "        - Bits per channel: 8\n"
                                "    }\n"
                                "    [ Channel ]\n"
                                "    {\n"
                                "        - Bits per channel: 8\n"
                                "    }\n"
                                "    [ Channel ]\n"
                                "    {\n"
                                "        - Bits per channel: 10\n"
                                "    }\n"
                                "}");
    EXPECT_EQ(ErrorOf([] { ReadBox<PIXI>(Writer().FullHeader(0, 0).U8(3).U8(8)); }), NotEnoughData);
}

// colr carries no version or flags. For nclx, three 16-bit code points follow the four-character
// type, then one byte whose top bit is the full range flag: 0xFF gives yes and 0x7F gives no.
// Without that last byte the read fails.
TEST(COLR, ColourCodePoints)
{
    const auto colr = ReadBox<COLR>(Writer().Chars("nclx").U16(1).U16(13).U16(6).U8(0xFF));
    EXPECT_EQ(colr->GetColourType(), "nclx");
    EXPECT_EQ(colr->GetColourPrimaries(), 1u);
    EXPECT_EQ(colr->GetTransferCharacteristics(), 13u);
    EXPECT_EQ(colr->GetMatrixCoefficients(), 6u);
    EXPECT_TRUE(colr->IsFullRange());
    EXPECT_TRUE(colr->GetICCProfile().empty());
    EXPECT_EQ(colr->ToString(), "[ colr ]\n"
                                "{\n"
                                "    - Colour type:              nclx\n"
                                "    - Colour primaries:         1\n"
                                "    - Transfer characteristics: 13\n"
                                "    - Matrix coefficients:      6\n"
                                "    - Full range flag:          yes\n"
                                "}");
    EXPECT_FALSE(ReadBox<COLR>(Writer().Chars("nclx").U16(1).U16(1).U16(1).U8(0x7F))->IsFullRange());
    EXPECT_EQ(ErrorOf([] { ReadBox<COLR>(Writer().Chars("nclx").U16(1).U16(1).U16(1)); }), NotEnoughData);
}

// For prof and rICC, everything after the type becomes the ICC profile, kept apart from GetData
// and shown as upper-case hex pairs separated by spaces. An empty profile still gets its line,
// with an empty value.
TEST(COLR, ICCProfiles)
{
    for (const char* type : {"prof", "rICC"})
    {
        SCOPED_TRACE(type);
        const auto colr = ReadBox<COLR>(Writer().Chars(type).Raw({0x00, 0x0A, 0xFF}));
        EXPECT_EQ(colr->GetICCProfile(), (Bytes{0x00, 0x0A, 0xFF}));
        EXPECT_TRUE(colr->GetData().empty());
        EXPECT_EQ(colr->GetDisplayableProperties(),
                  (DisplayableProperties{{"Colour type", type}, {"ICC profile", "00 0A FF"}}));
    }
    const auto empty = ReadBox<COLR>(Writer().Chars("prof"));
    EXPECT_EQ(empty->GetDisplayableProperties().back(), (DisplayableProperty{"ICC profile", ""}));
}

// Any other colour type keeps the rest of its payload as raw box data and decodes no code points,
// so GetColourPrimaries stays 0. The description then shows only the type.
TEST(COLR, OtherTypesKeepTheirPayloadAsRawData)
{
    const auto colr = ReadBox<COLR>(Writer().Chars("nclc").U16(1).U16(2).U16(3));
    EXPECT_EQ(colr->GetColourType(), "nclc");
    EXPECT_EQ(colr->GetData(), (Bytes{0, 1, 0, 2, 0, 3}));
    EXPECT_EQ(colr->GetColourPrimaries(), 0u);
    EXPECT_EQ(colr->ToString(), "[ colr ]\n{\n    - Colour type: nclc\n}");
}

// Only bits 0 and 1 count: 0xFF gives 3 and 0xFE gives 2, so the higher bits are ignored. An empty
// payload fails.
TEST(IROT, AngleIsTheLowTwoBits)
{
    const std::pair<uint8_t, uint8_t> cases[] = {{0x00, 0}, {0x01, 1}, {0x03, 3}, {0xFF, 3}, {0xFE, 2}};
    for (const auto& [byte, angle] : cases)
    {
        EXPECT_EQ(ReadBox<IROT>({byte})->GetAngle(), angle) << int(byte);
    }
    EXPECT_EQ(ReadBox<IROT>({3})->ToString(), "[ irot ]\n{\n    - Angle: 3\n}");
    EXPECT_EQ(ErrorOf([] { ReadBox<IROT>({}); }), NotEnoughData);
}

// auxC reads the type as text up to a zero byte, or to the end of the box if there is none. It
// keeps whatever follows the zero as the subtype bytes. With no payload after the full-box header,
// both come out empty.
TEST(AUXC, TypeUpToItsZeroAndTheSubtypeAfterIt)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        std::string type;
        Bytes subtype;
    };
    const Case cases[] = {
        {"alpha", Writer().FullHeader(0, 0).CString("urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"),
         "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha", {}},
        {"with a subtype", Writer().FullHeader(0, 0).CString("urn:mpeg:hevc:2015:auxid:1").Raw({0x01, 0x00, 0x02}),
         "urn:mpeg:hevc:2015:auxid:1", {0x01, 0x00, 0x02}},
        {"without its zero", Writer().FullHeader(0, 0).Chars("urn:x"), "urn:x", {}},
        {"empty", Writer().FullHeader(0, 0), "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto auxc = ReadBox<AUXC>(c.payload);
        EXPECT_EQ(auxc->GetAuxiliaryType(), c.type);
        EXPECT_EQ(auxc->GetAuxiliarySubtype(), c.subtype);
    }
    // A single byte is too short for the four-byte version and flags header, so this fails before
    // any text is read.
    EXPECT_EQ(ErrorOf([] { ReadBox<AUXC>(Writer().U8(0)); }), NotEnoughData);
    EXPECT_EQ(ReadBox<AUXC>(cases[1].payload)->ToString(), "[ auxC ]\n"
                                                           "{\n"
                                                           "    - Version:           0\n"
                                                           "    - Flags:             0x00000000\n"
                                                           "    - Auxiliary type:    urn:mpeg:hevc:2015:auxid:1\n"
                                                           "    - Auxiliary subtype: 01 00 02\n"
                                                           "}");
}

// The offset numerators are read as signed values, so 0xFFFFFFFF over 2 gives -1/2. A 0/0 fraction
// is stored and printed as it is, without complaint.
TEST(CLAP, FractionsAreReadWithSignedNumerators)
{
    const auto clap = ReadBox<CLAP>(
        Writer().U32(4032).U32(1).U32(3023).U32(2).U32(0xFFFFFFFF).U32(2).U32(0).U32(0));
    EXPECT_EQ(clap->GetWidth(), (CLAP::Fraction{4032, 1}));
    EXPECT_EQ(clap->GetHeight(), (CLAP::Fraction{3023, 2}));
    EXPECT_EQ(clap->GetHorizontalOffset(), (CLAP::Fraction{-1, 2}));
    EXPECT_EQ(clap->GetVerticalOffset(), (CLAP::Fraction{0, 0}));
    EXPECT_EQ(clap->ToString(), "[ clap ]\n{\n    - Width:             4032/1\n    - Height:            3023/2\n"
                                "    - Horizontal offset: -1/2\n    - Vertical offset:   0/0\n}");
    // Every field is there or the box fails, however few bytes are missing.
    for (std::size_t length = 0; length < 32; length += 3)
    {
        // Lengths 0, 3, 6 up to 30 cut the payload inside each of the eight 4-byte fields at least
        // once, and every cut must fail.
        EXPECT_EQ(ErrorOf([&] { ReadBox<CLAP>(Bytes(length, 0)); }), NotEnoughData) << length;
    }
}

// The layer properties of layered AV1 images: the operating point, the layer shown (0xFFFF
// for none in particular) and the layer sizes, 16-bit or, with the large-size bit, 32-bit.
TEST(AV1LayerProperties, ReadTheirFieldsAndDescribeThem)
{
    const auto a1op = ReadBox<A1OP>({2});
    EXPECT_EQ(a1op->GetOperatingPoint(), 2);
    EXPECT_EQ(a1op->ToString(), "[ a1op ]\n{\n    - Operating point: 2\n}");

    EXPECT_EQ(ReadBox<LSEL>({0x00, 0x01})->GetLayerID(), 1);
    EXPECT_EQ(ReadBox<LSEL>({0x00, 0x01})->ToString(), "[ lsel ]\n{\n    - Layer ID: 1\n}");
    // 0xFFFF equals LSEL::anyLayer and adds a second description line saying which layer is meant.
    EXPECT_EQ(ReadBox<LSEL>({0xFF, 0xFF})->GetLayerID(), LSEL::anyLayer);
    EXPECT_EQ(ReadBox<LSEL>({0xFF, 0xFF})->ToString(),
              "[ lsel ]\n{\n    - Layer ID: 65535\n    - Layer:    the highest decoded\n}");

    // With bit 0 of the first byte clear, the sizes are 16-bit: 0x0100 is 256, 0x0020 is 32 and
    // 0x0000 is 0. The other bits of that byte, set in 0xFE, are ignored.
    const auto narrow = ReadBox<A1LX>({0xFE, 0x01, 0x00, 0x00, 0x20, 0x00, 0x00});
    EXPECT_FALSE(narrow->HasLargeSizes());
    EXPECT_EQ(narrow->GetLayerSizes(), (std::vector<uint32_t>{256, 32, 0}));
    EXPECT_EQ(narrow->ToString(), "[ a1lx ]\n{\n    - Large size:  no\n    - Layer sizes: 256, 32, 0\n}");
    // With bit 0 set, each size is 32-bit, so 00 01 00 00 reads as 65536. Three sizes are read in
    // both forms.
    const auto wide = ReadBox<A1LX>({0x01, 0, 1, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0});
    EXPECT_TRUE(wide->HasLargeSizes());
    EXPECT_EQ(wide->GetLayerSizes(), (std::vector<uint32_t>{65536, 7, 0}));

    // A1OP needs one byte and LSEL two. The large form of A1LX needs twelve bytes after its flag
    // byte, and the last payload has only six.
    EXPECT_EQ(ErrorOf([] { ReadBox<A1OP>({}); }), NotEnoughData);
    EXPECT_EQ(ErrorOf([] { ReadBox<LSEL>({1}); }), NotEnoughData);
    EXPECT_EQ(ErrorOf([] { ReadBox<A1LX>({0x01, 0, 0, 0, 1, 0, 0}); }), NotEnoughData);
}

// Axis 0 is a horizontal axis (top and bottom swap), 1 a vertical one (left and right swap).
TEST(IMIR, AxisIsTheLowBit)
{
    // Only bit 0 counts, so 0xFE reads as Horizontal and 0xFF as Vertical.
    const std::pair<uint8_t, IMIR::Axis> cases[] = {
        {0x00, IMIR::Axis::Horizontal}, {0x01, IMIR::Axis::Vertical}, {0xFE, IMIR::Axis::Horizontal},
        {0xFF, IMIR::Axis::Vertical}};
    for (const auto& [byte, axis] : cases)
    {
        EXPECT_EQ(ReadBox<IMIR>({byte})->GetAxis(), axis) << int(byte);
    }
    EXPECT_EQ(ReadBox<IMIR>({0})->ToString(),
              "[ imir ]\n{\n    - Axis:      0\n    - Direction: top and bottom swap\n}");
    EXPECT_EQ(ReadBox<IMIR>({1})->ToString(),
              "[ imir ]\n{\n    - Axis:      1\n    - Direction: left and right swap\n}");
    EXPECT_EQ(ErrorOf([] { ReadBox<IMIR>({}); }), NotEnoughData);
}

// The HDR properties: chromaticities in 0.00002 units and luminances in 0.0001 cd/m2 (mdcv),
// light levels in whole cd/m2 (clli); a box short of any field fails as a property box does.
TEST(HDRProperties, MasteringDisplayAndContentLightLevel)
{
    // BT.2020 primaries (green, blue, red), D65, 1000 and 0.005 cd/m2.
    const Bytes mdcvPayload = Writer()
                                  .U16(8500).U16(39850).U16(6550).U16(2300).U16(35400).U16(14600)
                                  .U16(15635).U16(16450).U32(10000000).U32(50);
    // Index 2 is red, with x 35400, and index 0 is green, with y 39850, following the order in
    // which the primaries are written.
    const auto mdcv = ReadBox<MDCV>(mdcvPayload);
    EXPECT_EQ(mdcv->GetDisplayPrimaries()[2].x, 35400u);
    EXPECT_EQ(mdcv->GetDisplayPrimaries()[0].y, 39850u);
    EXPECT_EQ(mdcv->GetWhitePoint().x, 15635u);
    EXPECT_EQ(mdcv->GetMaximumLuminance(), 10000000u);
    EXPECT_EQ(mdcv->GetMinimumLuminance(), 50u);
    // The description scales each stored value and prints six decimals. For example, 8500 ×
    // 0.00002 gives 0.170000 and 10000000 × 0.0001 gives 1000.000000.
    EXPECT_EQ(mdcv->ToString(), "[ mdcv ]\n"
                                "{\n"
                                "    - Display primary 0 x:       0.170000\n"
                                "    - Display primary 0 y:       0.797000\n"
                                "    - Display primary 1 x:       0.131000\n"
                                "    - Display primary 1 y:       0.046000\n"
                                "    - Display primary 2 x:       0.708000\n"
                                "    - Display primary 2 y:       0.292000\n"
                                "    - White point x:             0.312700\n"
                                "    - White point y:             0.329000\n"
                                "    - Maximum luminance (cd/m2): 1000.000000\n"
                                "    - Minimum luminance (cd/m2): 0.005000\n"
                                "}");

    const auto clli = ReadBox<CLLI>(Writer().U16(1200).U16(400));
    EXPECT_EQ(clli->GetMaximumContentLightLevel(), 1200u);
    EXPECT_EQ(clli->GetMaximumFrameAverageLightLevel(), 400u);
    EXPECT_EQ(clli->ToString(), "[ clli ]\n{\n    - MaxCLL (cd/m2):  1200\n    - MaxFALL (cd/m2): 400\n}");

    // The payload is 24 bytes (eight 16-bit chromaticities and two 32-bit luminances). Prefixes of
    // 0, 5, 10, 15 and 20 bytes cut it in different fields, and all must fail.
    for (std::size_t length = 0; length < mdcvPayload.size(); length += 5)
    {
        EXPECT_EQ(ErrorOf([&] { ReadBox<MDCV>(Bytes(mdcvPayload.begin(), mdcvPayload.begin() + length)); }),
                  NotEnoughData)
            << length;
    }
    // Three bytes leave the second 16-bit light level incomplete.
    EXPECT_EQ(ErrorOf([] { ReadBox<CLLI>({0, 1, 2}); }), NotEnoughData);
}
