#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/FileBoxes.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    std::vector<std::string> NamesOf(const Container& container)
    {
        std::vector<std::string> names;
        for (const auto& box : container.GetBoxes())
        {
            names.push_back(box->GetName());
        }
        return names;
    }

    Bytes Free(std::size_t payloadLength = 0)
    {
        return MakeBox("free", Bytes(payloadLength, 0xEE));
    }

    Bytes Pitm(uint16_t itemID)
    {
        return MakeFullBox("pitm", 0, 0, Writer().U16(itemID));
    }

    struct LoopCase
    {
        const char* name;
        Bytes payload;
        bool skipMdatData;
        const char* error;
        std::vector<std::string> children;  // read before the failure, or all of them
    };

    void PrintTo(const LoopCase& c, std::ostream* os)
    {
        *os << c.name;
    }

    // Reads payload as the children of a container box, as every container does.
    class ChildBoxLoop : public testing::TestWithParam<LoopCase>
    {
    };

    std::string LoopCaseName(const testing::TestParamInfo<LoopCase>& info)
    {
        return info.param.name;
    }
}

TEST_P(ChildBoxLoop, ReadsChildrenOrFailsAfterKeepingThoseRead)
{
    const LoopCase& c = GetParam();
    Parser parser;
    if (c.skipMdatData)
    {
        parser.AddOption(Parser::Options::SkipMdatData);
    }
    ContainerBox container("test");
    BinaryDataStream stream(c.payload);
    EXPECT_EQ(ErrorOf([&] { container.ReadData(parser, stream); }), c.error);
    EXPECT_EQ(NamesOf(container), c.children);
}

INSTANTIATE_TEST_SUITE_P(
    BoxModel, ChildBoxLoop,
    testing::Values(
        LoopCase{"Empty", {}, false, "", {}},
        LoopCase{"OneEmptyFreeBox", {0, 0, 0, 8, 'f', 'r', 'e', 'e'}, false, "", {"free"}},
        LoopCase{"Siblings", Concat({Free(3), Pitm(1), Free()}), false, "", {"free", "pitm", "free"}},
        LoopCase{"LargeSize", Concat({MakeLargeBox("free", Bytes(8, 1)), Free()}), false, "", {"free", "free"}},
        LoopCase{"ChildLargerThanParent", Concat({Free(), BoxHeader(100, "free"), Bytes(10, 0)}), false,
                 NotEnoughData, {"free"}},
        LoopCase{"SizeZeroDoesNotMeanToTheEnd", Concat({Free(), BoxHeader(0, "free"), Bytes(32, 0)}), false,
                 NotEnoughData, {"free"}},
        LoopCase{"SizeTwo", Concat({BoxHeader(2, "free"), Bytes(32, 0)}), false, NotEnoughData, {}},
        LoopCase{"SizeSeven", Concat({BoxHeader(7, "free"), Bytes(32, 0)}), false, NotEnoughData, {}},
        LoopCase{"SizeClaimsFourGigabytes", Concat({BoxHeader(0xFFFFFFFF, "free"), Bytes(32, 0)}), false,
                 NotEnoughData, {}},
        LoopCase{"LargeSizeClaimsExabytes", Writer().U32(1).Chars("free").U64(uint64_t{1} << 62).U64(0), false,
                 NotEnoughData, {}},
        LoopCase{"LargeSizeBelowHeader", Writer().U32(1).Chars("free").U64(8).U64(0), false, NotEnoughData, {}},
        LoopCase{"EndsInsideHeader", Concat({Free(), Bytes{0, 0, 0, 8, 'f'}}), false, NotEnoughData, {"free"}},
        LoopCase{"EndsInsideLargeSize", Concat({Free(), Writer().U32(1).Chars("free").U32(0)}), false,
                 NotEnoughData, {"free"}},
        LoopCase{"TypedChildReadsPastItsPayload", Concat({Free(), MakeFullBox("pitm", 0, 0, Bytes{0}), Free()}), false,
                 NotEnoughData, {"free"}},
        LoopCase{"MdatReadWithoutOption", Concat({MakeBox("mdat", Bytes(5, 1)), Free()}), false, "", {"mdat", "free"}},
        LoopCase{"MdatSkipped", Concat({MakeBox("mdat", Bytes(5, 1)), Free()}), true, "", {"mdat", "free"}},
        LoopCase{"LargeMdatSkipped", Concat({MakeLargeBox("mdat", Bytes(5, 1)), Free()}), true, "", {"mdat", "free"}},
        LoopCase{"SkippedMdatPastTheEnd", Concat({Free(), BoxHeader(100, "mdat"), Bytes(10, 0)}), true,
                 InvalidSeekOffset, {"free"}},
        LoopCase{"SkippedMdatSizeBelowHeader", Concat({BoxHeader(4, "mdat"), Bytes(10, 0)}), true, BadNumericCast, {}},
        LoopCase{"SkippedMdatSizeZero", Concat({BoxHeader(0, "mdat"), Bytes(10, 0)}), true, BadNumericCast, {}},
        LoopCase{"SkippedLargeMdatBelowHeader", Writer().U32(1).Chars("mdat").U64(15), true, BadNumericCast, {}},
        LoopCase{"SkippedLargeMdatAboveSignedRange", Writer().U32(1).Chars("mdat").U64(uint64_t{1} << 63), true,
                 BadNumericCast, {}},
        LoopCase{"TypesAreCaseSensitive", MakeBox("MDAT", Bytes(5, 1)), true, "", {"MDAT"}}),
    LoopCaseName);

