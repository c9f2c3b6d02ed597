/*
 * Runs the Parser end to end on byte buffers built in memory. The tests cover which first boxes it
 * accepts, the error text it throws, the File it keeps after success or failure, and how its box
 * registry, info store and options behave. Errors are caught as strings through ErrorOf, so an
 * empty string means the call did not throw. The ParseError helpers wrap the bytes in a
 * BinaryDataStream and run one Parse. The overload that takes a Parser lets a test inspect that
 * same parser's File afterwards.
 */
#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/ISOBMFF.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    // A small ftyp box whose payload holds a major brand of heic, a zero minor version and one
    // compatible brand. Tests that need a well-formed file type reuse it.
    Bytes Ftyp()
    {
        return MakeBox("ftyp", Writer().Chars("heic").U32(0).Chars("mif1"));
    }

    // Returns the caught error text, or an empty string when Parse succeeds. The parser is taken
    // by reference so the caller can read the File it left behind.
    std::string ParseError(const Bytes& bytes, Parser& parser)
    {
        BinaryDataStream stream(bytes);
        return ErrorOf([&] { parser.Parse(stream); });
    }

    // Uses a fresh Parser when a test only cares about the error text.
    std::string ParseError(const Bytes& bytes)
    {
        Parser parser;
        return ParseError(bytes, parser);
    }

    // A Box subclass named ftyp whose only role is to be a distinct dynamic type, so a
    // dynamic_pointer_cast can show which factory created a box.
    class MarkedBox : public Box
    {
    public:
        MarkedBox() : Box("ftyp") {}
    };
}

// Empty input fails before any type check, with its own message. Seven bytes are too few for a
// box, an unknown lowercase name fails the type check, and FTYP fails because names compare case
// by case. A buffer from another format fails the same way.
TEST(Parser, RejectsInputsThatAreNotMediaFiles)
{
    EXPECT_EQ(ParseError({}), "Cannot read file");
    EXPECT_EQ(ParseError(Bytes(7, 0)), "Data is not an ISO media file");
    EXPECT_EQ(ParseError(MakeBox("abcd")), "Data is not an ISO media file");
    EXPECT_EQ(ParseError(MakeBox("FTYP")), "Data is not an ISO media file");
    EXPECT_EQ(ParseError({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0}), "Data is not an ISO media file");
}

// Only the type of the first box is checked. Each listed name, even with an empty payload, gives a
// File with exactly one box. The ftyp payload stops after the minor version and lists no
// compatible brands, and it is still accepted.
TEST(Parser, AcceptsEachFirstBoxTypeAndChecksNothingElseOfIt)
{
    for (const char* type : {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "sinf"})
    {
        SCOPED_TRACE(type);
        Parser parser;
        const Bytes payload = std::string_view(type) == "ftyp" ? Writer().Chars("heic").U32(0).Build() : Bytes();
        EXPECT_EQ(ParseError(MakeBox(type, payload), parser), "");
        ASSERT_NE(parser.GetFile(), nullptr);
        EXPECT_EQ(parser.GetFile()->GetBoxes().size(), 1u);
    }
}

// A free box may come before ftyp, and both end up as top-level boxes of the File.
TEST(Parser, FirstBoxMayPrecedeTheFileType)
{
    const auto file = ParseBytes(Concat({MakeBox("free", {0}), Ftyp()}));
    ASSERT_EQ(file->GetBoxes().size(), 2u);
    EXPECT_NE(file->GetTypedBox<FTYP>("ftyp"), nullptr);
}

// A header claiming 100 bytes with only 20 behind it fails with NotEnoughData, yet the parser
// already holds an empty File rather than null.
TEST(Parser, FailureKeepsTheFileReadSoFar)
{
    Parser parser;
    EXPECT_EQ(ParseError(Concat({BoxHeader(100, "ftyp"), Bytes(20, 0)}), parser), NotEnoughData);
    ASSERT_NE(parser.GetFile(), nullptr);
    EXPECT_TRUE(parser.GetFile()->GetBoxes().empty());

    // Here the complete ftyp is read and kept before the size-0 free header with nothing after it
    // fails. So boxes read before a failure survive it.
    EXPECT_EQ(ParseError(Concat({Ftyp(), BoxHeader(0, "free")}), parser), NotEnoughData);
    ASSERT_EQ(parser.GetFile()->GetBoxes().size(), 1u);
}

// Parsing starts at the stream's current offset (4, just past the four filler bytes) and consumes
// the stream to its end.
TEST(Parser, ParsesFromTheCurrentPosition)
{
    Parser parser;
    BinaryDataStream stream(Concat({Bytes{9, 9, 9, 9}, Ftyp()}));
    stream.Seek(4, SeekDirection::Begin);
    parser.Parse(stream);
    EXPECT_NE(parser.GetFile()->GetTypedBox<FTYP>("ftyp"), nullptr);
    EXPECT_EQ(stream.BytesAvailable(), 0u);
}

