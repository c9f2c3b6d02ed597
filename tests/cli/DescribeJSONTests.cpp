// heicconv describe --json: one valid JSON document per file, on a line of its own, with the
// same boxes as the text form, numbers as numbers, and for a file that fails the boxes read
// before the failure followed by the failure's code and text.

#include "tests/fixtures/FeatureFiles.hpp"
#include "tests/fixtures/JSONReader.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/isobmff/BoxBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

using namespace BoxBuilder;
using JSONReader::Value;

namespace
{
    const std::string Heicconv = HEIC_BINARY_DIR "/bin/heicconv";

    // Builds "describe", then "--json" when asked, then the paths in the given order; for example
    // Describe({a, b}, true) runs heicconv with describe --json a b, and each file's document
    // comes out in that order.
    ProcessResult Describe(const std::vector<std::string>& paths, bool json)
    {
        std::vector<std::string> arguments = {"describe"};
        if (json)
        {
            arguments.push_back("--json");
        }
        arguments.insert(arguments.end(), paths.begin(), paths.end());
        return RunProcess(Heicconv, arguments);
    }

    // Each line of out parsed as one document; out must end with a line break.
    std::vector<Value> Documents(const std::string& out)
    {
        // Checked apart from the parsing, because a last line without a line break would still
        // come back as a line and parse.
        EXPECT_TRUE(out.empty() || out.back() == '\n');
        std::vector<Value> documents;
        for (const std::string& line : TextLines(out))
        {
            try
            {
                // Each line must be a whole JSON value on its own; a document split over lines
                // fails here.
                documents.push_back(JSONReader::Parse(line));
            }
            catch (const std::exception& error)
            {
                // The line is cut to 2000 characters to keep the failure report readable.
                ADD_FAILURE() << error.what() << "\n" << line.substr(0, 2000);
                // An empty value stands in for a line that did not parse, so documents[i] still
                // belongs to the i-th path and the callers' size checks still hold.
                documents.emplace_back();
            }
        }
        return documents;
    }

    // Names of the boxes and records in document order, as the text form titles them.
    void CollectNames(const Value& object, std::vector<std::string>& names)
    {
        // A node with "type" is a box; any other node is titled by its "record" name, which is
        // what the text form prints between the brackets.
        names.push_back(object.Has("type") ? object["type"].text : object["record"].text);
        // Every node must carry a "fields" object even when it has no fields, as the "mdat" in the
        // first test shows with {}.
        EXPECT_EQ(object["fields"].type, Value::Type::Object);
        for (const Value& child : object["children"].items)
        {
            CollectNames(child, names);
        }
    }

    // Walks depth first, parent before children, which is the order in which the text form prints
    // its titles, so both lists can be compared as wholes.
    std::vector<std::string> JSONNames(const Value& document)
    {
        std::vector<std::string> names;
        for (const Value& box : document["boxes"].items)
        {
            CollectNames(box, names);
        }
        return names;
    }

    // The "[ NAME ]" titles of a text description, without the file's own.
    std::vector<std::string> TextNames(const std::string& description)
    {
        std::vector<std::string> names;
        for (const std::string& line : TextLines(description))
        {
            // Leading spaces are dropped. For a line of only spaces find_first_not_of gives npos,
            // and std::min turns that into the line's size, so substr returns "" instead of
            // throwing.
            const std::string title = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            // The length of at least 4 keeps "[ " and " ]" from overlapping; "[ ftyp ]" passes and
            // gives "ftyp".
            if (title.size() >= 4 && title.rfind("[ ", 0) == 0 && title.compare(title.size() - 2, 2, " ]") == 0)
            {
                names.push_back(title.substr(2, title.size() - 4));
            }
        }
        // The text form opens with a title for the file itself, and the JSON form has no node for
        // that title.
        if (!names.empty() && names.front() == "ISOBMFF::File")
        {
            names.erase(names.begin());
        }
        return names;
    }

    // What a document says went wrong: "" when nothing did, else "CODE: MESSAGE".
    std::string ErrorOf(const Value& document)
    {
        if (!document.Has("error"))
        {
            return "";
        }
        const Value& error = document["error"];
        // A missing code shows as "?", which the cut-file checks reject as a failure without a
        // code.
        return (error.Has("code") ? error["code"].text : "?") + ": " + error["message"].text;
    }

