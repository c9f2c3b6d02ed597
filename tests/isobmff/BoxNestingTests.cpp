// Boxes nested deeper than the parser accepts end the parse with a message instead of
// exhausting the stack, whichever kind of box does the nesting; the bound is released on every
// exit, so a parser stays usable after a failure.

#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::ByteWriter;
    using HEICTest::MakeBox;
    using HEICTest::MakeFullBox;

    constexpr const char* tooDeep = "Boxes are nested too deeply";

    // A kind of box that holds child boxes, each read through a different reader.
    struct NestingKind
    {
        const char* name;
        std::function<ByteVector(const ByteVector& child)> wrap;
    };

    // Shows the kind by name where GoogleTest prints the parameter, instead of its raw bytes.
    void PrintTo(const NestingKind& kind, std::ostream* os)
    {
        *os << kind.name;
    }

    const NestingKind nestingKinds[] = {
        {"PlainContainer", [](const ByteVector& child) { return MakeBox("moov", child); }},
        {"PropertyContainer", [](const ByteVector& child) { return MakeBox("ipco", child); }},
        {"Meta", [](const ByteVector& child) { return MakeFullBox("meta", 0, 0, child); }},
        {"ItemReferences", [](const ByteVector& child) { return MakeFullBox("iref", 0, 0, child); }},
        {"DataReferences",
         [](const ByteVector& child) { return MakeFullBox("dref", 0, 0, ByteWriter().UInt32(1).Append(child).Data()); }},
        {"SampleDescriptions",
         [](const ByteVector& child) { return MakeFullBox("stsd", 0, 0, ByteWriter().UInt32(1).Append(child).Data()); }},
    };

    // "ftyp", then `wrappers` boxes of one kind around a "free" box: the outermost box is at
    // depth 1 and "free" at depth wrappers + 1.
    ByteVector NestedFile(const NestingKind& kind, std::size_t wrappers)
    {
        ByteVector nested = MakeBox("free", {});
        for (std::size_t level = 0; level < wrappers; ++level)
        {
            nested = kind.wrap(nested);
        }
        return ByteWriter()
            .Append(MakeBox("ftyp", ByteWriter().FourCC("heic").UInt32(0).FourCC("heic").Data()))
            .Append(nested)
            .Data();
    }

    std::string ParseError(ISOBMFF::Parser& parser, const ByteVector& bytes)
    {
        ISOBMFF::BinaryDataStream stream(bytes);
        try
        {
            parser.Parse(stream);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }

    class BoxNesting : public testing::TestWithParam<NestingKind>
    {
    };

    TEST_P(BoxNesting, DeepestAcceptedLevelReadsAndOneMoreFails)
    {
        const std::size_t deepest = ISOBMFF::Parser::MaximumNestingDepth;

        ISOBMFF::Parser accepting;
        EXPECT_EQ(ParseError(accepting, NestedFile(GetParam(), deepest - 1)), "");
        const std::string description = accepting.GetFile()->ToString();
        EXPECT_NE(description.find("\n" + std::string(deepest * 4, ' ') + "[ free ]"), std::string::npos);

        ISOBMFF::Parser refusing;
        EXPECT_EQ(ParseError(refusing, NestedFile(GetParam(), deepest)), tooDeep);
        // The boxes before the failing one stay in the tree.
        ASSERT_EQ(refusing.GetFile()->GetBoxes().size(), 1u);
        EXPECT_EQ(refusing.GetFile()->GetBoxes()[0]->GetName(), "ftyp");
    }

    INSTANTIATE_TEST_SUITE_P(EveryReaderOfChildren, BoxNesting, testing::ValuesIn(nestingKinds),
                             [](const testing::TestParamInfo<NestingKind>& info) { return info.param.name; });

    // 20,000 nested headers in 160 KB: once a copy of the rest of the file per level (over a
    // gigabyte) and a stack 20,000 readers deep.
    TEST(BoxNestingBound, HeaderOnlyFileOfTwentyThousandLevelsFailsAtOnce)
    {
        ByteVector bytes;
        constexpr uint32_t levels = 20000;
        bytes.reserve(levels * 8);
        for (uint32_t level = 0; level < levels; ++level)
        {
            const uint32_t size = (levels - level) * 8;
            const ByteVector header = ByteWriter().UInt32(size).FourCC(level == 0 ? "moov" : "trak").Data();
            bytes.insert(bytes.end(), header.begin(), header.end());
        }
        ISOBMFF::Parser parser;
        EXPECT_EQ(ParseError(parser, bytes), tooDeep);
    }

    TEST(BoxNestingBound, ParserReadsNormallyAfterADeepFileFailed)
    {
        const NestingKind& kind = nestingKinds[0];
        ISOBMFF::Parser parser;
        EXPECT_EQ(ParseError(parser, NestedFile(kind, ISOBMFF::Parser::MaximumNestingDepth + 10)), tooDeep);
        EXPECT_EQ(ParseError(parser, NestedFile(kind, ISOBMFF::Parser::MaximumNestingDepth - 1)), "");
    }
}
