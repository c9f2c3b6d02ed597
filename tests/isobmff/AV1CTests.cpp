// "av1C": the AV1 codec configuration record, its fields, its configuration OBUs and its text
// and JSON descriptions.

#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/JSONInspector.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "tests/fixtures/JSONReader.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    // A sequence header OBU as libaom writes it for a small 8-bit 4:2:0 picture.
    const Bytes sequenceHeader = {0x0A, 0x0B, 0x00, 0x00, 0x00, 0x02, 0xAF, 0xFF, 0x9B, 0x5F, 0x30, 0x08, 0x04};
}

TEST(AV1C, FieldsOfTheFourFixedBytes)
{
    struct Case
    {
        const char* description;
        Bytes fixed;
        uint8_t marker, version, profile, level, tier, highBitdepth, twelveBit, monochrome, subsamplingX, subsamplingY,
            samplePosition, delayPresent, delayMinusOne;
    };
    const Case cases[] = {
        {"8-bit 4:2:0, level 5", {0x81, 0x05, 0x0C, 0x00}, 1, 1, 0, 5, 0, 0, 0, 0, 1, 1, 0, 0, 0},
        {"10-bit 4:4:4 high tier, profile 1", {0x81, 0x3F, 0xC0, 0x00}, 1, 1, 1, 31, 1, 1, 0, 0, 0, 0, 0, 0, 0},
        {"12-bit 4:2:2, profile 2", {0x81, 0x48, 0x68, 0x00}, 1, 1, 2, 8, 0, 1, 1, 0, 1, 0, 0, 0, 0},
        {"monochrome, sample position 2", {0x81, 0x00, 0x1E, 0x00}, 1, 1, 0, 0, 0, 0, 0, 1, 1, 1, 2, 0, 0},
        {"presentation delay 4", {0x81, 0x00, 0x0C, 0x13}, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 3},
        // Without the present flag the low bits are reserved: nothing to read in them.
        {"reserved delay bits", {0x81, 0x00, 0x0C, 0x0F}, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0},
        // A record of another version is read all the same; the reader judges it.
        {"marker clear, version 2", {0x02, 0xE1, 0x0C, 0x00}, 0, 2, 7, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.description);
        const auto av1c = ReadBox<AV1C>(c.fixed);
        EXPECT_EQ(av1c->GetMarker(), c.marker);
        EXPECT_EQ(av1c->GetVersion(), c.version);
        EXPECT_EQ(av1c->GetSeqProfile(), c.profile);
        EXPECT_EQ(av1c->GetSeqLevelIdx0(), c.level);
        EXPECT_EQ(av1c->GetSeqTier0(), c.tier);
        EXPECT_EQ(av1c->GetHighBitdepth(), c.highBitdepth);
        EXPECT_EQ(av1c->GetTwelveBit(), c.twelveBit);
        EXPECT_EQ(av1c->GetMonochrome(), c.monochrome);
        EXPECT_EQ(av1c->GetChromaSubsamplingX(), c.subsamplingX);
        EXPECT_EQ(av1c->GetChromaSubsamplingY(), c.subsamplingY);
        EXPECT_EQ(av1c->GetChromaSamplePosition(), c.samplePosition);
        EXPECT_EQ(av1c->GetInitialPresentationDelayPresent(), c.delayPresent);
        EXPECT_EQ(av1c->GetInitialPresentationDelayMinusOne(), c.delayMinusOne);
        EXPECT_TRUE(av1c->GetConfigOBUs().empty());
    }
}

TEST(AV1C, ConfigurationOBUsAreTheRestOfTheBox)
{
    const auto av1c = ReadBox<AV1C>(Writer().Raw({0x81, 0x05, 0x0C, 0x00}).Append(sequenceHeader));
    EXPECT_EQ(av1c->GetConfigOBUs(), sequenceHeader);
}

TEST(AV1C, RecordCutShortFailsWithoutReadingPastTheBox)
{
    const Bytes fixed = {0x81, 0x05, 0x0C, 0x00};
    for (std::size_t length = 0; length < fixed.size(); ++length)
    {
        EXPECT_EQ(ErrorOf([&] { ReadBox<AV1C>(Bytes(fixed.begin(), fixed.begin() + static_cast<long>(length))); }),
                  NotEnoughData)
            << length;
    }
    // A box whose size ends inside the record, followed by more data in the file, stops at the
    // box: the bytes after it are another box's.
    EXPECT_EQ(ErrorOf([] { ParseBytes(Concat({MakeBox("free"), MakeBox("av1C", {0x81, 0x05}), MakeBox("free", {0x0C, 0x00, 0x0A})})); }),
              NotEnoughData);
}

TEST(AV1C, DescriptionListsTheFieldsThenTheOBUsInHexadecimal)
{
    const auto av1c = ReadBox<AV1C>(Writer().Raw({0x81, 0x25, 0x4C, 0x12}).Raw({0x0A, 0x01, 0x20}));
    EXPECT_EQ(av1c->ToString(), "[ av1C ]\n"
                                "{\n"
                                "    - Marker:                               1\n"
                                "    - Version:                              1\n"
                                "    - Seq profile:                          1\n"
                                "    - Seq level idx 0:                      5\n"
                                "    - Seq tier 0:                           0\n"
                                "    - High bitdepth:                        1\n"
                                "    - Twelve bit:                           0\n"
                                "    - Monochrome:                           0\n"
                                "    - Chroma subsampling x:                 1\n"
                                "    - Chroma subsampling y:                 1\n"
                                "    - Chroma sample position:               0\n"
                                "    - Initial presentation delay present:   1\n"
                                "    - Initial presentation delay minus one: 2\n"
                                "    - Config OBUs:                          0A 01 20\n"
                                "    - Config OBUs size:                     3\n"
                                "}");

    std::ostringstream json;
    JSONInspector inspector(json);
    av1c->Inspect(inspector);
    const JSONReader::Value value = JSONReader::Parse(json.str());
    EXPECT_EQ(value["fields"]["Seq profile"].text, "1");
    EXPECT_EQ(value["fields"]["Initial presentation delay minus one"].text, "2");
    EXPECT_EQ(value["fields"]["Config OBUs size"].text, "3");
    EXPECT_EQ(value["fields"]["Config OBUs"].text, "0a0120");
}
