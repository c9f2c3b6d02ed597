/*
 * Checks MakeExifSegmentPayload, which turns an Exif item into a segment payload. The item is a
 * four-byte offset, most significant byte first, followed by data. The payload is the six-byte
 * Exif identifier followed by the TIFF data only. Every call goes through MakePayload so that the
 * function's log lines are captured. Usable items must log nothing, and unusable ones must give an
 * empty payload and exactly one log line.
 */
#include "heic/metadata/ExifPayload.hpp"
#include "heic/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Ten bytes, so an item holding the offset field and these bytes is 4 + 10 = 14 bytes, the
    // size the log lines below report.
    const Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};

    Bytes Concat(std::initializer_list<Bytes> parts)
    {
        Bytes result;
        for (const auto& part : parts)
        {
            result.insert(result.end(), part.begin(), part.end());
        }
        return result;
    }

    Bytes ExifIdentifier() { return {'E', 'x', 'i', 'f', 0, 0}; }

    // For 6 this gives {0, 0, 0, 6}.
    Bytes OffsetField(uint32_t offset)
    {
        return {static_cast<uint8_t>(offset >> 24), static_cast<uint8_t>(offset >> 16),
                static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)};
    }

    // Runs MakeExifSegmentPayload inside a task so that its log lines can be seen.
    Bytes MakePayload(const Bytes& item, std::vector<std::string>& log)
    {
        Bytes payload;
        // The log callback is set before Start, so lines written while the task runs reach log.
        HEIC::Task task([&] { payload = HEIC::MakeExifSegmentPayload(item); });
        task.SetLogCallback([&](const std::string& line) { log.push_back(line); });
        task.Start();
        task.Wait();
        return payload;
    }

    TEST(ExifPayloadTest, ItemsBecomeSegmentsThatStartWithTheExifIdentifier)
    {
        // The offset counts from the end of the field: 6 skips the identifier, and 3 skips the
        // filler. An identifier already in the item, even at offset 0, is not written twice.
        const struct
        {
            const char* description;
            Bytes item;
            Bytes payload;
        } cases[] = {
            {"phone layout: identifier after the field, offset 6", Concat({OffsetField(6), ExifIdentifier(), tiff}),
             Concat({ExifIdentifier(), tiff})},
            {"identifier present although the offset says 0", Concat({OffsetField(0), ExifIdentifier(), tiff}),
             Concat({ExifIdentifier(), tiff})},
            {"bare TIFF data at offset 0", Concat({OffsetField(0), tiff}), Concat({ExifIdentifier(), tiff})},
            {"TIFF data after three filler bytes", Concat({OffsetField(3), {9, 9, 9}, tiff}),
             Concat({ExifIdentifier(), tiff})},
            {"last byte of the item is the only TIFF byte", Concat({OffsetField(2), {7, 7, 'M'}}),
             Concat({ExifIdentifier(), {'M'}})},
        };
        for (const auto& testCase : cases)
        {
            std::vector<std::string> log;
            EXPECT_EQ(MakePayload(testCase.item, log), testCase.payload) << testCase.description;
            EXPECT_TRUE(log.empty()) << testCase.description;
        }
    }

    TEST(ExifPayloadTest, UnusableItemsAreDroppedWithALogLine)
    {
        // OffsetField(10) with tiff fits no TIFF data, because offset 10 counted from byte 4
        // reaches byte 14, the end. In the last case the result would be 6 + 65528 = 65534 bytes.
        const struct
        {
            const char* description;
            Bytes item;
            const char* logLine;
        } cases[] = {
            {"offset past the end", Concat({OffsetField(100), tiff}),
             "Exif data dropped: its TIFF header offset 100 is past the end of the 14 byte item"},
            {"offset at the end", Concat({OffsetField(10), tiff}),
             "Exif data dropped: its TIFF header offset 10 is past the end of the 14 byte item"},
            {"largest offset", Concat({OffsetField(0xFFFFFFFF), tiff}),
             "Exif data dropped: its TIFF header offset 4294967295 is past the end of the 14 byte item"},
            {"no offset field", {0, 0, 6}, "Exif data dropped: the item has only 3 bytes"},
            {"more than one segment holds", Concat({OffsetField(0), Bytes(65528, 1)}),
             "Exif data dropped: 65534 bytes do not fit into a JPEG segment"},
        };
        for (const auto& testCase : cases)
        {
            std::vector<std::string> log;
            EXPECT_TRUE(MakePayload(testCase.item, log).empty()) << testCase.description;
            EXPECT_EQ(log, std::vector<std::string>{testCase.logLine}) << testCase.description;
        }
    }

    TEST(ExifPayloadTest, LargestSegmentStillFits)
    {
        std::vector<std::string> log;
        // 6 + 65527 = 65533 bytes is accepted, one fewer than the 65534 refused above.
        EXPECT_EQ(MakePayload(Concat({OffsetField(0), Bytes(65527, 1)}), log).size(), 65533u);
        EXPECT_TRUE(log.empty());
    }
}