// Each successful Parse installs a new File object instead of clearing the old one. A shared_ptr
// kept from an earlier parse therefore still sees its own boxes.
TEST(Parser, EachParseReplacesTheFile)
{
    Parser parser;
    ParseError(Ftyp(), parser);
    const auto first = parser.GetFile();
    ParseError(MakeBox("free"), parser);
    EXPECT_NE(parser.GetFile(), first);
    EXPECT_EQ(parser.GetFile()->GetBox("ftyp"), nullptr);
    EXPECT_NE(first->GetBox("ftyp"), nullptr) << "a kept File outlives the next parse";

    // A rejected input leaves the previous file in place.
    ParseError(MakeBox("abcd"), parser);
    // The File from the free box is still the one installed after the rejected abcd input.
    EXPECT_NE(parser.GetFile()->GetBox("free"), nullptr);
}

// An mdat declaring 1000 bytes with only 10 present fails in two different ways. With SkipMdatData
// the parser seeks past the payload and the seek fails with InvalidSeekOffset. The default path
// reads the payload and runs out with NotEnoughData.
TEST(Parser, TopLevelMdatPastTheEnd)
{
    const Bytes bytes = Concat({Ftyp(), BoxHeader(1000, "mdat"), Bytes(10, 0)});
    Parser skipping;
    skipping.AddOption(Parser::Options::SkipMdatData);
    EXPECT_EQ(ParseError(bytes, skipping), InvalidSeekOffset);
    EXPECT_EQ(ParseError(bytes), NotEnoughData);
}

// Both registration calls reject names of 0, 3 or 5 characters with the same message. A name whose
// fourth character is a space counts as four and is accepted.
TEST(Parser, RegisterBoxRequiresFourBytes)
{
    Parser parser;
    const auto factory = [] { return std::make_shared<Box>("abc"); };
    for (const char* type : {"", "abc", "abcde"})
    {
        EXPECT_EQ(ErrorOf([&] { parser.RegisterBox(type, factory); }), "Box name should be 4 characters long") << type;
        EXPECT_EQ(ErrorOf([&] { parser.RegisterContainerBox(type); }), "Box name should be 4 characters long") << type;
    }
    EXPECT_EQ(ErrorOf([&] { parser.RegisterBox("url ", factory); }), "");
}

// A factory that returns null makes the parser drop the box wherever it appears. The top-level
// free and the free nested in meta both vanish, leaving ftyp, meta and skip at top level and meta
// with no children.
TEST(Parser, FactoryReturningNullDropsTheBoxes)
{
    Parser parser;
    parser.RegisterBox("free", [] { return std::shared_ptr<Box>(); });
    EXPECT_EQ(ParseError(Concat({Ftyp(), MakeBox("free", {1}), MakeFullBox("meta", 0, 0, MakeBox("free")), MakeBox("skip")}), parser), "");
    const auto file = parser.GetFile();
    ASSERT_EQ(file->GetBoxes().size(), 3u);
    EXPECT_EQ(file->GetBox("free"), nullptr);
    EXPECT_TRUE(file->GetTypedBox<META>("meta")->GetBoxes().empty());
}

// A later RegisterBox for a name overrides the built-in FTYP factory. RegisterContainerBox turns
// an otherwise plain type into a ContainerBox.
TEST(Parser, RegisteringAgainReplacesTheFactory)
{
    Parser parser;
    parser.RegisterBox("ftyp", [] { return std::make_shared<MarkedBox>(); });
    EXPECT_NE(std::dynamic_pointer_cast<MarkedBox>(parser.CreateBox("ftyp")), nullptr);

    parser.RegisterContainerBox("free");
    EXPECT_NE(std::dynamic_pointer_cast<ContainerBox>(parser.CreateBox("free")), nullptr);

    // An empty factory falls back to a plain box.
    parser.RegisterBox("ftyp", Parser::BoxFactory());
    const auto fallback = parser.CreateBox("ftyp");
    // typeid compares the exact dynamic type, so any subclass of Box, including FTYP, would fail
    // this check.
    EXPECT_EQ(typeid(*fallback), typeid(Box));
    EXPECT_EQ(fallback->GetName(), "ftyp");
}

