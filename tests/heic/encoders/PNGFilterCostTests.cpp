/*
 * Compares the two filter-choice costs of AppendPNGImageData on 16-bit RGB with noisy low bytes.
 * Choosing filters by entropy must make the image data at least a tenth smaller than choosing by
 * absolute sum.
 */
#include "heic/encoders/PNGImageData.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
    using HEIC::ImageSize;
    using HEIC::PNGFilterCost;
    using Bytes = std::vector<uint8_t>;

    // 16-bit RGB samples the way a colour conversion from 10-bit planes makes them: a smooth
    // picture whose low bytes carry the conversion's fractions, noise to a compressor.
    Bytes SixteenBitPicture(ImageSize size)
    {
        Bytes pixels(size.width * size.height * 6);
        uint32_t noise = 2024;
        for (uint64_t y = 0; y < size.height; ++y)
        {
            for (uint64_t x = 0; x < size.width; ++x)
            {
                for (uint64_t channel = 0; channel < 3; ++channel)
                {
                    noise = noise * 1103515245 + 12345;
                    const uint64_t smooth = (x * x / 97 + y * 3 + channel * 200) % 1024;
                    // smooth is below 1024, and noise >> 26 is below 64, so the value tops out at
                    // 1023 * 64 + 63 = 65535. The top ten bits are smooth and the low six are
                    // noise.
                    const uint16_t value = static_cast<uint16_t>(smooth * 64 + (noise >> 26));
                    uint8_t* sample = pixels.data() + (y * size.width + x) * 6 + channel * 2;
                    sample[0] = static_cast<uint8_t>(value >> 8);
                    sample[1] = static_cast<uint8_t>(value);
                }
            }
        }
        return pixels;
    }

    std::size_t CompressedSize(const Bytes& pixels, ImageSize size, PNGFilterCost cost)
    {
        HEIC::WorkerPool pool(0);
        Bytes file;
        // Rows of width * 6 bytes, with 6 bytes per pixel, on a pool with no workers.
        HEIC::AppendPNGImageData(size, size.width * 6, 6, cost,
                                 [&](uint64_t y) { return pixels.data() + y * size.width * 6; }, pool, file);
        return file.size();
    }

    TEST(PNGFilterCost, EntropyDeflatesSixteenBitSamplesSmallerThanTheAbsoluteSum)
    {
        const ImageSize size{600, 120};
        const Bytes pixels = SixteenBitPicture(size);
        const std::size_t bySum = CompressedSize(pixels, size, PNGFilterCost::AbsoluteSum);
        const std::size_t byEntropy = CompressedSize(pixels, size, PNGFilterCost::Entropy);
        // bySum * 9 / 10 requires entropy to save at least 10 percent.
        EXPECT_LT(byEntropy, bySum * 9 / 10) << "absolute sum " << bySum << ", entropy " << byEntropy;
    }
}
