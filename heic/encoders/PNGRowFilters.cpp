#include "heic/encoders/PNGRowFilters.hpp"

#include <cstdlib>
#include <cstring>

namespace HEIC
{
    namespace
    {
        // The cost of a filtered row: its bytes as signed numbers, absolute values summed.
        uint64_t Cost(const uint8_t* bytes, std::size_t size)
        {
            uint64_t sum = 0;
            for (std::size_t i = 0; i < size; ++i)
            {
                sum += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(bytes[i]))));
            }
            return sum;
        }

        uint8_t Paeth(int left, int above, int aboveLeft)
        {
            const int estimate = left + above - aboveLeft;
            const int toLeft = std::abs(estimate - left);
            const int toAbove = std::abs(estimate - above);
            const int toAboveLeft = std::abs(estimate - aboveLeft);
            if (toLeft <= toAbove && toLeft <= toAboveLeft)
            {
                return static_cast<uint8_t>(left);
            }
            return static_cast<uint8_t>(toAbove <= toAboveLeft ? above : aboveLeft);
        }

        void Sub(const uint8_t* row, std::size_t size, std::size_t step, uint8_t* out)
        {
            std::memcpy(out, row, step);
            for (std::size_t i = step; i < size; ++i)
            {
                out[i] = static_cast<uint8_t>(row[i] - row[i - step]);
            }
        }

        void Up(const uint8_t* row, const uint8_t* previous, std::size_t size, uint8_t* out)
        {
            for (std::size_t i = 0; i < size; ++i)
            {
                out[i] = static_cast<uint8_t>(row[i] - previous[i]);
            }
        }

        void Average(const uint8_t* row, const uint8_t* previous, std::size_t size, std::size_t step, uint8_t* out)
        {
            for (std::size_t i = 0; i < step; ++i)
            {
                out[i] = static_cast<uint8_t>(row[i] - previous[i] / 2);
            }
            for (std::size_t i = step; i < size; ++i)
            {
                out[i] = static_cast<uint8_t>(row[i] - (row[i - step] + previous[i]) / 2);
            }
        }

        void PaethFilter(const uint8_t* row, const uint8_t* previous, std::size_t size, std::size_t step, uint8_t* out)
        {
            for (std::size_t i = 0; i < step; ++i)
            {
                out[i] = static_cast<uint8_t>(row[i] - previous[i]);
            }
            for (std::size_t i = step; i < size; ++i)
            {
                out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - step], previous[i], previous[i - step]));
            }
        }
    }

    void FilterPNGRow(const uint8_t* row, const uint8_t* previous, std::size_t rowBytes, std::size_t pixelBytes,
                      uint8_t* out, uint8_t* scratch)
    {
        const std::size_t step = pixelBytes < rowBytes ? pixelBytes : rowBytes;
        const uint8_t* candidates[5] = {row, scratch, scratch + rowBytes, scratch + 2 * rowBytes,
                                        scratch + 3 * rowBytes};
        Sub(row, rowBytes, step, scratch);
        Up(row, previous, rowBytes, scratch + rowBytes);
        Average(row, previous, rowBytes, step, scratch + 2 * rowBytes);
        PaethFilter(row, previous, rowBytes, step, scratch + 3 * rowBytes);
        std::size_t best = 0;
        uint64_t bestCost = Cost(row, rowBytes);
        for (std::size_t filter = 1; filter < 5; ++filter)
        {
            const uint64_t cost = Cost(candidates[filter], rowBytes);
            if (cost < bestCost)
            {
                best = filter;
                bestCost = cost;
            }
        }
        out[0] = static_cast<uint8_t>(best);
        std::memcpy(out + 1, candidates[best], rowBytes);
    }
}
