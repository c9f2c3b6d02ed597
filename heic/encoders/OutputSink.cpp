/*
 * Gives the default behaviour for sinks that keep nothing in memory, and implements MemoryOutput,
 * which writes, reads and reserves directly in the caller's vector.
 */
#include "heic/encoders/OutputSink.hpp"

#include "heic/encoders/OutputReservation.hpp"

#include <algorithm>
#include <cstring>

namespace HEIC
{
    void OutputSink::Expect(uint64_t) {}

    std::vector<uint8_t>* OutputSink::Memory()
    {
        return nullptr;
    }

    std::string OutputSink::FileOnDisk()
    {
        return {};
    }

    void OutputSink::Put(std::vector<uint8_t>&& bytes)
    {
        std::vector<uint8_t>* const memory = Memory();
        // An empty in-memory sink swaps vectors, so the bytes move without a copy and the caller's
        // vector is left empty. Any other sink appends them.
        if (memory != nullptr && memory->empty())
        {
            memory->swap(bytes);
            return;
        }
        Write(bytes);
    }

    void MemoryOutput::WriteAt(uint64_t offset, const uint8_t* data, std::size_t size)
    {
        const uint64_t end = offset + size;
        if (bytes.size() < end)
        {
            // resize zero-fills, so writing 4 bytes at offset 10 of a 6-byte vector leaves bytes 6
            // to 9 as zeros and a length of 14.
            bytes.resize(static_cast<std::size_t>(end));
        }
        if (size != 0)
        {
            std::memcpy(bytes.data() + offset, data, size);
        }
    }

    std::size_t MemoryOutput::ReadAt(uint64_t offset, uint8_t* data, std::size_t size)
    {
        if (offset >= bytes.size())
        {
            return 0;
        }
        const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(size, bytes.size() - offset));
        std::memcpy(data, bytes.data() + offset, count);
        return count;
    }

    uint64_t MemoryOutput::Size()
    {
        return bytes.size();
    }

    void MemoryOutput::Expect(uint64_t expected)
    {
        if (expected > bytes.size())
        {
            ReserveOutput(bytes, expected - bytes.size());
        }
    }

    std::vector<uint8_t>* MemoryOutput::Memory()
    {
        return &bytes;
    }
}
