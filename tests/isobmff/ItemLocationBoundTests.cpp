// Extents of "iloc" whose offset, length and index fields all have zero width take no bytes
// of the box. Such an extent is legitimate (offset 0, length 0), but a count of them costs
// nothing to write, so the box may not ask for more of them than it has payload bytes.
// Extents with fields of their own keep failing on the missing bytes, as always.

#include "isobmff/ItemBoxes.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::ByteWriter;

    constexpr const char* tooManyExtents = "Item location box has more extents than bytes";
    constexpr const char* notEnoughData = "Invalid read - Not enough data available";

    struct ItemLocationCase
    {
        const char* name;
        uint8_t version;
        uint8_t offsetAndLengthSizes;
        uint8_t baseOffsetAndIndexSizes;
        // Extent counts of the items; each item record is written with no extent fields
        // unless extentBytes says how many bytes each of its extents takes.
        std::vector<uint16_t> extentCounts;
        std::size_t extentBytes;
        // "" when the box reads.
        const char* error;
    };

    // Names the case in test listings instead of dumping its bytes.
    void PrintTo(const ItemLocationCase& testCase, std::ostream* os)
    {
        *os << testCase.name;
    }

    // The payload of an "iloc": header, item count, and one record per item (item ID,
    // construction method for versions 1 and 2, data reference index, extent count, extents).
    ByteVector ItemLocationPayload(const ItemLocationCase& testCase)
    {
        ByteWriter writer;
        writer.UInt8(testCase.version).UInt8(0).UInt16(0);
        writer.UInt8(testCase.offsetAndLengthSizes).UInt8(testCase.baseOffsetAndIndexSizes);
        writer.UInt16(static_cast<uint16_t>(testCase.extentCounts.size()));
        uint16_t itemID = 1;
        for (const uint16_t extentCount : testCase.extentCounts)
        {
            writer.UInt16(itemID++);
            if (testCase.version == 1)
            {
                writer.UInt16(0);
            }
            writer.UInt16(0).UInt16(extentCount);
            writer.Append(ByteVector(extentCount * testCase.extentBytes, 0));
        }
        return writer.Data();
    }

    // Payload sizes: 8 bytes of header, 6 per version 0 item record (8 for version 1), plus
    // the extents' own bytes.
    const ItemLocationCase itemLocationCases[] = {
        {"OneZeroWidthExtent", 0, 0x00, 0x00, {1}, 0, ""},
        {"ZeroWidthExtentsUpToThePayloadSize", 0, 0x00, 0x00, {10, 10}, 0, ""},
        {"OneZeroWidthExtentBeyondThePayloadSize", 0, 0x00, 0x00, {10, 11}, 0, tooManyExtents},
        {"SixtyFiveThousandExtentsInFourteenBytes", 0, 0x00, 0x00, {65535}, 0, tooManyExtents},
        // Widths other than 2, 4 and 8 read nothing either.
        {"UnreadableWidthsTakeNoBytes", 0, 0x13, 0x50, {65535}, 0, tooManyExtents},
        {"IndexWithoutWidthInVersion1", 1, 0x00, 0x00, {65535}, 0, tooManyExtents},
        // An index of its own makes the extents take bytes: bounded by them, no allowance.
        {"IndexWidthInVersion1", 1, 0x00, 0x04, {30}, 4, ""},
        {"IndexWidthIgnoredInVersion0", 0, 0x00, 0x04, {65535}, 0, tooManyExtents},
        {"ExtentsWithFieldsBeyondTheBytes", 0, 0x44, 0x00, {65535}, 0, notEnoughData},
    };

    class ItemLocationBound : public testing::TestWithParam<ItemLocationCase>
    {
    };

    TEST_P(ItemLocationBound, ZeroWidthExtentsAreBoundedByThePayload)
    {
        const ItemLocationCase& testCase = GetParam();
        ISOBMFF::Parser parser;
        ISOBMFF::ILOC iloc;
        ISOBMFF::BinaryDataStream stream(ItemLocationPayload(testCase));

        std::string error;
        try
        {
            iloc.ReadData(parser, stream);
        }
        catch (const std::runtime_error& failure)
        {
            error = failure.what();
        }
        ASSERT_EQ(error, testCase.error);
        if (error.empty())
        {
            const auto items = iloc.GetItems();
            ASSERT_EQ(items.size(), testCase.extentCounts.size());
            for (std::size_t index = 0; index < items.size(); ++index)
            {
                const auto extents = items[index]->GetExtents();
                ASSERT_EQ(extents.size(), testCase.extentCounts[index]);
                EXPECT_EQ(extents.back()->GetOffset(), 0u);
                EXPECT_EQ(extents.back()->GetLength(), 0u);
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P(Cases, ItemLocationBound, testing::ValuesIn(itemLocationCases),
                             [](const testing::TestParamInfo<ItemLocationCase>& info) { return info.param.name; });

    // The allowance belongs to one reading: reading the box again starts afresh.
    TEST(ItemLocationBoundReuse, ReadingAgainRestoresTheAllowance)
    {
        const ItemLocationCase& fullAllowance = itemLocationCases[1];
        ISOBMFF::Parser parser;
        ISOBMFF::ILOC iloc;
        for (int reading = 0; reading < 2; ++reading)
        {
            ISOBMFF::BinaryDataStream stream(ItemLocationPayload(fullAllowance));
            ASSERT_NO_THROW(iloc.ReadData(parser, stream));
            EXPECT_EQ(iloc.GetItems().size(), 2u);
        }
    }
}