TEST(ChildBoxLoop, SkippedMdatIsAddedWithoutData)
{
    const auto file = ParseBytes(Concat({Free(), MakeBox("mdat", Bytes(50, 7))}), true);
    const auto mdat = file->GetBox("mdat");
    ASSERT_NE(mdat, nullptr);
    EXPECT_TRUE(mdat->GetData().empty());

    const auto kept = ParseBytes(Concat({Free(), MakeBox("mdat", Bytes(50, 7))}), false)->GetBox("mdat");
    EXPECT_EQ(kept->GetData(), Bytes(50, 7));
}

TEST(ChildBoxLoop, ChildCannotReadIntoItsSiblings)
{
    // The "pitm" payload holds extra bytes after its item ID; they are dropped, and the next
    // box still starts where the header said.
    const Bytes payload = Concat({MakeFullBox("pitm", 0, 0, Writer().U16(7).U32(0xFFFFFFFF)), MakeBox("free", {1, 2})});
    ContainerBox container("test");
    Parser parser;
    BinaryDataStream stream(payload);
    container.ReadData(parser, stream);
    ASSERT_EQ(NamesOf(container), (std::vector<std::string>{"pitm", "free"}));
    EXPECT_EQ(container.GetTypedBox<PITM>("pitm")->GetItemID(), 7u);
    EXPECT_EQ(container.GetBox("free")->GetData(), (Bytes{1, 2}));
}

TEST(ChildBoxLoop, UnknownTypesKeepTheirPayloadAndUuidHasNoExtendedType)
{
    const Bytes uuidPayload = Writer().U64(0x0102030405060708).U64(0x1112131415161718).Raw({0xAA});
    const auto file = ParseBytes(Concat({Free(), MakeBox("uuid", uuidPayload), MakeBox(std::string("\xFF\x01xy", 4), {5})}));
    ASSERT_EQ(file->GetBoxes().size(), 3u);
    EXPECT_EQ(file->GetBox("uuid")->GetData(), uuidPayload);
    EXPECT_EQ(file->GetBox(std::string("\xFF\x01xy", 4))->GetData(), (Bytes{5}));
}

TEST(ChildBoxLoop, ReadingAgainReplacesTheChildren)
{
    Parser parser;
    ContainerBox container("test");
    BinaryDataStream first(Concat({Free(), Free()}));
    container.ReadData(parser, first);
    BinaryDataStream second(Pitm(3));
    container.ReadData(parser, second);
    EXPECT_EQ(NamesOf(container), (std::vector<std::string>{"pitm"}));

    Box box("abcd");
    BinaryDataStream data1(Bytes{1, 2, 3});
    box.ReadData(parser, data1);
    BinaryDataStream data2(Bytes{4});
    box.ReadData(parser, data2);
    EXPECT_EQ(box.GetData(), (Bytes{4}));
}

