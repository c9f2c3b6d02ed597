// Boxes describing themselves to inspectors: what each box reports and in which order, the text
// and JSON forms of every kind of value, and JSON strings that stay valid whatever bytes a
// file holds.

#include "isobmff/BoxInspector.hpp"
#include "isobmff/ItemBoxes.hpp"
#include "isobmff/JSONInspector.hpp"
#include "isobmff/TextInspector.hpp"
#include "tests/fixtures/JSONReader.hpp"
#include "tests/isobmff/BoxBuilder.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    // Writes every call as one compact trace: "box meta(Version=0,Flags=0)[box pitm(...)]".
    class TraceInspector : public BoxInspector
    {
    public:
        // Opens a nested object in the trace. If a parent is open, its child count decides the
        // separator: the first child closes the parent's field list with ")[" and later children
        // add ",". For example, pitm is meta's first child, so the trace reads
        // "Flags=0x00000000)[box pitm(". A fresh Counts is then pushed for the new object.
        void StartObject(ObjectKind kind, const std::string& name) override
        {
            if (!open.empty())
            {
                // The post-increment tests the count before it is bumped, so only the first child
                // sees 0.
                trace += open.back().children++ == 0 ? ")[" : ",";
            }
            trace += (kind == ObjectKind::Box ? "box " : "record ") + name + "(";
            open.push_back({});
        }

        void AddField(std::string_view name, const FieldValue& value) override
        {
            // Only the first field of an object goes without a leading comma. The value text is
            // whatever DescribeFieldValue gives; the expected traces show flags as "0x00000000"
            // and number lists as "2, 3".
            trace += (open.back().fields++ == 0 ? "" : ",") + std::string(name) + "=" + DescribeFieldValue(value);
        }

        void EndObject() override
        {
            // A childless object still has its "(" open, so it closes with ")", as in "box
            // free()". An object with children already wrote ")[" for its first child, so only "]"
            // is left.
            trace += open.back().children == 0 ? ")" : "]";
            // Popping makes the parent's counts the innermost again, so the next sibling's
            // StartObject adds "," under that parent.
            open.pop_back();
        }

        // Holds the whole trace built so far. Tests read it after Inspect returns.
        std::string trace;

    private:
        // Tracks, for one open object, how many fields and children it has written so far. These
        // counts choose the separators.
        struct Counts
        {
            int fields = 0;
            int children = 0;
        };
        // A stack with one entry per object still open; back() is the innermost. An empty stack
        // means the next StartObject begins a top-level object.
        std::vector<Counts> open;
    };

    // One field of every kind, in a box holding a record.
    void ShowEveryKindOfValue(BoxInspector& inspector)
    {
        inspector.StartObject(BoxInspector::ObjectKind::Box, "test");
        // The largest 64-bit value. The JSON test reads it back exactly, so it must be written as
        // an integer without losing precision.
        inspector.AddNumber("Number", 18446744073709551615u);
        // The expected text shows this as "0x000000AB" (eight hex digits), while JSON writes the
        // plain number 171.
        inspector.AddHexNumber("Flags", 0xAB, 8);
        inspector.AddReal("Width", 1.5);
        inspector.AddBool("Essential", true);
        inspector.AddBool("Hidden", false);
        // The embedded quotes are passed unchanged by the text form but must be escaped in JSON.
        inspector.AddString("Name", "a \"quoted\" name");
        // The text form writes "00 AB 7F" and JSON writes the string "00ab7f". This checks the
        // zero byte and both case conventions.
        inspector.AddBytes("Data", {0x00, 0xAB, 0x7F});
        inspector.AddStrings("Brands", {"mif1", "heic"});
        inspector.AddNumbers("IDs", {1, 2, 3});
        inspector.AddNamedNumbers("Matrix", {{"a", 65536}, {"b", 0}});
        // Opened after the box's fields, so the record becomes the box's only child in both forms.
        inspector.StartObject(BoxInspector::ObjectKind::Record, "Entry");
        // Empty values. The text form writes nothing after the label, and JSON writes "" for bytes
        // and [] for numbers.
        inspector.AddBytes("Empty", {});
        inspector.AddNumbers("None", {});
        inspector.EndObject();
        inspector.EndObject();
    }

    // Runs a JSONInspector over the object into a string stream and returns what was written.
    std::string JSONOf(const DisplayableObject& object)
    {
        std::ostringstream os;
        JSONInspector inspector(os);
        object.Inspect(inspector);
        return os.str();
    }

    // A file with a meta box that holds pitm, an iloc of version 1 with two items and three
    // extents, and a reference box, so that boxes, records and both kinds of children appear.
    Bytes FileWithItems()
    {
        // The iloc payload for version 1. 0x44 gives 4-byte offsets and lengths; 0x00 gives no
        // base offset and no index. Then comes the item count of 2. Item 1 is written as ID 1,
        // construction method 0, data reference index 0, 1 extent, then offset 100 and length 20.
        // Item 2 has ID 2 and 2 extents: 200/30 and 300/40.
        const Bytes iloc = MakeFullBox("iloc", 1, 0,
                                       Writer()
                                           .U8(0x44)
                                           .U8(0x00)
                                           .U16(2)
                                           .U16(1)
                                           .U16(0)
                                           .U16(0)
                                           .U16(1)
                                           .U32(100)
                                           .U32(20)
                                           .U16(2)
                                           .U16(0)
                                           .U16(0)
                                           .U16(2)
                                           .U32(200)
                                           .U32(30)
                                           .U32(300)
                                           .U32(40));
        // A dimg reference from item 1, then a 16-bit count of 2, then items 2 and 3. The trace
        // shows these as "To item IDs=2, 3".
        const Bytes iref = MakeFullBox("iref", 0, 0, MakeBox("dimg", Writer().U16(1).U16(2).U16(2).U16(3)));
        // The free box comes first, so meta is child 1 of the file. The JSON tree test relies on
        // that index.
        return Concat({MakeBox("free"),
                       MakeFullBox("meta", 0, 0, Concat({MakeFullBox("pitm", 0, 0, Writer().U16(1)), iloc, iref}))});
    }
}

