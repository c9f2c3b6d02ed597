// Failures of the engine carry a code beside their unchanged text; the file model's single
// "not a valid HEIC file" text still tells callers why a file was refused.

#include "heic/Errors.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/output/OutputFile.hpp"
#include "tests/heic/file/FileTestSupport.hpp"

#include <functional>
#include <set>

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::HEICWriter;
    using Part = HEICTest::HEICWriter::Part;

    // Result of running one action: caught is true only when a HEIC::Error came out, and then text
    // and code are that error's; the default value stands for "no HEIC::Error was thrown".
    struct Caught
    {
        bool caught = false;
        std::string text;
        // InvalidArgument is only the filler of an uncaught result, and is not read unless caught
        // is true.
        HEIC::ErrorCode code = HEIC::ErrorCode::InvalidArgument;
    };

    // A HEIC::Error gives its what() text and GetCode(). Any other std::exception is recorded as a
    // test failure and, like an action that returns normally, yields a result with caught false,
    // so the caller's ASSERT_TRUE then stops that case.
    Caught Catch(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const HEIC::Error& error)
        {
            return {true, error.what(), error.GetCode()};
        }
        catch (const std::exception& error)
        {
            // This handler follows the HEIC::Error one, so it only sees exceptions that one did
            // not match.
            ADD_FAILURE() << "not an Error: " << error.what();
        }
        return {};
    }

    // A minimal file whose primary item is one 64x48 hvc1 picture: a single one-byte NAL unit of
    // type 19, length-prefixed, with an empty hvcC. The cases below break it by truncating it or
    // omitting parts.
    HEICWriter SingleImage()
    {
        HEICWriter writer;
        const ByteVector payload = HEICTest::LengthPrefixed({HEICTest::MakeNALUnit(19, {0xAB})});
        writer.SetPrimary(writer.AddItem("hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(64, 48)}));
        return writer;
    }

    class ErrorCodeTest : public HEICTest::FileTest
    {
    };

    TEST(EngineErrorCodes, EveryFixedTextIsDefinedOnceAcrossLibraryAndEngine)
    {
        std::set<std::string_view> texts;
        // Both tables are copied into vectors of one type, so a single loop walks the library's
        // and the engine's definitions alike.
        for (const auto& table : {std::vector<HEIC::ErrorDefinition>(ISOBMFF::Errors::All.begin(), ISOBMFF::Errors::All.end()),
                                  std::vector<HEIC::ErrorDefinition>(HEIC::Errors::All.begin(), HEIC::Errors::All.end())})
        {
            for (const HEIC::ErrorDefinition& definition : table)
            {
                EXPECT_FALSE(definition.text.empty());
                // set::insert returns false for a text already seen, so a text repeated within one
                // table or across the two fails here, naming the text.
                EXPECT_TRUE(texts.insert(definition.text).second) << definition.text;
                // Every code must have a name, since the test below compares codes through their
                // names.
                EXPECT_FALSE(ISOBMFF::ErrorCodeName(definition.code).empty()) << definition.text;
            }
        }
    }

    TEST_F(ErrorCodeTest, RepresentativeFailuresCarryTheirCode)
    {
        // This path is never created, so opening it fails; the last case also uses it as a missing
        // parent folder.
        const std::string missing = folder.Path() + "/missing.heic";
        // Writes a three-byte file, so the destination already exists before WriteNewFile is
        // called.
        const std::string existing = folder.Write("existing.jpg", {1, 2, 3});
        ByteVector truncated = SingleImage().Bytes();
        // Keeps only the first 60 bytes. The text is then the generic "not a valid HEIC file", and
        // only the code, TruncatedData, tells it apart from the PNG-signature case.
        truncated.resize(60);

        struct Case
        {
            const char* description;
            std::function<void()> action;
            std::string text;
            HEIC::ErrorCode code;
        };
        const Case cases[] = {
            {"missing file", [&] { HEIC::File file(missing); }, "Invalid file stream", HEIC::ErrorCode::IO},
            {"not a media file", [&] { HEIC::File file(WriteFixture(ByteVector{0x89, 'P', 'N', 'G', 0, 0, 0, 0})); },
             "File is not a valid HEIC file", HEIC::ErrorCode::NotHEIC},
            {"empty file", [&] { HEIC::File file(WriteFixture(ByteVector{})); },
             "Invalid read - Not enough data available", HEIC::ErrorCode::TruncatedData},
            {"truncated file", [&] { HEIC::File file(WriteFixture(truncated)); }, "File is not a valid HEIC file",
             HEIC::ErrorCode::TruncatedData},
            {"media file without meta", [&] { HEIC::File file(WriteFixture(SingleImage().Omit(Part::META))); },
             "META box is missing", HEIC::ErrorCode::NotHEIC},
            {"HEIF with neither HEVC nor AV1", [&] {
                 // The only item is a j2k1 item with a size and no hvcC, so the file is HEIF but
                 // carries no picture of either codec.
                 HEICWriter writer;
                 writer.SetPrimary(writer.AddItem("j2k1", {1, 2, 3, 4, 5}, {HEICTest::ISPEBox(64, 48)}));
                 HEIC::File file(WriteFixture(writer));
             },
             "File is neither HEVC nor AV1 encoded", HEIC::ErrorCode::Unsupported},
            {"HEIC without item locations", [&] { HEIC::File file(WriteFixture(SingleImage().Omit(Part::ILOC))); },
             "META.ILOC box is missing", HEIC::ErrorCode::InvalidData},
            {"picture too large", [] { static_cast<void>(HEIC::CheckedPixelCount({1u << 16, 1u << 16})); },
             "Image is too large (65536x65536)", HEIC::ErrorCode::LimitExceeded},
            {"destination exists", [&] { HEIC::WriteNewFile(existing, {4}); }, "Destination file already exists",
             HEIC::ErrorCode::DestinationExists},
            {"destination folder missing", [&] { HEIC::WriteNewFile(missing + "/out.jpg", {4}); },
             "Cannot open " + missing + "/out.jpg for writing: No such file or directory", HEIC::ErrorCode::IO},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            const Caught caught = Catch(c.action);
            // ASSERT, so a case that threw nothing, or threw something other than HEIC::Error,
            // stops before its text is compared.
            ASSERT_TRUE(caught.caught);
            EXPECT_EQ(caught.text, c.text);
            // Codes are compared through their names, so a mismatch prints readable names on both
            // sides.
            EXPECT_EQ(ISOBMFF::ErrorCodeName(caught.code), ISOBMFF::ErrorCodeName(c.code));
        }
    }
}
