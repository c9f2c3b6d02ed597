// The parts of the test-fixture writer that other tests take on trust: Annex B splitting and
// the byte layout of the records it writes.

#include "tests/fixtures/HEICWriter.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    using HEICTest::ByteVector;

    TEST(HEICWriterTest, SplitsAnnexBAtThreeAndFourByteStartCodes)
    {
        struct Case
        {
            const char* description;
            ByteVector annexB;
            std::vector<ByteVector> expected;
        };
        const Case cases[] = {
            {"four-byte start codes", {0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01}, {{0x40, 0x01}, {0x42, 0x01}}},
            {"three-byte start codes", {0, 0, 1, 0x26, 0x01, 0xAA, 0, 0, 1, 0x02, 0x01}, {{0x26, 0x01, 0xAA}, {0x02, 0x01}}},
            {"trailing zero bytes dropped", {0, 0, 1, 0x26, 0x01, 0, 0, 0, 0, 0, 1, 0x02}, {{0x26, 0x01}, {0x02}}},
            {"bytes before the first start code ignored", {0xFF, 0x00, 0, 0, 1, 0x26}, {{0x26}}},
            {"empty units skipped", {0, 0, 1, 0, 0, 1, 0x26}, {{0x26}}},
            {"escaped zeros kept", {0, 0, 1, 0x26, 0, 0, 3, 0, 0x11}, {{0x26, 0, 0, 3, 0, 0x11}}},
            {"no start code", {0x26, 0x01}, {}},
            {"nothing", {}, {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            EXPECT_EQ(HEICTest::SplitAnnexBIntoNALUnits(c.annexB), c.expected);
        }
    }

    TEST(HEICWriterTest, SeparatesParameterSetsFromCodedUnits)
    {
        const ByteVector vps = HEICTest::MakeNALUnit(HEICTest::NALType::VPS, {1});
        const ByteVector sps = HEICTest::MakeNALUnit(HEICTest::NALType::SPS, {2});
        const ByteVector pps = HEICTest::MakeNALUnit(HEICTest::NALType::PPS, {3});
        const ByteVector sei = HEICTest::MakeNALUnit(HEICTest::NALType::PrefixSEI, {4});
        const ByteVector idr = HEICTest::MakeNALUnit(HEICTest::NALType::IDRWithRADL, {5});
        ByteVector annexB;
        for (const ByteVector* unit : {&sps, &vps, &sei, &pps, &idr})
        {
            annexB.insert(annexB.end(), {0, 0, 0, 1});
            annexB.insert(annexB.end(), unit->begin(), unit->end());
        }

        const HEICTest::HEVCItemParts parts = HEICTest::SplitHEVCImage(annexB);
        ASSERT_EQ(parts.parameterSets.size(), 3u);
        EXPECT_EQ(parts.parameterSets[0].nalUnitType, HEICTest::NALType::VPS);
        EXPECT_EQ(parts.parameterSets[0].nalUnits, std::vector<ByteVector>{vps});
        EXPECT_EQ(parts.parameterSets[1].nalUnits, std::vector<ByteVector>{sps});
        EXPECT_EQ(parts.parameterSets[2].nalUnits, std::vector<ByteVector>{pps});
        EXPECT_EQ(parts.payload, HEICTest::LengthPrefixed({sei, idr}));
    }

    TEST(HEICWriterTest, WritesGridRecordsWithTheNarrowestSizes)
    {
        EXPECT_EQ(HEICTest::GridRecord(6, 8, 4032, 3024), (ByteVector{0, 0, 5, 7, 0x0F, 0xC0, 0x0B, 0xD0}));
        EXPECT_EQ(HEICTest::GridRecord(1, 2, 70000, 1),
                  (ByteVector{0, 1, 0, 1, 0x00, 0x01, 0x11, 0x70, 0, 0, 0, 1}));
    }

    TEST(HEICWriterTest, PlacesMdatPayloadWhereItsOffsetSays)
    {
        HEICTest::HEICWriter writer;
        writer.AppendMdat({0xDE, 0xAD});
        const uint64_t offset = writer.AppendMdat({0xBE, 0xEF});
        const ByteVector bytes = writer.Bytes();
        const uint64_t position = writer.MdatPayloadOffset() + offset;
        ASSERT_LE(position + 2, bytes.size());
        EXPECT_EQ(bytes[position], 0xBE);
        EXPECT_EQ(bytes[position + 1], 0xEF);
    }
}
