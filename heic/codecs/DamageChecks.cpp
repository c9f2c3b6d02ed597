#include "heic/codecs/DamageChecks.hpp"

#include "heic/Errors.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace HEIC
{
    namespace
    {
        [[noreturn]] void FailDamaged()
        {
            throw Error(Errors::DamagedCodedData);
        }

        // One NAL unit of an Annex B stream: its header must have forbidden_zero_bit 0 and a
        // nuh_temporal_id_plus1 other than 0. Returns whether it is a coded slice (a VCL unit).
        bool CheckNALUnit(const uint8_t* unit, std::size_t size)
        {
            if (size < 2 || (unit[0] & 0x80) != 0 || (unit[1] & 0x07) == 0)
            {
                FailDamaged();
            }
            return ((unit[0] >> 1) & 0x3F) < 32;
        }

        // The bytes of the pattern MarkUnwrittenSamples writes: byte p of memory holds
        // Pattern()[p mod 4096], pseudo-random values from a fixed seed.
        constexpr std::size_t patternSize = 4096;

        const std::array<uint8_t, patternSize>& Pattern()
        {
            static const std::array<uint8_t, patternSize> pattern = []
            {
                std::array<uint8_t, patternSize> bytes{};
                uint32_t state = 0x9E3779B9u;
                for (uint8_t& byte : bytes)
                {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    byte = static_cast<uint8_t>(state >> 24);
                }
                return bytes;
            }();
            return pattern;
        }

        std::size_t PatternOffset(const uint8_t* byte)
        {
            return static_cast<std::size_t>(reinterpret_cast<uintptr_t>(byte) % patternSize);
        }

        void FillWithPattern(uint8_t* bytes, std::size_t count)
        {
            const auto& pattern = Pattern();
            while (count > 0)
            {
                const std::size_t offset = PatternOffset(bytes);
                const std::size_t run = std::min(count, patternSize - offset);
                std::memcpy(bytes, pattern.data() + offset, run);
                bytes += run;
                count -= run;
            }
        }

        bool HoldsPattern(const uint8_t* bytes, std::size_t count)
        {
            const auto& pattern = Pattern();
            for (std::size_t index = 0; index < count; ++index)
            {
                if (bytes[index] != pattern[PatternOffset(bytes + index)])
                {
                    return false;
                }
            }
            return true;
        }

        // Blocks of 16 rows of 16 bytes (16 x 16 samples of 8 bits, 8 x 16 of 16 bits), the
        // smallest unit a HEVC slice covers being 16 x 16 samples; the 4 x 4 bytes in a block's
        // middle lie beyond the reach of the loop filters at its edges, so they keep the pattern
        // exactly when the decoder wrote nothing there. Sixteen bytes that happen to match the
        // pattern have a chance of 2^-128.
        constexpr std::size_t blockSide = 16;
        constexpr std::size_t middleStart = 6;
        constexpr std::size_t middleSide = 4;
    }

    bool CarriesMD5PictureHash(const std::vector<uint8_t>& bytes)
    {
        constexpr uint8_t suffixSEI = 40;
        constexpr std::size_t pictureHash = 132;
        for (std::size_t at = 0; at + 3 < bytes.size(); ++at)
        {
            if (bytes[at] != 0 || bytes[at + 1] != 0 || bytes[at + 2] != 1 ||
                ((bytes[at + 3] >> 1) & 0x3F) != suffixSEI)
            {
                continue;
            }
            std::size_t position = at + 5;
            const auto value = [&]
            {
                std::size_t sum = 0;
                while (position < bytes.size() && bytes[position] == 0xFF)
                {
                    sum += 255;
                    ++position;
                }
                return position < bytes.size() ? sum + bytes[position++] : 0;
            };
            const std::size_t type = value();
            value();
            if (type == pictureHash && position < bytes.size() && bytes[position] == 0)
            {
                return true;
            }
        }
        return false;
    }

    void CheckCodedStream(const CodedStream& input)
    {
        if (input.codec != Codec::HEVC)
        {
            return;
        }
        const std::vector<uint8_t>& bytes = input.bytes;
        const std::size_t size = bytes.size();
        // Zero bytes, then 0x01 after at least two of them: a start code. Returns the position
        // after it, or size when only zeros follow (trailing zeros end a stream).
        const auto afterStartCode = [&](std::size_t position)
        {
            std::size_t zeros = 0;
            while (position + zeros < size && bytes[position + zeros] == 0)
            {
                ++zeros;
            }
            if (position + zeros == size)
            {
                return size;
            }
            if (zeros < 2 || bytes[position + zeros] != 1)
            {
                FailDamaged();
            }
            return position + zeros + 1;
        };

        bool hasSlice = false;
        std::size_t position = afterStartCode(0);
        while (position < size)
        {
            // The unit ends at the first 0x000000, 0x000001 or 0x000002, none of which a NAL
            // unit holds (emulation prevention makes them 0x000003...), or at the end.
            std::size_t end = position;
            while (end + 2 < size && !(bytes[end] == 0 && bytes[end + 1] == 0 && bytes[end + 2] <= 2))
            {
                ++end;
            }
            if (end + 2 >= size)
            {
                end = size;
            }
            else if (bytes[end + 2] == 2)
            {
                FailDamaged();
            }
            hasSlice = CheckNALUnit(bytes.data() + position, end - position) || hasSlice;
            position = end < size ? afterStartCode(end) : size;
        }
        if (!hasSlice)
        {
            FailDamaged();
        }
    }

    void MarkUnwrittenSamples(uint8_t* bytes, std::size_t count)
    {
        FillWithPattern(bytes, count);
    }

    bool HasUnwrittenBlock(const uint8_t* luma, std::size_t stride, std::size_t rowBytes, std::size_t rows)
    {
        for (std::size_t top = 0; top + blockSide <= rows; top += blockSide)
        {
            for (std::size_t left = 0; left + blockSide <= rowBytes; left += blockSide)
            {
                bool unwritten = true;
                for (std::size_t row = 0; row < middleSide && unwritten; ++row)
                {
                    const uint8_t* middle = luma + (top + middleStart + row) * stride + left + middleStart;
                    unwritten = HoldsPattern(middle, middleSide);
                }
                if (unwritten)
                {
                    return true;
                }
            }
        }
        return false;
    }
}