TEST(Inspect, BoxesReportFieldsThenChildrenInFileOrder)
{
    const auto file = ParseBytes(FileWithItems());
    // Collects the whole file's report in one string, so both the order and the nesting are
    // compared at once.
    TraceInspector trace;
    file->Inspect(trace);
    EXPECT_EQ(trace.trace,
              "box ISOBMFF::File()[box free(),box meta(Version=0,Flags=0x00000000)["
              "box pitm(Version=0,Flags=0x00000000,Item ID=1),"
              "box iloc(Version=1,Flags=0x00000000,Offset size=4,Length size=4,Base offset size=0,Index size=0,"
              "Items=2)["
              "record Item(Item ID=1,Construction method=0,Data reference index=0,Base offset=0,Extent count=1)["
              "record Extent(Index=0,Offset=100,Length=20)],"
              "record Item(Item ID=2,Construction method=0,Data reference index=0,Base offset=0,Extent count=2)["
              "record Extent(Index=0,Offset=200,Length=30),record Extent(Index=0,Offset=300,Length=40)]],"
              "box iref(Version=0,Flags=0x00000000)[box dimg(From item ID=1,To item IDs=2, 3)]]]");
}

// The text form and the property list are made from the same report as every other form.
TEST(Inspect, TextFormAndPropertiesComeFromTheReport)
{
    const auto file = ParseBytes(FileWithItems());
    std::ostringstream text;
    // The second argument sets the indentation level. Level 0 must match ToString exactly, and
    // level 1 in the next test shifts each line by four spaces.
    TextInspector inspector(text, 0);
    file->Inspect(inspector);
    EXPECT_EQ(text.str(), file->ToString());

    const auto meta = file->GetTypedBox<Container>("meta");
    ASSERT_NE(meta, nullptr);
    const auto iloc = std::dynamic_pointer_cast<ILOC>(meta->GetBox("iloc"));
    ASSERT_NE(iloc, nullptr);
    // Index 1 is the second item, with ID 2 and two extents. Its property list must carry the same
    // labels and values as its report.
    EXPECT_EQ(iloc->GetItems()[1]->GetDisplayableProperties(),
              (DisplayableProperties{{"Item ID", "2"},
                                     {"Construction method", "0"},
                                     {"Data reference index", "0"},
                                     {"Base offset", "0"},
                                     {"Extent count", "2"}}));
}

