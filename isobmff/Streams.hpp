#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF
{
    class Matrix;

    // Where a seek offset is measured from. Callers always name the direction.
    enum class SeekDirection
    {
        Current = 0,
        Begin = 1,
        End = 2
    };

    // Random-access reader with a current position. Every multi-byte integer of the format is
    // big-endian; the helpers convert to host order. The helpers use only Read, Tell and Seek,
    // so they behave alike on every stream.
    //
    // Failures are Error (Errors.hpp), a std::runtime_error, with fixed texts: "Invalid read -
    // Not enough data available", "Invalid seek offset" (both TruncatedData), "Invalid file
    // stream" (IO), "Bad numeric cast" (InvalidData). A failure never moves the position (except
    // Peek, see below).
    class BinaryStream
    {
    public:
        BinaryStream() = default;
        virtual ~BinaryStream();

        BinaryStream(const BinaryStream&) = delete;
        BinaryStream& operator=(const BinaryStream&) = delete;

        // Copies the next count bytes into buffer and advances by count.
        virtual void Read(uint8_t* buffer, uint64_t count) = 0;

        // Bytes from the start to the current position.
        virtual uint64_t Tell() const = 0;

        // Moves the position; a target beyond the end fails and leaves the position alone.
        virtual void Seek(int64_t offset, SeekDirection direction) = 0;

        uint8_t ReadUInt8();
        uint16_t ReadUInt16();
        uint32_t ReadUInt32();
        uint64_t ReadUInt64();

        // Four bytes taken as characters, unconverted and unvalidated.
        std::string ReadFourCC();

        // Bytes up to a zero byte, which is consumed and not stored.
        std::string ReadNullTerminatedString();

        // One length byte, then that many bytes.
        std::string ReadPascalString();

        // Nine 32-bit values in file order a, b, u, c, d, v, x, y, w.
        Matrix ReadMatrix();

        // Exactly count bytes. The availability is checked before anything is allocated, so a
        // count taken from a damaged file cannot exhaust memory.
        std::vector<uint8_t> ReadBytes(uint64_t count);

        // Everything from the position to the end.
        std::vector<uint8_t> ReadAllBytes();

        // Bytes between the position and the end; the position is left where it was.
        uint64_t BytesAvailable();

        // Reads size bytes starting offset bytes after the current position and returns to the
        // position. When the read fails the position stays moved by offset.
        void Peek(uint8_t* buffer, uint64_t offset, uint64_t size);
    };

    // A read-only stream over a file. Opening failures do not throw: the stream stays closed
    // and Read and Tell fail with "Invalid file stream".
    class BinaryFileStream : public BinaryStream
    {
    public:
        // Throws "Bad numeric cast" when the size of an opened file cannot be determined.
        explicit BinaryFileStream(const std::string& path);
        ~BinaryFileStream() override;

        void Read(uint8_t* buffer, uint64_t count) override;
        uint64_t Tell() const override;
        void Seek(int64_t offset, SeekDirection direction) override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // A stream over its own copy of a byte buffer. Pass an rvalue to hand the bytes over
    // without copying them.
    class BinaryDataStream : public BinaryStream
    {
    public:
        explicit BinaryDataStream(std::vector<uint8_t> data);
        ~BinaryDataStream() override;

        void Read(uint8_t* buffer, uint64_t count) override;
        uint64_t Tell() const override;
        void Seek(int64_t offset, SeekDirection direction) override;

        // A stream over the next count bytes, sharing this stream's buffer instead of copying
        // it, and advances past them. Its positions count from the first of those bytes and it
        // ends after the last, so it behaves exactly like a stream over a copy of them. Fails
        // like Read when fewer than count bytes remain. Nested boxes read through slices, so
        // reading a tree costs no copy per nesting level.
        std::unique_ptr<BinaryDataStream> ReadSlice(uint64_t count);

    private:
        struct Impl;
        explicit BinaryDataStream(std::unique_ptr<Impl> window);

        std::unique_ptr<Impl> impl;
    };
}
