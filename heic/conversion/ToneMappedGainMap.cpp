/*
 * Builds the gain map by accumulating sums. For each map pixel it adds up the weighted HDR
 * luminance and the linear SDR luminance of every picture pixel that falls into it, and keeps a
 * count of those pixels. Gain turns the averages into a log2 ratio. Description and CodedValues
 * both recompute every gain from the sums, so every row should already be taken. CodedValues calls
 * Description to get the range it codes against.
 */
#include "heic/conversion/ToneMappedGainMap.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace HEIC
{
    namespace
    {
        // The format's recommended offsets, which keep the ratio of black to black finite.
        constexpr double offset = 1.0 / 64;

        // The sRGB decoding: linear below 0.04045, a 2.4 power above it. For example, a signal of
        // 0.5 gives (0.555 / 1.055)^2.4 ≈ 0.214.
        double SRGBLight(double signal)
        {
            return signal <= 0.04045 ? signal / 12.92 : std::pow((signal + 0.055) / 1.055, 2.4);
        }

        double SDRSignal(const uint8_t* sdr, uint64_t sample, unsigned int bitDepth)
        {
            // Sixteen-bit samples are two big-endian bytes, so sample s sits at bytes 2s and 2s+1.
            // For example, 0x80 0x00 gives 32768 / 65535 ≈ 0.5.
            if (bitDepth == 16)
            {
                return (sdr[sample * 2] << 8 | sdr[sample * 2 + 1]) / 65535.0;
            }
            return sdr[sample] / 255.0;
        }

        // Division floors, so 4032 gives 1008, and any side below 4 still gives one pixel.
        uint64_t Quarter(uint64_t side)
        {
            return std::max<uint64_t>(side / 4, 1);
        }

        // The smallest span of gains the coding is given, so that a flat map still has a
        // maximum above its minimum.
        constexpr double minimumSpan = 1.0 / 256;
    }

    // The map's size follows target, while rows are counted against outputSize. The sums and
    // counts hold one entry per map pixel; rowsTaken holds one flag per output row.
    ToneMappedGainMap::ToneMappedGainMap(const HDRSource& hdrSource, ImageSize outputSize, ImageSize target,
                                         Gamut sdrGamut)
        : source(hdrSource), hdrWeights(LuminanceWeights(hdrSource.primaries)),
          sdrWeights(LuminanceWeights(sdrGamut)), picture(outputSize),
          size{Quarter(target.width), Quarter(target.height)},
          hdrSums(static_cast<std::size_t>(size.width * size.height)),
          sdrSums(static_cast<std::size_t>(size.width * size.height)),
          counts(static_cast<std::size_t>(size.width * size.height)),
          rowsTaken(static_cast<std::size_t>(outputSize.height))
    {
    }

    void ToneMappedGainMap::TakeRow(uint64_t y, const float* light, const uint8_t* sdr, unsigned int bitDepth)
    {
        // The bound check keeps y from indexing past rowsTaken.
        if (y >= picture.height || rowsTaken[y])
        {
            return;
        }
        rowsTaken[y] = true;
        // Output rows map onto map rows by flooring. For example, with 3000 output rows and 750
        // map rows, y = 5 gives 3750 / 3000 = row 1.
        const uint64_t row = y * size.height / picture.height;
        for (uint64_t x = 0; x < picture.width; ++x)
        {
            double hdr = 0;
            double sdrLight = 0;
            for (int channel = 0; channel < 3; ++channel)
            {
                // Both rows hold three interleaved samples per pixel, so channel c of pixel x is
                // at 3x + c.
                hdr += hdrWeights[channel] * light[x * 3 + channel];
                sdrLight += sdrWeights[channel] * SRGBLight(SDRSignal(sdr, x * 3 + channel, bitDepth));
            }
            // Columns map onto map columns the same way; the sums are row-major in the map.
            const std::size_t pixel = static_cast<std::size_t>(row * size.width + x * size.width / picture.width);
            // Dividing by the reference white puts 203 cd/m2 at 1.0, the same scale as SDR white
            // decoded by SRGBLight.
            hdrSums[pixel] += hdr / hdrReferenceWhite;
            sdrSums[pixel] += sdrLight;
            ++counts[pixel];
        }
    }

    double ToneMappedGainMap::Gain(std::size_t pixel) const
    {
        // A map pixel that no row reached has zero sums. Taking at least 1 as its count avoids
        // dividing by zero, and its gain comes out as log2(offset / offset) = 0.
        const double count = static_cast<double>(std::max<uint64_t>(counts[pixel], 1));
        // For example, an average HDR of 2.0 (406 cd/m2) over an SDR of 1.0 gives log2(2.015625 /
        // 1.015625) ≈ 0.99.
        return std::log2((hdrSums[pixel] / count + offset) / (sdrSums[pixel] / count + offset));
    }

    GainMapDescription ToneMappedGainMap::Description() const
    {
        // The map always has at least one pixel, since Quarter gives each side at least 1, so
        // pixel 0 exists.
        double minimum = Gain(0);
        double maximum = minimum;
        for (std::size_t pixel = 1; pixel < hdrSums.size(); ++pixel)
        {
            const double gain = Gain(pixel);
            minimum = std::min(minimum, gain);
            maximum = std::max(maximum, gain);
        }
        GainMapDescription description;
        GainMapChannel channel;
        channel.minimum = minimum;
        // This keeps the maximum above the minimum, so CodedValues never divides by zero. A flat
        // map of gain 0 is coded over [0, 1/256].
        channel.maximum = std::max(maximum, minimum + minimumSpan);
        channel.gamma = 1;
        channel.offsetSDR = offset;
        channel.offsetHDR = offset;
        description.channels = {channel, channel, channel};
        description.hdrCapacityMinimum = 0;
        // For example, a peak of 1000 cd/m2 gives log2(1000 / 203) ≈ 2.30. A peak at or below 203
        // would give zero or less, so minimumSpan is used instead.
        description.hdrCapacityMaximum =
            std::max(std::log2(source.peakLuminance / hdrReferenceWhite), minimumSpan);
        return description;
    }

    std::vector<uint8_t> ToneMappedGainMap::CodedValues() const
    {
        // All three channels share one coding, so channel 0 stands for every channel.
        const GainMapChannel channel = Description().channels[0];
        std::vector<uint8_t> values(hdrSums.size());
        for (std::size_t pixel = 0; pixel < values.size(); ++pixel)
        {
            // The minimum codes 0 and the maximum 255. A gain midway between them gives
            // lround(127.5) = 128.
            const double coded = (Gain(pixel) - channel.minimum) / (channel.maximum - channel.minimum);
            values[pixel] = static_cast<uint8_t>(std::lround(std::clamp(coded, 0.0, 1.0) * 255));
        }
        return values;
    }
}
