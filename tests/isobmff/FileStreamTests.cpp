/*
 * Checks BinaryFileStream over real temporary files, both directly and through the Parser. A
 * stream for a missing path still constructs and then fails every access with "Invalid file
 * stream". The size is taken once at opening, and when the file shrinks later, reads past what
 * remains fail with "Not enough data" without moving the position, so the stream keeps reading
 * what is left.
 */
#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"
#include "TempFile.hpp"

#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

using namespace ISOBMFF;
using BoxBuilder::Bytes;

namespace
{
    // Byte i holds i, so each value read shows its offset.
    Bytes Counting(std::size_t count)
    {
        Bytes bytes(count);
        std::iota(bytes.begin(), bytes.end(), uint8_t{0});
        return bytes;
    }
}

TEST(BinaryFileStream, MissingFileConstructsClosed)
{
    BinaryFileStream stream("/nonexistent/folder/missing.heic");
    uint8_t byte = 0;
    EXPECT_EQ(ErrorOf([&] { stream.Tell(); }), InvalidFileStream);
    EXPECT_EQ(ErrorOf([&] { stream.Read(&byte, 1); }), InvalidFileStream);
    // Even a zero-byte read fails: the open state is checked before the length.
    EXPECT_EQ(ErrorOf([&] { stream.Read(&byte, 0); }), InvalidFileStream);
    EXPECT_EQ(ErrorOf([&] { stream.BytesAvailable(); }), InvalidFileStream);
    EXPECT_EQ(ErrorOf([&] { stream.ReadBytes(1); }), InvalidFileStream);

    // A closed stream has size 0, so only a target of 0 passes the seek check.
    EXPECT_EQ(ErrorOf([&] { stream.Seek(0, SeekDirection::Begin); }), "");
    EXPECT_EQ(ErrorOf([&] { stream.Seek(1, SeekDirection::Begin); }), InvalidSeekOffset);
}

TEST(BinaryFileStream, ParsingAMissingFileFailsAsAnInvalidStream)
{
    BinaryFileStream stream("/nonexistent/folder/missing.heic");
    Parser parser;
    EXPECT_EQ(ErrorOf([&] { parser.Parse(stream); }), InvalidFileStream);
    // A failure before any box leaves no file tree.
    EXPECT_EQ(parser.GetFile(), nullptr);
}

TEST(BinaryFileStream, SizeIsMeasuredOnceAtOpening)
{
    TempFile file(Counting(8));
    BinaryFileStream stream(file.Path());
    // The file grows to 16 bytes after opening, yet the stream keeps its size of 8, so reading 4
    // bytes at offset 6 fails.
    file.Write(Counting(16));
    EXPECT_EQ(stream.BytesAvailable(), 8u);
    stream.Seek(6, SeekDirection::Begin);
    EXPECT_EQ(ErrorOf([&] { stream.ReadUInt32(); }), NotEnoughData);
}

// A file that shrinks after it was opened must not hand out garbage for the bytes that are
// gone: the read fails like any read past the end, and the stream stays usable.
TEST(BinaryFileStream, FileThatShrankAfterOpeningFailsTheRead)
{
    TempFile file(Counting(64));
    BinaryFileStream stream(file.Path());
    std::filesystem::resize_file(file.Path(), 10);

    stream.Seek(4, SeekDirection::Begin);
    // From offset 4 only 6 of the 20 bytes are left.
    EXPECT_EQ(ErrorOf([&] { stream.ReadBytes(20); }), NotEnoughData);
    EXPECT_EQ(stream.Tell(), 4u);
    EXPECT_EQ(ErrorOf([&] { stream.ReadUInt64(); }), NotEnoughData);
    EXPECT_EQ(stream.Tell(), 4u);

    // What is still there reads correctly from where the position says.
    EXPECT_EQ(stream.ReadUInt32(), 0x04050607u);
    EXPECT_EQ(stream.ReadUInt16(), 0x0809u);
    EXPECT_EQ(ErrorOf([&] { stream.ReadUInt8(); }), NotEnoughData);
    // Reads of 4, 4 and 2 bytes end exactly at the new size of 10.
    EXPECT_EQ(stream.Tell(), 10u);
}

TEST(BinaryFileStream, ParsingAFileThatShrankFailsInsteadOfReadingGarbage)
{
    const Bytes content = BoxBuilder::Concat({
        BoxBuilder::MakeBox("ftyp", BoxBuilder::Writer().Chars("heic").U32(0).Chars("mif1")),
        BoxBuilder::MakeBox("free", Bytes(100, 0xAA)),
    });
    TempFile file(content);
    BinaryFileStream stream(file.Path());
    // The "ftyp" box takes 20 bytes and the "free" header 8 more, so 40 cuts the "free" payload
    // after 12 of its 100 bytes.
    std::filesystem::resize_file(file.Path(), 40);

    Parser parser;
    EXPECT_EQ(ErrorOf([&] { parser.Parse(stream); }), NotEnoughData);
    // The file object survives the failure, holding the box read before it.
    ASSERT_NE(parser.GetFile(), nullptr);
    ASSERT_EQ(parser.GetFile()->GetBoxes().size(), 1u);
    EXPECT_EQ(parser.GetFile()->GetBoxes()[0]->GetName(), "ftyp");
}
