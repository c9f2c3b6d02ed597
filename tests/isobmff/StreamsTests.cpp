/*
 * Runs every stream test twice through the parameterised BothStreams fixture, once over memory and
 * once over a temporary file. The cases fix how seeking works from each direction, including
 * offsets that overflow. They also cover big-endian integer reads, both string forms,
 * four-character codes and matrices. A short read must throw NotEnoughData and leave the position
 * where it was.
 */
#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"
#include "TempFile.hpp"

#include "isobmff/MovieBoxes.hpp"
#include "isobmff/Streams.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <numeric>
#include <ostream>

using namespace ISOBMFF;
using BoxBuilder::Bytes;

namespace
{
    enum class StreamKind
    {
        Data,
        File
    };

    // Every behaviour of the reading helpers must be the same over memory and over a file,
    // so the tests below run on both.
    class BothStreams : public testing::TestWithParam<StreamKind>
    {
    protected:
        // Each call replaces the previous stream, and in file mode the previous temp file too, so
        // a reference returned by an earlier Open is no longer valid.
        BinaryStream& Open(const Bytes& bytes)
        {
            if (GetParam() == StreamKind::Data)
            {
                stream = std::make_unique<BinaryDataStream>(bytes);
            }
            else
            {
                file = std::make_unique<TempFile>(bytes);
                stream = std::make_unique<BinaryFileStream>(file->Path());
            }
            return *stream;
        }

        // Fills bytes 0, 1, 2 and so on, so each byte's value equals its offset and a test can
        // read the position back from the data.
        static Bytes Counting(std::size_t count)
        {
            Bytes bytes(count);
            std::iota(bytes.begin(), bytes.end(), uint8_t{0});
            return bytes;
        }

    private:
        // Declared before stream so that it is destroyed after it, and the file stream is gone
        // before its temp file is removed.
        std::unique_ptr<TempFile> file;
        std::unique_ptr<BinaryStream> stream;
    };

    std::string NameOf(StreamKind kind)
    {
        return kind == StreamKind::Data ? "Data" : "File";
    }

    std::string KindName(const testing::TestParamInfo<StreamKind>& info)
    {
        return NameOf(info.param);
    }

    // Names the kind where GoogleTest prints the parameter, instead of its raw bytes.
    void PrintTo(StreamKind kind, std::ostream* os)
    {
        *os << NameOf(kind);
    }
}

// KindName gives the instantiated tests the readable suffixes Data and File.
INSTANTIATE_TEST_SUITE_P(Streams, BothStreams, testing::Values(StreamKind::Data, StreamKind::File), KindName);

TEST_P(BothStreams, EmptyStreamHasNothingToRead)
{
    BinaryStream& stream = Open({});
    EXPECT_EQ(stream.BytesAvailable(), 0u);
    EXPECT_EQ(stream.Tell(), 0u);
    // Reading zero bytes into a null buffer from an empty stream is allowed.
    EXPECT_EQ(ErrorOf([&] { stream.Read(nullptr, 0); }), "");
    EXPECT_EQ(ErrorOf([&] { stream.ReadUInt8(); }), NotEnoughData);
    EXPECT_TRUE(stream.ReadAllBytes().empty());
}

TEST_P(BothStreams, SeekTargetsAndRejections)
{
    constexpr int64_t Min = std::numeric_limits<int64_t>::min();
    constexpr int64_t Max = std::numeric_limits<int64_t>::max();
    struct Case
    {
        uint64_t start;
        int64_t offset;
        SeekDirection direction;
        uint64_t expected;  // the position afterwards; the start when the seek must fail
        const char* error;
    };
    const char* const ok = "";
    // On a 10-byte stream, End adds the offset to 10, so -3 lands on 7, and anything above 0 or
    // below -10 is rejected. Begin takes offsets 0 to 10, and Current adds the offset to the
    // position. Adding Max to 5 would overflow, and must be rejected rather than wrap. Min cannot
    // be negated within int64, so it fails as a bad cast.
    const Case cases[] = {
        {0, 0, SeekDirection::End, 10, ok},
        {5, -3, SeekDirection::End, 7, ok},
        {5, -10, SeekDirection::End, 0, ok},
        {0, 1, SeekDirection::End, 0, InvalidSeekOffset},
        {5, -11, SeekDirection::End, 5, InvalidSeekOffset},  // wraps below zero
        {5, Min, SeekDirection::End, 5, BadNumericCast},  // the magnitude of INT64_MIN is a bad cast
        {0, 10, SeekDirection::Begin, 10, ok},
        {4, 0, SeekDirection::Begin, 0, ok},
        {0, 11, SeekDirection::Begin, 0, InvalidSeekOffset},
        {0, -1, SeekDirection::Begin, 0, InvalidSeekOffset},
        {5, 2, SeekDirection::Current, 7, ok},
        {5, -5, SeekDirection::Current, 0, ok},
        {5, 5, SeekDirection::Current, 10, ok},
        {3, -5, SeekDirection::Current, 3, InvalidSeekOffset},
        {5, 6, SeekDirection::Current, 5, InvalidSeekOffset},
        {5, Max, SeekDirection::Current, 5, InvalidSeekOffset},  // must not wrap back into range
        {5, Min, SeekDirection::Current, 5, BadNumericCast},
        {5, 1, static_cast<SeekDirection>(7), 6, ok},  // unknown directions count from the position
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("start " + std::to_string(c.start) + " offset " + std::to_string(c.offset) + " direction " +
                     std::to_string(static_cast<int>(c.direction)));
        // Each case reopens a fresh stream so the previous case's position cannot leak into the
        // next.
        BinaryStream& stream = Open(Counting(10));
        stream.Seek(static_cast<int64_t>(c.start), SeekDirection::Begin);
        EXPECT_EQ(ErrorOf([&] { stream.Seek(c.offset, c.direction); }), c.error);
        EXPECT_EQ(stream.Tell(), c.expected);
        if (c.expected < 10)
        {
            // Counting makes each byte equal its offset, so reading the byte here proves that the
            // underlying file really moved, not just a stored number.
            EXPECT_EQ(stream.ReadUInt8(), c.expected) << "the file handle must follow the position";
        }
    }
}

