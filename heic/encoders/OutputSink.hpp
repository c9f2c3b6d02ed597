#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace HEIC
{
    // Where an encoder puts the file it makes, as the bytes are made: in memory (MemoryOutput)
    // or on the disk as they come (the output file of a conversion), so that a large file need
    // not be held whole. Bytes go to the end, or, for a format that fills in offsets once it
    // knows them, over bytes written before. An encoder writes into an empty sink.
    //
    // A sink is used by one thread at a time. Its failures are std::runtime_error with the
    // texts of its header (a file that cannot be written names the destination); they leave
    // through the encoder that writes.
    class OutputSink
    {
      public:
        // Writes size bytes at offset, replacing what is there and growing the file past its
        // end; a gap between the end and offset reads as zeros.
        virtual void WriteAt(uint64_t offset, const uint8_t* data, std::size_t size) = 0;

        // Reads up to size bytes from offset; returns how many there were.
        virtual std::size_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size) = 0;

        // The file's length so far.
        virtual uint64_t Size() = 0;

        // A hint that the file will grow to about bytes; a sink may prepare room for them.
        virtual void Expect(uint64_t bytes);

        // The bytes, when the sink keeps them in memory: the caller may change them in place.
        // nullptr for a sink that writes a file.
        virtual std::vector<uint8_t>* Memory();

        // For a sink that writes a file: every byte written out, and the path of the file, which
        // a library may then rewrite through its own file I/O (Size follows). Empty for a sink in
        // memory.
        virtual std::string FileOnDisk();

        // Appends size bytes.
        void Write(const uint8_t* data, std::size_t size) { WriteAt(Size(), data, size); }
        void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }

        // The whole of bytes as the sink's file: taken over without a copy by a sink in memory.
        void Put(std::vector<uint8_t>&& bytes);

      protected:
        ~OutputSink() = default;
    };

    // The sink of an encoder that returns its file in a vector.
    class MemoryOutput final : public OutputSink
    {
      public:
        // bytes must outlive the sink; the encoder writes from its start on.
        explicit MemoryOutput(std::vector<uint8_t>& bytes) : bytes(bytes) {}

        void WriteAt(uint64_t offset, const uint8_t* data, std::size_t size) override;
        std::size_t ReadAt(uint64_t offset, uint8_t* data, std::size_t size) override;
        uint64_t Size() override;
        // Reserves the room (ReserveOutput), so that the vector grows without being moved.
        void Expect(uint64_t bytes) override;
        std::vector<uint8_t>* Memory() override;

      private:
        std::vector<uint8_t>& bytes;
    };
}