// Labels are padded to the longest label in their own object: "Essential:" here, and "Empty:"
// inside the record. The output ends without a trailing newline, and the real number is shown with
// six decimals.
TEST(TextInspector, WritesEveryKindOfValueInItsTextForm)
{
    std::ostringstream os;
    TextInspector inspector(os, 1);
    ShowEveryKindOfValue(inspector);
    EXPECT_EQ(os.str(), "    [ test ]\n"
                        "    {\n"
                        "        - Number:    18446744073709551615\n"
                        "        - Flags:     0x000000AB\n"
                        "        - Width:     1.500000\n"
                        "        - Essential: yes\n"
                        "        - Hidden:    no\n"
                        "        - Name:      a \"quoted\" name\n"
                        "        - Data:      00 AB 7F\n"
                        "        - Brands:    mif1, heic\n"
                        "        - IDs:       1, 2, 3\n"
                        "        - Matrix:    { a = 65536, b = 0 }\n"
                        "    }\n"
                        "    {\n"
                        "        [ Entry ]\n"
                        "        {\n"
                        "            - Empty: \n"
                        "            - None:  \n"
                        "        }\n"
                        "    }");
}

TEST(JSONInspector, WritesEveryKindOfValueInItsJSONForm)
{
    std::ostringstream os;
    JSONInspector inspector(os);
    ShowEveryKindOfValue(inspector);
    // The JSON output is compact. Boxes carry "type" and records carry "record", each with a
    // "fields" object and a "children" array.
    EXPECT_EQ(os.str(), R"({"type":"test","fields":{"Number":18446744073709551615,"Flags":171,"Width":1.5,)"
                        R"("Essential":true,"Hidden":false,"Name":"a \"quoted\" name","Data":"00ab7f",)"
                        R"("Brands":["mif1","heic"],"IDs":[1,2,3],"Matrix":{"a":65536,"b":0}},)"
                        R"("children":[{"record":"Entry","fields":{"Empty":"","None":[]},"children":[]}]})");
    // Parsing the output back shows it is valid JSON and that the largest 64-bit number and the
    // escaped quotes survive the round trip.
    const JSONReader::Value value = JSONReader::Parse(os.str());
    EXPECT_EQ(value["fields"]["Number"].Unsigned(), 18446744073709551615u);
    EXPECT_EQ(value["fields"]["Name"].text, "a \"quoted\" name");
}

TEST(JSONInspector, TopLevelObjectsAreSeparatedByCommas)
{
    std::ostringstream os;
    JSONInspector inspector(os);
    // Three boxes are inspected one after another into the same stream.
    for (const char* type : {"free", "skip", "wide"})
    {
        Box(type).Inspect(inspector);
    }
    // The output only parses as an array if the inspector writes a comma between top-level
    // objects.
    const std::string array = "[" + os.str() + "]";
    const JSONReader::Value value = JSONReader::Parse(array);
    ASSERT_EQ(value.items.size(), 3u);
    EXPECT_EQ(value.items[2]["type"].text, "wide");
    // A plain box with no fields still writes empty "fields" and "children" members.
    EXPECT_TRUE(value.items[0]["fields"].members.empty());
    EXPECT_TRUE(value.items[0]["children"].items.empty());
}

// Boxes, records and their nesting as the reader gives them back; numbers stay numbers even
// where the text form shows them in hexadecimal.
TEST(JSONInspector, TreeReadsBackWithItsNestingAndTypes)
{
    const auto file = ParseBytes(FileWithItems());
    const JSONReader::Value root = JSONReader::Parse(JSONOf(*file));
    EXPECT_EQ(root["type"].text, "ISOBMFF::File");
    // Child 0 of the file is the free box, so meta is at index 1.
    const JSONReader::Value& meta = root["children"].items.at(1);
    EXPECT_EQ(meta["type"].text, "meta");
    // Flags are written in hexadecimal in the text form but stay a JSON number here.
    EXPECT_EQ(meta["fields"]["Flags"].type, JSONReader::Value::Type::Number);
    EXPECT_EQ(meta["fields"]["Flags"].Unsigned(), 0u);

    // Meta's children are pitm, iloc and iref, in file order, so iloc is at index 1.
    const JSONReader::Value& iloc = meta["children"].items.at(1);
    EXPECT_EQ(iloc["type"].text, "iloc");
    EXPECT_EQ(iloc["fields"]["Items"].Unsigned(), 2u);
    const JSONReader::Value& second = iloc["children"].items.at(1);
    EXPECT_EQ(second["record"].text, "Item");
    // A record carries "record" instead of "type", so a reader can tell records from boxes.
    EXPECT_FALSE(second.Has("type"));
    ASSERT_EQ(second["children"].items.size(), 2u);
    EXPECT_EQ(second["children"].items[1]["record"].text, "Extent");
    EXPECT_EQ(second["children"].items[1]["fields"]["Offset"].Unsigned(), 300u);

    // iref is meta's child 2, and dimg is its first child.
    const JSONReader::Value& dimg = meta["children"].items.at(2)["children"].items.at(0);
    EXPECT_EQ(dimg["type"].text, "dimg");
    // The item list shown as "2, 3" in the text form is a real JSON array here.
    ASSERT_EQ(dimg["fields"]["To item IDs"].type, JSONReader::Value::Type::Array);
    EXPECT_EQ(dimg["fields"]["To item IDs"].items.at(1).Unsigned(), 3u);
}