    Bytes TinyFile()
    {
        // An "ftyp" (major brand "heic", minor version 0, brands "mif1" and "heic"), a "meta"
        // holding a "pitm" with item ID 1, and an "mdat" of 16 bytes; the first test expects
        // exactly these fields.
        return Concat({MakeBox("ftyp", Writer().Chars("heic").U32(0).Chars("mif1").Chars("heic")),
                       MakeFullBox("meta", 0, 0, MakeFullBox("pitm", 0, 0, Writer().U16(1))),
                       MakeBox("mdat", Bytes(16, 0xAB))});
    }
}

TEST(DescribeJSON, OneDocumentPerFileWithNumbersAsNumbers)
{
    HEICTest::TemporaryFolder folder;
    const std::string tiny = folder.Write("tiny.heic", TinyFile());
    const std::string free = folder.Write("free.heic", MakeBox("free"));
    const ProcessResult result = Describe({tiny, free}, true);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // The exact bytes are expected: numbers are bare (Minor version 0, Item ID 1), brands form an
    // array, and boxes without fields or children still give {} and [].
    EXPECT_EQ(result.out,
              R"({"path":")" + tiny + R"(","boxes":[)"
              R"({"type":"ftyp","fields":{"Major brand":"heic","Minor version":0,"Compatible brands":["mif1","heic"]},"children":[]},)"
              R"({"type":"meta","fields":{"Version":0,"Flags":0},"children":[)"
              R"({"type":"pitm","fields":{"Version":0,"Flags":0,"Item ID":1},"children":[]}]},)"
              R"({"type":"mdat","fields":{},"children":[]}]})"
              "\n"
              R"({"path":")" + free + R"(","boxes":[{"type":"free","fields":{},"children":[]}]})"
              "\n");
    EXPECT_EQ(Documents(result.out).size(), 2u);
}

