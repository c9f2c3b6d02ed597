/*
 * Compares the library's YCbCr and grey sample converters with a long double re-derivation of the
 * conversion equations, and requires every output sample to match exactly. Literal turns a
 * PictureFormat and an output depth into offsets, scales and matrix coefficients. CountMismatches
 * packs triples into planar source samples and runs the SampleConverter over them as one row. It
 * then recomputes each pixel with Literal, counts the samples that differ and keeps a description
 * of the first. The 8-bit test covers every possible triple, the deeper test a seeded random
 * sample plus the range edges, and the grey test every luma code at several depths.
 */
#include "heic/pixels/SampleConversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
    using HEIC::ChromaFormat;
    using HEIC::ColourMatrix;
    using HEIC::PictureFormat;
    using HEIC::PixelLayout;

    // The conversion written out once more, literally, in extended precision: Kr/Kb-derived
    // coefficients (BT.601 with its traditional three decimals) taken as binary64 values,
    // samples scaled from their coded range into 0 .. 2^outputDepth - 1, clamped, rounded
    // halves away from zero.
    struct Literal
    {
        // Matrix coefficients: red from Cr, green from both Cb and Cr, blue from Cb.
        long double red, greenFromBlue, greenFromRed, blue;
        long double lumaOffset, chromaOffset, lumaScale, chromaScale, maximum;

        Literal(const PictureFormat& format, uint32_t outputDepth)
        {
            switch (format.matrix)
            {
                case ColourMatrix::BT601:
                    red = 1.402, greenFromBlue = 0.344, greenFromRed = 0.714, blue = 1.772;
                    break;
                case ColourMatrix::BT709:
                    red = 1.5748, greenFromBlue = 0.187324, greenFromRed = 0.468124, blue = 1.8556;
                    break;
                case ColourMatrix::BT2020:
                    red = 1.4746, greenFromBlue = 0.164553, greenFromRed = 0.571353, blue = 1.8814;
                    break;
            }
            maximum = std::pow(2.0L, outputDepth) - 1;
            // unit scales the 8-bit reference levels to the source depth. At 10 bits unit is 4, so
            // chroma centres on 512 and limited-range luma starts at 64 and spans 876 codes.
            const long double unit = std::pow(2.0L, static_cast<int>(format.bitDepth) - 8);
            chromaOffset = 128 * unit;
            lumaOffset = format.fullRange ? 0 : 16 * unit;
            // For 8-bit BT.601 into 8 bits, full range gives lumaOffset 0 and both scales 255 /
            // 255 = 1. Limited range gives lumaOffset 16, lumaScale 255 / 219 and chromaScale 255
            // / 224.
            lumaScale = maximum / (format.fullRange ? std::pow(2.0L, format.bitDepth) - 1 : 219 * unit);
            chromaScale = format.fullRange ? lumaScale : maximum / (224 * unit);
        }

        uint32_t Round(long double v) const
        {
            // Clamps before rounding, so anything above maximum gives maximum and any negative
            // value gives 0. Inside the range, roundl sends exact halves away from zero, so 37.5
            // becomes 38.
            return v > maximum ? static_cast<uint32_t>(maximum) : v < 0 ? 0 : static_cast<uint32_t>(std::roundl(v));
        }

        // With BT.601 full range at 8 bits, Y 128, Cb 128, Cr 255 gives l 128, b 0 and r 127. Red
        // is 128 + 1.402 × 127 = 306.054, which clamps to 255; green is 128 − 0.714 × 127 =
        // 37.322, which rounds to 37; blue stays 128.
        void Convert(uint32_t y, uint32_t cb, uint32_t cr, uint32_t out[3]) const
        {
            const long double l = (y - lumaOffset) * lumaScale;
            const long double b = cb - chromaOffset;
            const long double r = cr - chromaOffset;
            out[0] = Round(l + (red * r) * chromaScale);
            out[1] = Round((l - (greenFromBlue * b) * chromaScale) - (greenFromRed * r) * chromaScale);
            out[2] = Round(l + (blue * b) * chromaScale);
        }
    };

    // Converts the triples as a one-row 4:4:4 picture and compares every output sample.
    uint64_t CountMismatches(const PictureFormat& format, uint32_t outputDepth,
                             const std::vector<std::array<uint32_t, 3>>& triples, std::string& firstMismatch)
    {
        const PixelLayout layout{HEIC::ColourModel::RGB, outputDepth};
        const HEIC::SampleConversion::SampleConverter converter(format, layout);
        const uint64_t count = triples.size();
        const uint32_t sampleBytes = format.BytesPerSample();
        // Source samples are planar: all Y, then all Cb, then all Cr, count samples each. The
        // sample for a triple index in plane p therefore sits at (p × count + index) ×
        // sampleBytes.
        std::vector<uint8_t> planes(count * 3 * sampleBytes);
        for (uint64_t index = 0; index < count; ++index)
        {
            for (int plane = 0; plane < 3; ++plane)
            {
                const uint32_t value = triples[index][static_cast<size_t>(plane)];
                uint8_t* sample = planes.data() + (plane * count + index) * sampleBytes;
                // Two-byte source samples are stored low byte first.
                sample[0] = static_cast<uint8_t>(value);
                if (sampleBytes == 2)
                {
                    sample[1] = static_cast<uint8_t>(value >> 8);
                }
            }
        }
        const uint32_t pixelBytes = layout.BytesPerPixel();
        std::vector<uint8_t> pixels(count * pixelBytes);
        // The triples form a picture count pixels wide and one row high, written into a window
        // that covers exactly the pixels buffer.
        converter.Convert(planes.data(), count, 1,
                          HEIC::ColourConversion::PixelWindow{pixels.data(), static_cast<int64_t>(count * pixelBytes),
                                                              static_cast<int64_t>(pixelBytes), count, 1});

        const Literal literal(format, outputDepth);
        uint64_t mismatches = 0;
        for (uint64_t index = 0; index < count; ++index)
        {
            uint32_t expected[3];
            literal.Convert(triples[index][0], triples[index][1], triples[index][2], expected);
            for (int channel = 0; channel < 3; ++channel)
            {
                // Each channel takes outputDepth / 8 bytes, so channel 2 of a 16-bit pixel starts
                // 4 bytes in.
                const uint8_t* sample = pixels.data() + index * pixelBytes + channel * (outputDepth / 8);
                // 16-bit output samples are read high byte first, the opposite of the source
                // planes.
                const uint32_t actual = outputDepth == 8 ? sample[0] : (uint32_t{sample[0]} << 8 | sample[1]);
                // The post-increment counts every mismatch, but only the first one writes
                // firstMismatch; the && skips the count for samples that match.
                if (actual != expected[channel] && mismatches++ == 0)
                {
                    firstMismatch = "Y " + std::to_string(triples[index][0]) + " Cb " +
                                    std::to_string(triples[index][1]) + " Cr " + std::to_string(triples[index][2]) +
                                    " channel " + std::to_string(channel) + ": " + std::to_string(actual) +
                                    " instead of " + std::to_string(expected[channel]);
                }
            }
        }
        return mismatches;
    }

    // Six formats per depth: three matrices, each in full and limited range, all 4:4:4 so that
    // every pixel has its own chroma.
    std::vector<PictureFormat> FormatsOfDepth(uint32_t depth)
    {
        std::vector<PictureFormat> formats;
        for (const ColourMatrix matrix : {ColourMatrix::BT601, ColourMatrix::BT709, ColourMatrix::BT2020})
        {
            for (const bool fullRange : {true, false})
            {
                formats.push_back(PictureFormat{ChromaFormat::YUV444, depth, matrix, fullRange});
            }
        }
        return formats;
    }

    TEST(SampleConversionExhaustive, EightBitSourcesEqualTheEquationsForAllTriples)
    {
        // 8-bit pictures only ever become 8-bit pixels.
        for (const PictureFormat& format : FormatsOfDepth(8))
        {
            for (const uint32_t outputDepth : {8U})
            {
                uint64_t mismatches = 0;
                std::string first;
                // One luma value at a time: 65536 chroma pairs each.
                for (uint32_t y = 0; y < 256; ++y)
                {
                    // Batching by luma keeps each converter run to 65536 triples instead of all
                    // 16,777,216 at once.
                    std::vector<std::array<uint32_t, 3>> triples;
                    triples.reserve(65536);
                    for (uint32_t cb = 0; cb < 256; ++cb)
                    {
                        for (uint32_t cr = 0; cr < 256; ++cr)
                        {
                            triples.push_back({y, cb, cr});
                        }
                    }
                    std::string mismatch;
                    mismatches += CountMismatches(format, outputDepth, triples, mismatch);
                    // Only the first failing batch sets first; CountMismatches leaves mismatch
                    // empty when a whole batch matches.
                    if (first.empty())
                    {
                        first = mismatch;
                    }
                }
                EXPECT_EQ(mismatches, 0u) << format.ToString() << " into " << outputDepth << " bits: " << first;
            }
        }
    }

    TEST(SampleConversionExhaustive, DeeperSourcesEqualTheEquationsForSampledTriples)
    {
        // A fixed seed gives the same sampled triples on every run, so a failure can be
        // reproduced.
        std::mt19937 random(20261213);
        for (const uint32_t depth : {9U, 10U, 12U, 14U, 16U})
        {
            const uint32_t top = (1U << depth) - 1;
            std::uniform_int_distribution<uint32_t> sample(0, top);
            std::vector<std::array<uint32_t, 3>> triples;
            // 2^19 = 524288 random triples per depth.
            for (int index = 0; index < 1 << 19; ++index)
            {
                triples.push_back({sample(random), sample(random), sample(random)});
            }
            // The ends and the middle of every range, where clamping and exact halves lie.
            const uint32_t unit = 1U << (depth - 8);
            // At 10 bits unit is 4, so luma tries 0, 64, 940, 511 and 1023 and chroma tries 0, 64,
            // 511, 512, 513, 960 and 1023. These cover limited-range black and white, neutral
            // chroma and its neighbours, and both ends of the code range.
            for (const uint32_t y : {0U, 16 * unit, 235 * unit, top / 2, top})
            {
                for (const uint32_t c : {0U, 16 * unit, 128 * unit - 1, 128 * unit, 128 * unit + 1, 240 * unit, top})
                {
                    for (const uint32_t d : {0U, 128 * unit, top})
                    {
                        // Each pair is pushed both ways round so that every special value is tried
                        // as Cb and as Cr, which adds 5 × 7 × 3 × 2 = 210 triples.
                        triples.push_back({y, c, d});
                        triples.push_back({y, d, c});
                    }
                }
            }
            for (const PictureFormat& format : FormatsOfDepth(depth))
            {
                for (const uint32_t outputDepth : {8U, 16U})
                {
                    std::string first;
                    EXPECT_EQ(CountMismatches(format, outputDepth, triples, first), 0u)
                        << format.ToString() << " into " << outputDepth << " bits: " << first;
                }
            }
        }
    }

    TEST(SampleConversionExhaustive, GreyEqualsTheScaledLumaForAllSamples)
    {
        for (const uint32_t depth : {8U, 10U, 12U, 16U})
        {
            for (const bool fullRange : {true, false})
            {
                const PictureFormat format{ChromaFormat::Monochrome, depth, ColourMatrix::BT601, fullRange};
                for (const uint32_t outputDepth : {8U, 16U})
                {
                    const HEIC::SampleConversion::SampleConverter converter(
                        format, PixelLayout{HEIC::ColourModel::Grey, outputDepth});
                    // One sample for each coded value from 0 to 2^depth − 1, laid out as a single
                    // row.
                    const uint32_t count = 1U << depth;
                    std::vector<uint8_t> plane(count * format.BytesPerSample());
                    for (uint32_t y = 0; y < count; ++y)
                    {
                        plane[y * format.BytesPerSample()] = static_cast<uint8_t>(y);
                        if (depth > 8)
                        {
                            // Above 8 bits the high byte follows the low byte, at y * 2 + 1.
                            plane[y * 2 + 1] = static_cast<uint8_t>(y >> 8);
                        }
                    }
                    const uint32_t bytes = outputDepth / 8;
                    std::vector<uint8_t> grey(count * bytes);
                    converter.Convert(plane.data(), count, 1,
                                      HEIC::ColourConversion::PixelWindow{grey.data(), count * bytes, bytes, count, 1});
                    const Literal literal(format, outputDepth);
                    for (uint32_t y = 0; y < count; ++y)
                    {
                        // Two-byte grey output is read high byte first.
                        const uint32_t actual = bytes == 1 ? grey[y] : (uint32_t{grey[2 * y]} << 8 | grey[2 * y + 1]);
                        // Only the luma offset and scale enter the expectation, so the matrix in
                        // the format has no effect here. At 8-bit limited range into 8 bits, Y 16
                        // maps to 0 and Y 235 to 255. Y 240 gives 260.8, which clamps to 255, and
                        // Y 0 gives a negative value, which clamps to 0.
                        const uint32_t expected = literal.Round((y - literal.lumaOffset) * literal.lumaScale);
                        // ASSERT_EQ ends the test at the first wrong sample instead of reporting
                        // thousands.
                        ASSERT_EQ(actual, expected) << format.ToString() << " Y " << y << " into " << outputDepth;
                    }
                }
            }
        }
    }
}