TEST_P(BothStreams, IntegersAreBigEndian)
{
    // Values are assembled most significant byte first, so AB 12 34 gives 0xAB and then 0x1234,
    // and 256 as a U64 is six zero bytes followed by 01 00.
    BinaryStream& stream = Open(BoxBuilder::Writer().Raw({0xAB, 0x12, 0x34, 0xDE, 0xAD, 0xBE, 0xEF}).U64(256));
    EXPECT_EQ(stream.ReadUInt8(), 0xABu);
    EXPECT_EQ(stream.ReadUInt16(), 0x1234u);
    EXPECT_EQ(stream.ReadUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(stream.ReadUInt64(), 256u);
    EXPECT_EQ(stream.BytesAvailable(), 0u);
}

TEST_P(BothStreams, ShortReadsFailWithoutMovingThePosition)
{
    struct Case
    {
        const char* name;
        std::size_t available;
        std::function<void(BinaryStream&)> read;
    };
    // Each case leaves one byte too few after position 2. The read must throw without consuming
    // the partial bytes, and ReadFourCC counts as a four-byte read.
    const Case cases[] = {
        {"ReadUInt8", 0, [](BinaryStream& s) { s.ReadUInt8(); }},
        {"ReadUInt16", 1, [](BinaryStream& s) { s.ReadUInt16(); }},
        {"ReadUInt32", 3, [](BinaryStream& s) { s.ReadUInt32(); }},
        {"ReadUInt64", 7, [](BinaryStream& s) { s.ReadUInt64(); }},
        {"ReadFourCC", 3, [](BinaryStream& s) { s.ReadFourCC(); }},
        {"ReadBytes", 4, [](BinaryStream& s) { s.ReadBytes(5); }},
        {"Read", 4, [](BinaryStream& s) {
             uint8_t buffer[5];
             s.Read(buffer, 5);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BinaryStream& stream = Open(Counting(c.available + 2));
        stream.Seek(2, SeekDirection::Begin);
        EXPECT_EQ(ErrorOf([&] { c.read(stream); }), NotEnoughData);
        EXPECT_EQ(stream.Tell(), 2u);
    }
}

TEST_P(BothStreams, NullTerminatedStrings)
{
    // The terminating zero is consumed, so the position after "ab" is 3. The remaining two bytes
    // have no terminator, so the next read fails.
    BinaryStream& stream = Open({0x61, 0x62, 0x00, 0x63, 0x64});
    EXPECT_EQ(stream.ReadNullTerminatedString(), "ab");
    EXPECT_EQ(stream.Tell(), 3u);
    EXPECT_EQ(ErrorOf([&] { stream.ReadNullTerminatedString(); }), NotEnoughData);

    BinaryStream& emptyString = Open({0x00, 0x41});
    EXPECT_EQ(emptyString.ReadNullTerminatedString(), "");
    EXPECT_EQ(emptyString.Tell(), 1u);
}

TEST_P(BothStreams, PascalStrings)
{
    // The first byte is the length of the text that follows. A length of 5 with only two bytes
    // left fails.
    EXPECT_EQ(Open({0x03, 0x78, 0x79, 0x7A}).ReadPascalString(), "xyz");

    BinaryStream& empty = Open({0x00, 0x78});
    EXPECT_EQ(empty.ReadPascalString(), "");
    EXPECT_EQ(empty.Tell(), 1u);

    BinaryStream& cut = Open({0x05, 0x78, 0x79});
    EXPECT_EQ(ErrorOf([&] { cut.ReadPascalString(); }), NotEnoughData);
}

TEST_P(BothStreams, FourCCKeepsRawBytes)
{
    // The four bytes come back unchanged, including 0xFF and an embedded zero, so the string
    // length stays 4.
    const std::string code = Open({0x68, 0xFF, 0x00, 0x20}).ReadFourCC();
    EXPECT_EQ(code, std::string("h\xFF\0 ", 4));
}

TEST_P(BothStreams, MatrixNeedsThirtySixBytes)
{
    // Nine 32-bit values make 36 bytes, so 35 is one short.
    EXPECT_EQ(ErrorOf([&] { Open(Counting(35)).ReadMatrix(); }), NotEnoughData);
}

TEST_P(BothStreams, MatrixValuesInFileOrder)
{
    BoxBuilder::Writer writer;
    for (uint32_t value = 1; value <= 9; ++value)
    {
        writer.U32(value * 1000);
    }
    const Matrix matrix = Open(writer).ReadMatrix();
    // The values are read in the order a, b, u, c, d, v, x, y, w, so the third stored value comes
    // back from GetU and the seventh from GetX.
    const uint32_t read[] = {matrix.GetA(), matrix.GetB(), matrix.GetU(), matrix.GetC(), matrix.GetD(),
                             matrix.GetV(), matrix.GetX(), matrix.GetY(), matrix.GetW()};
    for (uint32_t index = 0; index < 9; ++index)
    {
        EXPECT_EQ(read[index], (index + 1) * 1000);
    }
}

TEST_P(BothStreams, ReadBytesAndReadAllBytes)
{
    BinaryStream& stream = Open(Counting(10));
    EXPECT_EQ(stream.ReadBytes(3), (Bytes{0, 1, 2}));
    EXPECT_TRUE(stream.ReadBytes(0).empty());
    // ReadAllBytes returns everything from the current position onward and leaves the stream at
    // its end.
    EXPECT_EQ(stream.ReadAllBytes(), (Bytes{3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(stream.Tell(), 10u);
}

// A length taken from a damaged file must fail on the missing bytes, not try to allocate
// them first (which would end in bad_alloc or length_error, or exhaust memory).
TEST_P(BothStreams, HugeReadBytesFailsBeforeAllocating)
{
    BinaryStream& stream = Open(Counting(10));
    for (uint64_t count : {uint64_t{11}, uint64_t{1} << 40, std::numeric_limits<uint64_t>::max()})
    {
        EXPECT_EQ(ErrorOf([&] { stream.ReadBytes(count); }), NotEnoughData) << count;
        // Each failure leaves the position at 0, so the next count starts from the same place.
        EXPECT_EQ(stream.Tell(), 0u);
    }
}

TEST_P(BothStreams, BytesAvailableKeepsThePosition)
{
    BinaryStream& stream = Open(Counting(10));
    stream.Seek(4, SeekDirection::Begin);
    // Measuring what is left, here 6 of 10, must put the position back at 4.
    EXPECT_EQ(stream.BytesAvailable(), 6u);
    EXPECT_EQ(stream.Tell(), 4u);
    EXPECT_EQ(stream.ReadUInt8(), 4u);
}

TEST_P(BothStreams, PeekReadsRelativeToThePositionAndReturns)
{
    BinaryStream& stream = Open(Counting(20));
    stream.Seek(10, SeekDirection::Begin);
    uint8_t buffer[4] = {};
    // The offset counts from the current position, so 10 + 4 reads bytes 14 to 17, and the
    // position then returns to 10.
    stream.Peek(buffer, 4, 4);
    EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{14, 15, 16, 17}));
    EXPECT_EQ(stream.Tell(), 10u);
    EXPECT_EQ(stream.ReadUInt8(), 10u);
}

TEST_P(BothStreams, PeekFailures)
{
    BinaryStream& stream = Open(Counting(20));
    stream.Seek(10, SeekDirection::Begin);
    uint8_t buffer[8] = {};

    // The seek succeeds and the read fails: the position stays moved by the offset.
    EXPECT_EQ(ErrorOf([&] { stream.Peek(buffer, 6, 8); }), NotEnoughData);
    EXPECT_EQ(stream.Tell(), 16u);

    stream.Seek(10, SeekDirection::Begin);
    // An offset past the end fails at the seek itself, so the position stays at 10. An offset of
    // 2^63 does not fit int64 and fails as a bad cast before any seek.
    EXPECT_EQ(ErrorOf([&] { stream.Peek(buffer, 11, 1); }), InvalidSeekOffset);
    EXPECT_EQ(stream.Tell(), 10u);
    EXPECT_EQ(ErrorOf([&] { stream.Peek(buffer, uint64_t{1} << 63, 1); }), BadNumericCast);
    EXPECT_EQ(stream.Tell(), 10u);
}

TEST(BinaryDataStream, KeepsItsOwnCopy)
{
    Bytes bytes = {1, 2, 3};
    // Changing the source vector after construction does not reach the stream's contents.
    BinaryDataStream stream(bytes);
    bytes.assign({9, 9, 9});
    EXPECT_EQ(stream.ReadAllBytes(), (Bytes{1, 2, 3}));
}