// An AVIF file's "av1C" in both forms: its fields, then the configuration OBUs in hexadecimal.
TEST(DescribeJSON, AV1ConfigurationInBothForms)
{
    HEICTest::TemporaryFolder folder;
    // The last three payload bytes are the ones the text form is expected to print under "Config
    // OBUs".
    const Bytes av1c = MakeBox("av1C", {0x81, 0x05, 0x0C, 0x00, 0x0A, 0x01, 0x20});
    const std::string path = folder.Write(
        "tiny.avif", Concat({MakeBox("ftyp", Writer().Chars("avif").U32(0).Chars("mif1").Chars("avif")),
                             MakeFullBox("meta", 0, 0, MakeBox("iprp", MakeBox("ipco", av1c)))}));

    const ProcessResult text = Describe({path}, false);
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    EXPECT_NE(text.out.find("[ av1C ]"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("- Seq level idx 0:                      5\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("- Config OBUs:                          0A 01 20\n"), std::string::npos) << text.out;

    const ProcessResult json = Describe({path}, true);
    ASSERT_EQ(json.exitStatus, 0) << json.err;
    const std::vector<Value> documents = Documents(json.out);
    ASSERT_EQ(documents.size(), 1u);
    // boxes[1] is "meta", then its "iprp", its "ipco" and finally the "av1C"; at() throws rather
    // than reading past a missing child.
    const Value& box = documents[0]["boxes"].items.at(1)["children"].items.at(0)["children"].items.at(0)["children"].items.at(0);
    EXPECT_EQ(box["type"].text, "av1C");
    EXPECT_EQ(box["fields"]["Seq level idx 0"].text, "5");
    EXPECT_EQ(box["fields"]["Chroma subsampling y"].text, "1");
    // The text form prints the OBUs as spaced uppercase pairs ("0A 01 20"), while the JSON form
    // gives one lowercase run ("0a0120").
    EXPECT_EQ(box["fields"]["Config OBUs"].text, "0a0120");
    EXPECT_EQ(JSONNames(documents[0]), TextNames(text.out));
}

TEST(DescribeJSON, FailingFilesKeepWhatWasReadAndTheError)
{
    HEICTest::TemporaryFolder folder;
    // Brand and minor version only, with no compatible brands, so every case starts with the same
    // small "ftyp".
    const Bytes ftyp = MakeBox("ftyp", Writer().Chars("heic").U32(0));
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::vector<std::string> boxes; // read before the failure
        std::string error;
    };
    // damaged: the "meta" header claims far more bytes than follow. child-too-long: an "iinf"
    // header claims 99 bytes inside a "meta" that ends at that header, and only "ftyp" is
    // expected, so the "meta" and its "pitm" are not listed. cut: the "mdat" claims 4000 bytes but
    // only 10 follow. missing: never written.
    const std::vector<Case> cases = {
        {"damaged.heic", Concat({ftyp, MakeBox("free"), BoxHeader(0xFFFFFFF0, "meta")}), {"ftyp", "free"},
         "TruncatedData: Invalid read - Not enough data available"},
        {"child-too-long.heic", Concat({ftyp, MakeFullBox("meta", 0, 0, Concat({MakeFullBox("pitm", 0, 0, Writer().U16(7)), BoxHeader(99, "iinf")}))}),
         {"ftyp"}, "TruncatedData: Invalid read - Not enough data available"},
        {"cut.heic", Concat({ftyp, BoxHeader(4000, "mdat"), Bytes(10, 0)}), {"ftyp"},
         "TruncatedData: Invalid seek offset"},
        {"good.heic", TinyFile(), {"ftyp", "meta", "pitm", "mdat"}, ""},
        {"photo.heic", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00}, {},
         "NotMediaFile: Data is not an ISO media file"},
        {"empty.heic", {}, {}, "TruncatedData: Cannot read file"},
        {"missing.heic", {}, {}, "IO: Invalid file stream"},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases)
    {
        // A case whose error starts with "IO" only gets a path in the folder, so no file exists
        // there.
        paths.push_back(c.error.rfind("IO", 0) == 0 ? folder.Path() + "/" + c.name : folder.Write(c.name, c.bytes));
    }

    const ProcessResult json = Describe(paths, true);
    const ProcessResult text = Describe(paths, false);
    ASSERT_TRUE(json.exited);
    // The exit status is 1 once any file fails, even though good.heic still gets its full
    // document.
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_EQ(json.err, text.err);
    EXPECT_EQ(text.exitStatus, 1);

    const std::vector<Value> documents = Documents(json.out);
    ASSERT_EQ(documents.size(), cases.size());
    for (std::size_t index = 0; index < cases.size(); ++index)
    {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(documents[index]["path"].text, paths[index]);
        EXPECT_EQ(JSONNames(documents[index]), cases[index].boxes);
        EXPECT_EQ(ErrorOf(documents[index]), cases[index].error);
        if (!cases[index].error.empty())
        {
            // The standard error line carries only the message, so "CODE: " is stripped; "IO:
            // Invalid file stream" becomes "Invalid file stream".
            const std::string message = cases[index].error.substr(cases[index].error.find(": ") + 2);
            EXPECT_NE(json.err.find(paths[index] + ": " + message + "\n"), std::string::npos) << json.err;
        }
    }
}

// Strings come from the file as bytes: quotes, backslashes, control characters and bytes that
// are not UTF-8 must still give valid JSON, and read back as what the file holds.
TEST(DescribeJSON, StringsFromTheFileStayValidJSON)
{
    HEICTest::TemporaryFolder folder;
    // The string holds a quote, a backslash, a line break, a control byte, a valid two-byte UTF-8
    // sequence and a lone 0xFF.
    const std::string name = std::string("\"q\\b\n\x01\xC3\xA9\xFF", 9);
    const Bytes hdlr = MakeFullBox("hdlr", 0, 0, Writer().U32(0).Chars("pict").U32(0).U32(0).U32(0).CString(name));
    // The major brand starts with 0xA9, which is not valid UTF-8 on its own.
    const std::string path = folder.Write("strings.heic", Concat({MakeBox("ftyp", Writer().Raw({0xA9, 'n', 'a', '"'}).U32(0)),
                                                                  MakeFullBox("meta", 0, 0, hdlr)}));
    const ProcessResult result = Describe({path}, true);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const std::vector<Value> documents = Documents(result.out);
    ASSERT_EQ(documents.size(), 1u);
    const Value& boxes = documents[0]["boxes"];
    // Bytes that are not valid UTF-8 come back as the code point of the same value, so 0xA9 reads
    // as C2 A9 and, in the next check, 0xFF as C3 BF; the valid C3 A9 stays as it is.
    EXPECT_EQ(boxes.items.at(0)["fields"]["Major brand"].text, "\xC2\xA9na\"");
    EXPECT_EQ(boxes.items.at(1)["children"].items.at(0)["fields"]["Handler name"].text,
              "\"q\\b\n\x01\xC3\xA9\xC3\xBF");
}

// Every fixture the writer makes, whole and cut at several lengths: valid JSON with the same
// boxes as the text form when whole, the boxes read so far and an error when cut.
TEST(DescribeJSON, FeatureFilesWholeAndCut)
{
    HEICTest::TemporaryFolder folder;
    std::vector<std::string> whole;
    std::vector<std::string> cut;
    for (const auto& files : {HEICTest::ConverterFeatureFiles(), HEICTest::ParserFeatureFiles()})
    {
        for (const HEICTest::NamedFile& file : files)
        {
            whole.push_back(folder.Write(file.name, file.bytes));
            // Fixed lengths of 9 and 40 bytes, then a third, a half, and all but the last byte of
            // the file.
            for (const std::size_t length : {std::size_t{9}, std::size_t{40}, file.bytes.size() / 3, file.bytes.size() / 2,
                                             file.bytes.size() - 1})
            {
                const Bytes part(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(length));
                // The length is part of the name, so the five cuts of one fixture get different
                // paths.
                cut.push_back(folder.Write("cut-" + std::to_string(length) + "-" + file.name, part));
            }
        }
    }

    for (const std::string& path : whole)
    {
        SCOPED_TRACE(path);
        const ProcessResult text = Describe({path}, false);
        const ProcessResult json = Describe({path}, true);
        ASSERT_TRUE(json.exited);
        EXPECT_EQ(json.exitStatus, text.exitStatus);
        const std::vector<Value> documents = Documents(json.out);
        ASSERT_EQ(documents.size(), 1u);
        // A whole fixture may still fail; then both forms must fail with the same status and the
        // document must carry an error.
        if (text.exitStatus == 0)
        {
            EXPECT_EQ(ErrorOf(documents[0]), "");
            EXPECT_EQ(JSONNames(documents[0]), TextNames(text.out));
        }
        else
        {
            EXPECT_NE(ErrorOf(documents[0]), "");
        }
    }

    // All cuts go through a single run, and the run as a whole exits with status 1.
    const ProcessResult json = Describe(cut, true);
    ASSERT_TRUE(json.exited);
    EXPECT_EQ(json.exitStatus, 1);
    EXPECT_EQ(json.err, Describe(cut, false).err);
    const std::vector<Value> documents = Documents(json.out);
    ASSERT_EQ(documents.size(), cut.size());
    std::size_t withBoxes = 0;
    for (std::size_t index = 0; index < cut.size(); ++index)
    {
        SCOPED_TRACE(cut[index]);
        EXPECT_EQ(documents[index]["path"].text, cut[index]);
        const std::string error = ErrorOf(documents[index]);
        if (!error.empty())
        {
            EXPECT_EQ(error.rfind("?", 0), std::string::npos) << "a failure without a code: " << error;
            const std::string message = documents[index]["error"]["message"].text;
            EXPECT_NE(json.err.find(cut[index] + ": " + message + "\n"), std::string::npos);
        }
        // Counts the cuts that kept at least one box; the check after the loop needs at least one
        // such cut among all of them.
        withBoxes += documents[index]["boxes"].items.empty() ? 0 : 1;
    }
    EXPECT_GT(withBoxes, 0u) << "no cut kept any box";
}

TEST(DescribeJSON, EverySampleGivesValidJSON)
{
    if (!std::filesystem::is_directory(HEIC_SAMPLES_DIR))
    {
        // Without the samples folder the test is skipped rather than passed on an empty list.
        GTEST_SKIP() << "sample files are not available";
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(HEIC_SAMPLES_DIR))
    {
        if (entry.is_regular_file())
        {
            paths.push_back(entry.path().string());
        }
    }
    // directory_iterator gives no fixed order, so the paths are sorted to run and report the
    // samples in the same order every time.
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        const ProcessResult text = Describe({path}, false);
        const ProcessResult json = Describe({path}, true);
        ASSERT_TRUE(json.exited) << "signal " << json.signalNumber;
        EXPECT_EQ(json.exitStatus, text.exitStatus);
        EXPECT_EQ(json.err, text.err);
        const std::vector<Value> documents = Documents(json.out);
        ASSERT_EQ(documents.size(), 1u);
        EXPECT_EQ(documents[0]["path"].text, path);
        if (text.exitStatus == 0)
        {
            EXPECT_FALSE(documents[0].Has("error"));
            EXPECT_EQ(JSONNames(documents[0]), TextNames(text.out));
        }
        else
        {
            ASSERT_TRUE(documents[0].Has("error"));
            // For a single failing file, standard error must be exactly one "PATH: MESSAGE" line
            // holding the document's message.
            EXPECT_EQ(path + ": " + documents[0]["error"]["message"].text + "\n", text.err);
            EXPECT_TRUE(documents[0]["error"].Has("code"));
        }
    }
}