TEST(Container, LookupByTypeAndClass)
{
    const auto file = ParseBytes(Concat({MakeBox("free", {1}), MakeBox("free", {2}), MakeBox("ftyp", Writer().Chars("heic").U32(0))}));
    EXPECT_EQ(file->GetBox("free")->GetData(), (Bytes{1}));
    EXPECT_EQ(file->GetBox("FREE"), nullptr);
    EXPECT_EQ(file->GetBox("fre"), nullptr);
    EXPECT_EQ(file->GetTypedBox<FTYP>("free"), nullptr);
    EXPECT_EQ(file->GetTypedBox<FTYP>("pitm"), nullptr);
    ASSERT_NE(file->GetTypedBox<FTYP>("ftyp"), nullptr);
    EXPECT_EQ(file->GetTypedBox<FTYP>("ftyp")->GetMajorBrand(), "heic");
}

TEST(Container, AddBoxAppendsAndIgnoresNull)
{
    ContainerBox container("test");
    container.AddBox(nullptr);
    container.AddBox(std::make_shared<Box>("abcd"));
    container.AddBox(std::make_shared<Box>("efgh"));
    EXPECT_EQ(NamesOf(container), (std::vector<std::string>{"abcd", "efgh"}));
}

TEST(Description, NestedBoxesMatchTheDocumentedText)
{
    const auto file = ParseBytes(Concat({MakeBox("ftyp", Writer().Chars("mif1").U32(0)), MakeFullBox("meta", 0, 0, Pitm(1)), Free()}));
    const std::string expected = "[ ISOBMFF::File ]\n"
                                 "{\n"
                                 "    [ ftyp ]\n"
                                 "    {\n"
                                 "        - Major brand:       mif1\n"
                                 "        - Minor version:     0\n"
                                 "        - Compatible brands: \n"
                                 "    }\n"
                                 "    [ meta ]\n"
                                 "    {\n"
                                 "        - Version: 0\n"
                                 "        - Flags:   0x00000000\n"
                                 "    }\n"
                                 "    {\n"
                                 "        [ pitm ]\n"
                                 "        {\n"
                                 "            - Version: 0\n"
                                 "            - Flags:   0x00000000\n"
                                 "            - Item ID: 1\n"
                                 "        }\n"
                                 "    }\n"
                                 "    [ free ]\n"
                                 "}";
    EXPECT_EQ(file->ToString(), expected);
}

TEST(Description, WriteDescriptionIndentsByLevel)
{
    const auto pitm = ReadBox<PITM>(Writer().FullHeader(0, 0x10203).U16(42));
    std::ostringstream os;
    pitm->WriteDescription(os, 2);
    EXPECT_EQ(os.str(), "        [ pitm ]\n"
                        "        {\n"
                        "            - Version: 0\n"
                        "            - Flags:   0x00010203\n"
                        "            - Item ID: 42\n"
                        "        }");
}

TEST(Description, BoxesWithoutPropertiesOrChildrenAreOneLine)
{
    EXPECT_EQ(ContainerBox("dinf").ToString(), "[ dinf ]");
    EXPECT_EQ(Box("free").ToString(), "[ free ]");
    EXPECT_EQ(File().ToString(), "[ ISOBMFF::File ]");
}

TEST(DescriptionHelpers, ToHexString)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "0x00000000"}, {1, "0x00000001"}, {0xABCDEF, "0x00ABCDEF"}, {0xFFFFFFFF, "0xFFFFFFFF"}};
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(ToHexString(value), text);
    }
}

TEST(DescriptionHelpers, JoinStrings)
{
    EXPECT_EQ(JoinStrings({}), "");
    EXPECT_EQ(JoinStrings({"mif1"}), "mif1");
    EXPECT_EQ(JoinStrings({"mif1", "heic"}), "mif1, heic");
    EXPECT_EQ(JoinStrings({"", "a", ""}), ", a, ");
}
