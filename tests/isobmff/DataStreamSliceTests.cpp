// Slices of an in-memory stream, through which nested boxes read their payloads: each behaves
// exactly like a stream over a copy of its bytes, while sharing the buffer.

#include "isobmff/Streams.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    // The exact texts the stream throws; ErrorOf hands back only the message, so the tests compare
    // these strings.
    constexpr const char* notEnoughData = "Invalid read - Not enough data available";
    constexpr const char* invalidSeekOffset = "Invalid seek offset";

    // Byte i holds i (modulo 256), so every value read names the offsets it came from.
    std::vector<uint8_t> Counting(std::size_t count)
    {
        std::vector<uint8_t> bytes(count);
        for (std::size_t index = 0; index < count; ++index)
        {
            bytes[index] = static_cast<uint8_t>(index);
        }
        return bytes;
    }

    // Returns the runtime_error text from action, or "" when nothing is thrown; any other
    // exception type propagates and fails the test.
    template <class Action>
    std::string ErrorOf(Action action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "";
    }

    TEST(DataStreamSlice, CoversExactlyTheNextBytesAndAdvancesTheParent)
    {
        ISOBMFF::BinaryDataStream parent(Counting(10));
        parent.ReadUInt16();
        // After the 2-byte read the parent is at 2, so the slice covers offsets 2 through 6 and
        // the parent moves on to 7.
        const auto slice = parent.ReadSlice(5);

        EXPECT_EQ(parent.Tell(), 7u);
        EXPECT_EQ(slice->Tell(), 0u);
        EXPECT_EQ(slice->BytesAvailable(), 5u);
        EXPECT_EQ(slice->ReadUInt8(), 2u);
        EXPECT_EQ(slice->ReadAllBytes(), (std::vector<uint8_t>{3, 4, 5, 6}));

        // The slice ends where its bytes end, although the buffer goes on.
        EXPECT_EQ(ErrorOf([&] { slice->ReadUInt8(); }), notEnoughData);
        // The slice is at its own end, 5 of 5; one more byte is past its size even though the
        // buffer still holds bytes 7 to 9.
        EXPECT_EQ(ErrorOf([&] { slice->Seek(1, ISOBMFF::SeekDirection::Current); }), invalidSeekOffset);
        // Positions are relative to the slice: End minus 5 on a 5-byte slice is 0, which is buffer
        // offset 2.
        slice->Seek(-5, ISOBMFF::SeekDirection::End);
        EXPECT_EQ(slice->Tell(), 0u);
        // Slice offset 3 is buffer offset 5, so the big-endian pair reads 0x0506.
        slice->Seek(3, ISOBMFF::SeekDirection::Begin);
        EXPECT_EQ(slice->ReadUInt16(), 0x0506u);

        // Reading through the slice never moved the parent, which still stands at 7.
        EXPECT_EQ(parent.ReadAllBytes(), (std::vector<uint8_t>{7, 8, 9}));
    }

    TEST(DataStreamSlice, SliceOfASliceAndEmptySlices)
    {
        ISOBMFF::BinaryDataStream parent(Counting(8));
        const auto outer = parent.ReadSlice(6);
        outer->ReadUInt8();
        // outer covers buffer offsets 0 to 5 and is at 1 after the byte read; inner takes offsets
        // 1 to 3 and moves outer to 4.
        const auto inner = outer->ReadSlice(3);
        EXPECT_EQ(inner->ReadAllBytes(), (std::vector<uint8_t>{1, 2, 3}));
        EXPECT_EQ(outer->Tell(), 4u);

        // A zero-length slice is allowed; only reading from it fails.
        const auto empty = outer->ReadSlice(0);
        EXPECT_EQ(empty->BytesAvailable(), 0u);
        EXPECT_EQ(ErrorOf([&] { empty->ReadUInt8(); }), notEnoughData);
    }

    TEST(DataStreamSlice, TooLongASliceFailsAndLeavesThePositionAlone)
    {
        ISOBMFF::BinaryDataStream parent(Counting(8));
        parent.ReadUInt32();
        // Four bytes remain, so 5 fails; the largest possible length is refused with the same
        // text, and neither failure moves the position.
        EXPECT_EQ(ErrorOf([&] { parent.ReadSlice(5); }), notEnoughData);
        EXPECT_EQ(ErrorOf([&] { parent.ReadSlice(UINT64_MAX); }), notEnoughData);
        EXPECT_EQ(parent.Tell(), 4u);
        EXPECT_EQ(parent.ReadSlice(4)->ReadUInt32(), 0x04050607u);
    }

    TEST(DataStreamSlice, OutlivesTheStreamItWasTakenFrom)
    {
        std::unique_ptr<ISOBMFF::BinaryDataStream> slice;
        {
            ISOBMFF::BinaryDataStream parent(Counting(4));
            parent.ReadUInt8();
            // After parent is destroyed the slice still reads bytes 1 and 2, because the buffer is
            // shared with the slice.
            slice = parent.ReadSlice(2);
        }
        EXPECT_EQ(slice->ReadUInt16(), 0x0102u);
    }
}