// Checks the default registry: 21 container names and 31 typed boxes, 52 in all. Each must be
// created with the exact expected class, the requested name and no data.
TEST(Parser, RegistryCreatesEveryStandardType)
{
    struct Entry
    {
        const char* type;
        std::function<bool(const std::shared_ptr<Box>&)> isExpectedClass;
    };
    // exactly captures the type_info by reference. typeid yields objects that live for the whole
    // program, so the returned lambda stays valid after this call.
    const auto exactly = [](const std::type_info& expected) {
        return [&expected](const std::shared_ptr<Box>& box) { return typeid(*box) == expected; };
    };
    std::vector<Entry> entries;
    for (const char* type : {"moov", "trak", "edts", "mdia", "minf", "stbl", "mvex", "moof", "traf", "mfra", "meco",
                             "mere", "dinf", "ipro", "sinf", "iprp", "fiin", "paen", "strk", "tapt", "schi"})
    {
        entries.push_back({type, exactly(typeid(ContainerBox))});
    }
    const Entry typed[] = {
        {"ftyp", exactly(typeid(FTYP))}, {"mvhd", exactly(typeid(MVHD))}, {"tkhd", exactly(typeid(TKHD))},
        {"meta", exactly(typeid(META))}, {"hdlr", exactly(typeid(HDLR))}, {"pitm", exactly(typeid(PITM))},
        {"iinf", exactly(typeid(IINF))}, {"dref", exactly(typeid(DREF))}, {"url ", exactly(typeid(URL))},
        {"urn ", exactly(typeid(URN))},  {"iloc", exactly(typeid(ILOC))}, {"iref", exactly(typeid(IREF))},
        {"infe", exactly(typeid(INFE))}, {"irot", exactly(typeid(IROT))}, {"hvcC", exactly(typeid(HVCC))},
        {"dimg", exactly(typeid(DIMG))}, {"thmb", exactly(typeid(THMB))}, {"cdsc", exactly(typeid(CDSC))},
        {"colr", exactly(typeid(COLR))}, {"ispe", exactly(typeid(ISPE))}, {"ipma", exactly(typeid(IPMA))},
        {"pixi", exactly(typeid(PIXI))}, {"ipco", exactly(typeid(IPCO))}, {"stsd", exactly(typeid(STSD))},
        {"frma", exactly(typeid(FRMA))}, {"schm", exactly(typeid(SCHM))}, {"clap", exactly(typeid(CLAP))},
        {"imir", exactly(typeid(IMIR))}, {"a1op", exactly(typeid(A1OP))}, {"a1lx", exactly(typeid(A1LX))},
        {"lsel", exactly(typeid(LSEL))},
    };
    entries.insert(entries.end(), std::begin(typed), std::end(typed));
    // The count guards against a name dropped from either list above before the plain-box names
    // are appended.
    ASSERT_EQ(entries.size(), 52u);

    // Everything else, including near misses of registered names, is a plain box.
    for (const char* type : {"mdat", "free", "idat", "uuid", "stco", "hvcc", "url", "grpl", "HVCC"})
    {
        entries.push_back({type, exactly(typeid(Box))});
    }

    // CreateBox works on a const Parser, so creating a box only reads the registry.
    const Parser parser;
    for (const Entry& entry : entries)
    {
        SCOPED_TRACE(entry.type);
        const auto box = parser.CreateBox(entry.type);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(entry.isExpectedClass(box)) << typeid(*box).name();
        EXPECT_EQ(box->GetName(), entry.type);
        EXPECT_TRUE(box->GetData().empty());
    }
}

// Info is keyed by exact, case-sensitive name and holds raw pointers that the parser does not own.
// Setting null reads back as null, exactly like a name never set, and a second SetInfo replaces
// the first pointer.
TEST(Parser, InfoStore)
{
    Parser parser;
    int first = 1;
    int second = 2;
    EXPECT_EQ(parser.GetInfo("iref"), nullptr);
    parser.SetInfo("iref", nullptr);
    EXPECT_EQ(parser.GetInfo("iref"), nullptr);
    parser.SetInfo("iref", &first);
    EXPECT_EQ(parser.GetInfo("iref"), &first);
    parser.SetInfo("iref", &second);
    EXPECT_EQ(parser.GetInfo("iref"), &second);
    EXPECT_EQ(parser.GetInfo("IREF"), nullptr);
    parser.SetInfo("iref", nullptr);
    EXPECT_EQ(parser.GetInfo("iref"), nullptr);
}

// A new parser has no options and prefers null-terminated strings until told otherwise.
TEST(Parser, OptionsAndPreferredStringType)
{
    Parser parser;
    EXPECT_FALSE(parser.HasOption(Parser::Options::SkipMdatData));
    parser.AddOption(Parser::Options::SkipMdatData);
    EXPECT_TRUE(parser.HasOption(Parser::Options::SkipMdatData));

    EXPECT_EQ(parser.GetPreferredStringType(), Parser::StringType::NullTerminated);
    parser.SetPreferredStringType(Parser::StringType::Pascal);
    EXPECT_EQ(parser.GetPreferredStringType(), Parser::StringType::Pascal);
}

// The File's description is only its name followed by its child boxes, indented four spaces,
// because it shows no properties of its own.
TEST(Parser, FileDescriptionHasNoPropertiesBlock)
{
    const auto file = ParseBytes(MakeBox("free"));
    EXPECT_EQ(file->GetName(), "ISOBMFF::File");
    EXPECT_TRUE(file->GetDisplayableProperties().empty());
    EXPECT_EQ(file->ToString(), "[ ISOBMFF::File ]\n{\n    [ free ]\n}");
}