TEST(JSONString, EscapesWhatJSONForbidsAndKeepsValidUTF8)
{
    struct Case
    {
        const char* description;
        std::string input;
        std::string json;    // as written
        std::string decoded; // as a JSON reader gives it back
    };
    const Case cases[] = {
        {"plain", "heic", R"("heic")", "heic"},
        {"quotes and backslashes", R"(a"b\c)", R"("a\"b\\c")", R"(a"b\c)"},
        {"named control characters", "\b\f\n\r\t", R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {"other control characters", std::string("\0\x01\x1F", 3), R"("\u0000\u0001\u001f")",
         std::string("\0\x01\x1F", 3)},
        {"delete and slash pass", "\x7F/", "\"\x7F/\"", "\x7F/"},
        {"two-byte UTF-8", "\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"", "\xC3\xA9t\xC3\xA9"},
        {"three- and four-byte UTF-8", "\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xE2\x82\xAC\xF0\x9F\x98\x80\"",
         "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"lone Latin-1 byte", "\xA9nam", R"("\u00a9nam")", "\xC2\xA9nam"},
        {"stray continuation byte", "a\x80", R"("a\u0080")", "a\xC2\x80"},
        {"overlong form", "\xC0\xAF", R"("\u00c0\u00af")", "\xC3\x80\xC2\xAF"},
        {"encoded surrogate", "\xED\xA0\x80", R"("\u00ed\u00a0\u0080")", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")",
         "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"sequence cut short", "\xE2\x82", R"("\u00e2\u0082")", "\xC3\xA2\xC2\x82"},
        {"cut short before a valid one", "\xE2\xC3\xA9", "\"\\u00e2\xC3\xA9\"", "\xC3\xA2\xC3\xA9"},
    };
    for (const Case& c : cases)
    {
        // Labels any failure with the case's description.
        SCOPED_TRACE(c.description);
        std::ostringstream os;
        WriteJSONString(os, c.input);
        EXPECT_EQ(os.str(), c.json);
        // Checking the decoded text as well as the written form proves the escapes mean what they
        // should to a real reader.
        const JSONReader::Value value = JSONReader::Parse(os.str());
        EXPECT_EQ(value.type, JSONReader::Value::Type::String);
        EXPECT_EQ(value.text, c.decoded);
    }
}

// The reader the tests rely on must refuse what is not JSON, or the checks above prove
// nothing.
TEST(JSONString, TestReaderRefusesInvalidDocuments)
{
    // These cover trailing commas, a missing colon, a raw control character, a raw invalid byte,
    // an unknown escape, a lone surrogate escape, a leading zero, an incomplete number, two
    // top-level values, a truncated literal and single quotes.
    const std::string invalid[] = {
        "",
        "{\"a\":1,}",
        "[1,]",
        "{\"a\" 1}",
        "\"raw\ncontrol\"",
        "\"\xA9\"",
        "\"\\x41\"",
        "\"\\ud800\"",
        "01",
        "1.",
        "-",
        "{} {}",
        "nul",
        "'single'",
    };
    for (const std::string& text : invalid)
    {
        SCOPED_TRACE(text);
        EXPECT_THROW(JSONReader::Parse(text), std::runtime_error);
    }
    // The reader must still accept whitespace, exponents, literals and a surrogate-pair escape.
    // The pair decodes to the same four bytes as the four-byte UTF-8 case above.
    EXPECT_EQ(JSONReader::Parse(" {\"a\" : [1.5e-3, true, null, \"\\ud83d\\ude00\"]} ")["a"].items[3].text,
              "\xF0\x9F\x98\x80");
}
