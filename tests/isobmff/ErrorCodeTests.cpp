// Failures of the box library carry a code beside their unchanged text, so callers can tell
// them apart without comparing texts.

#include "isobmff/Errors.hpp"
#include "isobmff/NumericCast.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"
#include "tests/isobmff/BoxBuilder.hpp"
#include "tests/isobmff/TempFile.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    // Result of Catch: caught stays false when action throws nothing or throws something other
    // than an Error; text and code mean something only when caught is true.
    struct Caught
    {
        bool caught = false;
        std::string text;
        ErrorCode code = ErrorCode::InvalidArgument;
    };

    // What action throws, which must be an Error.
    Caught Catch(const std::function<void()>& action)
    {
        // An Error yields its text and code; any other std::exception is reported as a test
        // failure and yields the empty Caught, so the caller's ASSERT_TRUE fails as well.
        try
        {
            action();
        }
        catch (const Error& error)
        {
            return {true, error.what(), error.GetCode()};
        }
        catch (const std::exception& error)
        {
            ADD_FAILURE() << "not an ISOBMFF::Error: " << error.what();
        }
        return {};
    }

    // Boxes nested one level deeper than the parser accepts.
    Bytes TooDeeplyNested()
    {
        // MaximumNestingDepth "dinf" boxes around "free" put "free" at depth MaximumNestingDepth +
        // 1, one level past the deepest the parser reads.
        Bytes box = MakeBox("free");
        for (std::size_t level = 0; level < Parser::MaximumNestingDepth; ++level)
        {
            box = MakeBox("dinf", box);
        }
        return box;
    }
}

TEST(ErrorCodes, EveryCodeHasItsOwnName)
{
    std::set<std::string_view> names;
    // Every code in AllErrorCodes needs a nonempty name; insert returns false in .second when the
    // name is already in the set, which catches two codes sharing one name.
    for (const ErrorCode code : AllErrorCodes)
    {
        const std::string_view name = ErrorCodeName(code);
        EXPECT_FALSE(name.empty()) << static_cast<int>(code);
        EXPECT_TRUE(names.insert(name).second) << name;
    }
    EXPECT_EQ(ErrorCodeName(ErrorCode::TruncatedData), "TruncatedData");
    // The last listed code's value is one less than the list length; with 7 codes listed, the last
    // must be 6.
    EXPECT_EQ(static_cast<std::size_t>(AllErrorCodes.back()) + 1, AllErrorCodes.size());
}

TEST(ErrorCodes, EveryFixedTextIsDefinedOnce)
{
    std::set<std::string_view> texts;
    // Each fixed text in Errors::All appears once and maps to a code that has a name.
    for (const ErrorDefinition& definition : Errors::All)
    {
        EXPECT_FALSE(definition.text.empty());
        EXPECT_TRUE(texts.insert(definition.text).second) << definition.text;
        EXPECT_FALSE(ErrorCodeName(definition.code).empty()) << definition.text;
    }
}

// An Error is caught as std::runtime_error with the same text, as callers that predate codes
// expect.
TEST(ErrorCodes, ErrorIsARuntimeErrorWithTheSameText)
{
    try
    {
        // Thrown from a fixed definition and caught only through the std::runtime_error base,
        // what() still gives the full text.
        throw Error(Errors::NotEnoughData);
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Invalid read - Not enough data available");
    }
    // An Error built from a code and free text keeps both unchanged.
    const Error built(ErrorCode::LimitExceeded, "Image is too large (1x2)");
    EXPECT_STREQ(built.what(), "Image is too large (1x2)");
    EXPECT_EQ(built.GetCode(), ErrorCode::LimitExceeded);
}

TEST(ErrorCodes, RepresentativeFailuresCarryTheirCode)
{
    // Creating the temporary file and then deleting it leaves a path that is known not to exist.
    const TempFile missing({});
    std::filesystem::remove(missing.Path());

    struct Case
    {
        const char* description;
        std::function<void()> action;
        const char* text;
        ErrorCode code;
    };
    // Different texts can share one code: "Not enough data", "Invalid seek offset" and "Cannot
    // read file" all map to TruncatedData, and "Invalid file stream" arises both from a direct
    // read and from Parse.
    const Case cases[] = {
        {"read past the end", [] { BinaryDataStream({1, 2}).ReadUInt32(); }, "Invalid read - Not enough data available",
         ErrorCode::TruncatedData},
        {"child larger than its parent",
         [] { ParseBytes(Concat({MakeBox("ftyp", Writer().Chars("heic").U32(0)), BoxHeader(4000, "meta")})); },
         "Invalid read - Not enough data available", ErrorCode::TruncatedData},
        {"skipped media data past the end",
         [] { ParseBytes(Concat({MakeBox("ftyp", Writer().Chars("heic").U32(0)), BoxHeader(4000, "mdat")}), true); },
         "Invalid seek offset", ErrorCode::TruncatedData},
        {"empty file", [] { ParseBytes({}); }, "Cannot read file", ErrorCode::TruncatedData},
        {"boxes nested too deeply", [] { ParseBytes(Concat({MakeBox("free"), TooDeeplyNested()})); }, "Boxes are nested too deeply",
         ErrorCode::LimitExceeded},
        {"not a media file", [] { ParseBytes({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}); },
         "Data is not an ISO media file", ErrorCode::NotMediaFile},
        {"missing file",
         [&] {
             // Opening a missing file does not throw; the first read fails with the IO code.
             BinaryFileStream stream(missing.Path());
             stream.ReadUInt8();
         },
         "Invalid file stream", ErrorCode::IO},
        {"missing file parsed",
         [&] {
             BinaryFileStream stream(missing.Path());
             Parser().Parse(stream);
         },
         "Invalid file stream", ErrorCode::IO},
        {"bad numeric cast", [] { static_cast<void>(ToUnsigned(-1)); }, "Bad numeric cast", ErrorCode::InvalidData},
        {"bad box name", [] { Parser().RegisterBox("abc", nullptr); }, "Box name should be 4 characters long",
         ErrorCode::InvalidArgument},
    };
    // SCOPED_TRACE adds the case description to any failure; ASSERT_TRUE ends the loop at the
    // first action that throws nothing.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        const Caught caught = Catch(c.action);
        ASSERT_TRUE(caught.caught);
        EXPECT_EQ(caught.text, c.text);
        // Codes are compared through their names, so that a mismatch prints as names.
        EXPECT_EQ(ErrorCodeName(caught.code), ErrorCodeName(c.code));
    }
}
