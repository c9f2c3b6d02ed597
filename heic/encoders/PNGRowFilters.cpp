/*
 * Tries each of the five PNG filters on one row and keeps the cheapest. FilterPNGRow writes the
 * Sub, Up, Average and Paeth versions of the row into four rowBytes-long slices of scratch. It
 * scores the unfiltered row and each slice with Cost, then copies the lowest scorer, after its
 * type byte, into out. The helpers keep no shared state, so calls on separate buffers can run at
 * once.
 */
#include "heic/encoders/PNGRowFilters.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace HEIC
{
    namespace
    {
        // Each byte is read as signed, so 0xFF scores 1 rather than 255 and small differences of
        // either sign stay cheap; each term is at most 128, so the uint64_t sum cannot overflow.
        double AbsoluteSum(const uint8_t* bytes, std::size_t size)
        {
            uint64_t sum = 0;
            for (std::size_t i = 0; i < size; ++i)
            {
                sum += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(bytes[i]))));
            }
            return static_cast<double>(sum);
        }

        // size * log2(size) - sum of count * log2(count) over the values' counts: the row's
        // entropy in bits.
        double Entropy(const uint8_t* bytes, std::size_t size)
        {
            std::array<uint32_t, 256> counts{};
            for (std::size_t i = 0; i < size; ++i)
            {
                ++counts[bytes[i]];
            }
            // Example: four equal bytes give 4 * log2 4 - 4 * log2 4 = 0 bits, while four distinct
            // bytes give 4 * 2 = 8 bits.
            double bits = static_cast<double>(size) * std::log2(static_cast<double>(size));
            for (const uint32_t count : counts)
            {
                // Counts of 0 and 1 add nothing (1 * log2 1 is 0), and skipping them keeps log2(0)
                // out of the sum.
                if (count > 1)
                {
                    bits -= static_cast<double>(count) * std::log2(static_cast<double>(count));
                }
            }
            return bits;
        }

        double Cost(PNGFilterCost cost, const uint8_t* bytes, std::size_t size)
        {
            return cost == PNGFilterCost::Entropy ? Entropy(bytes, size) : AbsoluteSum(bytes, size);
        }

        uint8_t Paeth(int left, int above, int aboveLeft)
        {
            // Returns the neighbour nearest to left + above - aboveLeft, with ties going to left,
            // then above. Example: left 10, above 20, aboveLeft 15 give estimate 15 and distances
            // 5, 5, 0, so 15 is returned.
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
            // The first pixel has no left neighbour and is copied as it is; the later differences
            // wrap modulo 256.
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
                // On the first pixel the left byte counts as zero; elsewhere the sum is taken in
                // int, so 250 and 250 average to 250 without 8-bit wrap.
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
                // With left and above-left taken as zero, Paeth predicts the byte above, so the
                // first pixel is filtered as Up.
                out[i] = static_cast<uint8_t>(row[i] - previous[i]);
            }
            for (std::size_t i = step; i < size; ++i)
            {
                out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - step], previous[i], previous[i - step]));
            }
        }
    }

    void FilterPNGRow(const uint8_t* row, const uint8_t* previous, std::size_t rowBytes, std::size_t pixelBytes,
                      PNGFilterCost cost, uint8_t* out, uint8_t* scratch)
    {
        // Clamped so that Sub's memcpy and the first-pixel loops stay inside a row narrower than
        // one pixel.
        const std::size_t step = pixelBytes < rowBytes ? pixelBytes : rowBytes;
        // Indexes match PNG's filter type byte: 0 (None) is the row itself, and 1 to 4 are the
        // scratch slices filled below.
        const uint8_t* candidates[5] = {row, scratch, scratch + rowBytes, scratch + 2 * rowBytes,
                                        scratch + 3 * rowBytes};
        Sub(row, rowBytes, step, scratch);
        Up(row, previous, rowBytes, scratch + rowBytes);
        Average(row, previous, rowBytes, step, scratch + 2 * rowBytes);
        PaethFilter(row, previous, rowBytes, step, scratch + 3 * rowBytes);
        std::size_t best = 0;
        // Starting from None and replacing only on a strictly lower cost keeps the earlier filter
        // on a tie.
        double bestCost = Cost(cost, row, rowBytes);
        for (std::size_t filter = 1; filter < 5; ++filter)
        {
            const double candidateCost = Cost(cost, candidates[filter], rowBytes);
            if (candidateCost < bestCost)
            {
                best = filter;
                bestCost = candidateCost;
            }
        }
        out[0] = static_cast<uint8_t>(best);
        std::memcpy(out + 1, candidates[best], rowBytes);
    }
}
