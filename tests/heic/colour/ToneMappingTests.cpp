// The tone mapping of HDR samples, checked against the equations of SMPTE ST 2084, BT.2100
// (HLG), BT.2446 Method A's tone curve and the sRGB transfer, written out here on their own.

#include "heic/colour/HDRToneMapping.hpp"
#include "tests/fixtures/HDREquations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using HEIC::HDRSource;
    using HEIC::HDRTransfer;
    using HEIC::ToneMapping;
    using namespace HDREquations;

    uint16_t Code16(double signal)
    {
        return static_cast<uint16_t>(std::lround(std::clamp(signal, 0.0, 1.0) * 65535));
    }

    // 16-bit big-endian R', G', B' rows, as the tiles give them.
    std::vector<uint8_t> Row(const std::vector<std::array<double, 3>>& signals)
    {
        std::vector<uint8_t> bytes;
        for (const auto& pixel : signals)
        {
            for (const double signal : pixel)
            {
                const uint16_t code = Code16(signal);
                bytes.push_back(static_cast<uint8_t>(code >> 8));
                bytes.push_back(static_cast<uint8_t>(code & 0xFF));
            }
        }
        return bytes;
    }

    std::vector<uint8_t> ToSDR8(const ToneMapping& mapping, const std::vector<std::array<double, 3>>& signals)
    {
        const std::vector<uint8_t> in = Row(signals);
        std::vector<uint8_t> out(signals.size() * 3);
        mapping.ToSDR(in.data(), signals.size(), out.data(), 8);
        return out;
    }

    HDRSource PQSource(double peak)
    {
        HDRSource source;
        source.transfer = HDRTransfer::PQ;
        source.peakLuminance = peak;
        return source;
    }
}

// Greys from black to the 10,000 cd/m2 of PQ's top, for peaks from mastering displays and
// light levels: each grey at the curve's value within one code value, the peak and anything
// brighter white.
TEST(ToneMapping, PQGreyRampFollowsTheCurve)
{
    for (const double peak : {1000.0, 4000.0, 600.0})
    {
        const ToneMapping mapping(PQSource(peak));
        std::vector<double> lights = {0, 0.05, 0.5, 1, 5, 10, 50, 100, 203, 400, peak, 2000, 4000, 10000};
        std::vector<std::array<double, 3>> signals;
        for (const double light : lights)
        {
            signals.push_back({PQSignal(light), PQSignal(light), PQSignal(light)});
        }
        const std::vector<uint8_t> out = ToSDR8(mapping, signals);
        for (std::size_t index = 0; index < lights.size(); ++index)
        {
            // The light the 16-bit sample stands for, as the engine receives it.
            const double light = PQLight(Code16(PQSignal(lights[index])) / 65535.0);
            const double expected = 255 * SRGB(MethodA(light / peak, peak));
            for (int channel = 0; channel < 3; ++channel)
            {
                EXPECT_NEAR(out[index * 3 + channel], expected, 1.0)
                    << "peak " << peak << ", " << lights[index] << " cd/m2";
            }
            if (lights[index] >= peak)
            {
                EXPECT_EQ(out[index * 3], 255) << "peak " << peak << ", " << lights[index] << " cd/m2";
            }
        }
    }
}

// HDR reference white (203 cd/m2, BT.2408) on a 1000 cd/m2 master lands where the curve puts
// it, about two thirds of SDR white in sRGB code values, which leaves room for the highlights
// above it; and 16-bit outputs carry the same values, finer.
TEST(ToneMapping, ReferenceWhiteAndSixteenBitOutput)
{
    const ToneMapping mapping(PQSource(1000));
    const double signal = PQSignal(203);
    const std::vector<uint8_t> in = Row({{signal, signal, signal}});
    std::array<uint8_t, 6> wide{};
    mapping.ToSDR(in.data(), 1, wide.data(), 16);
    const double light = PQLight(Code16(signal) / 65535.0);
    const double expected = SRGB(MethodA(light / 1000, 1000));
    EXPECT_NEAR((wide[0] << 8 | wide[1]) / 65535.0, expected, 2.0 / 255);
    EXPECT_NEAR(ToSDR8(mapping, {{signal, signal, signal}})[0], 255 * expected, 1.0);
    EXPECT_GT(expected, 0.6);
    EXPECT_LT(expected, 0.75);
}

// The BT.2020 primaries at full saturation come out inside BT.709 (no channel clipped on its
// own: each at the chromaticity of a mix of the primary with white, so its hue is kept), and a
// colour BT.709 holds passes through the gamut step unchanged.
TEST(ToneMapping, WideGamutColoursKeepTheirHue)
{
    const ToneMapping mapping(PQSource(1000));
    const double on = PQSignal(100);
    // BT.709 to XYZ, and the BT.2020 primaries' and D65's chromaticities.
    const double toXYZ[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    const double primaries[3][2] = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
    const double white[2] = {0.3127, 0.3290};
    for (int primary = 0; primary < 3; ++primary)
    {
        std::array<double, 3> signal = {0, 0, 0};
        signal[primary] = on;
        const std::vector<uint8_t> out = ToSDR8(mapping, {signal});
        double xyz[3] = {0, 0, 0};
        for (int row = 0; row < 3; ++row)
        {
            for (int channel = 0; channel < 3; ++channel)
            {
                xyz[row] += toXYZ[row][channel] * LinearFromSRGB(out[channel] / 255.0);
            }
        }
        const double sum = xyz[0] + xyz[1] + xyz[2];
        const double x = xyz[0] / sum, y = xyz[1] / sum;
        // The direction from white to the output against the direction to the primary.
        const double towardsX = primaries[primary][0] - white[0], towardsY = primaries[primary][1] - white[1];
        const double angle = std::atan2(y - white[1], x - white[0]) - std::atan2(towardsY, towardsX);
        EXPECT_NEAR(std::remainder(angle, 2 * M_PI), 0, 0.05) << "primary " << primary;
        // Brought just inside: the channel the primary lacks most at 0, none clipped at the top.
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0) << "primary " << primary;
        EXPECT_LT(*std::max_element(out.begin(), out.end()), 255) << "primary " << primary;
    }

    // BT.709's red in BT.2020 terms (BT.2087's matrix), at 100 cd/m2: red alone after the step.
    const double red[3] = {0.6274, 0.0691, 0.0164};
    const double light = 100;
    const std::vector<uint8_t> out =
        ToSDR8(mapping, {{PQSignal(red[0] * light), PQSignal(red[1] * light), PQSignal(red[2] * light)}});
    EXPECT_LE(out[1], 2);
    EXPECT_LE(out[2], 2);
    EXPECT_GT(out[0], 100);
}

// Wide-gamut sources mapped into Display P3 (and, for comparison, into BT.709), against the
// matrices the test derives from the primaries' chromaticities: BT.2020's primaries at full
// saturation pulled into P3 towards their grey, a colour P3 holds but BT.709 does not going
// out unpulled, greys the same in every output; a Display P3 source needs no matrix into P3.
TEST(ToneMapping, WideGamutColoursGoOutInTheOutputPrimaries)
{
    using HEIC::Gamut;
    struct Case
    {
        const char* name;
        Gamut source;
        Gamut output;
        Triple light; // cd/m2, in the source's primaries
    };
    const Triple p3Green = {0.1, 1.0, 0.1};
    const Triple p3GreenIn2020 = Apply(Conversion(displayP3Primaries, bt2020Primaries), p3Green);
    const auto scaled = [](const Triple& colour, double light)
    { return Triple{colour[0] * light, colour[1] * light, colour[2] * light}; };
    const Case cases[] = {
        {"BT.2020 red", Gamut::BT2020, Gamut::DisplayP3, {100, 0, 0}},
        {"BT.2020 green", Gamut::BT2020, Gamut::DisplayP3, {0, 100, 0}},
        {"BT.2020 blue", Gamut::BT2020, Gamut::DisplayP3, {0, 0, 100}},
        {"BT.2020 red", Gamut::BT2020, Gamut::BT709, {100, 0, 0}},
        {"P3 green in BT.2020", Gamut::BT2020, Gamut::DisplayP3, scaled(p3GreenIn2020, 150)},
        {"P3 green in BT.2020", Gamut::BT2020, Gamut::BT709, scaled(p3GreenIn2020, 150)},
        {"grey", Gamut::BT2020, Gamut::DisplayP3, {203, 203, 203}},
        {"grey", Gamut::BT2020, Gamut::BT709, {203, 203, 203}},
        {"P3 green", Gamut::DisplayP3, Gamut::DisplayP3, scaled(p3Green, 150)},
        {"P3 green", Gamut::DisplayP3, Gamut::BT709, scaled(p3Green, 150)},
    };
    const auto primaries = [](Gamut gamut)
    {
        return gamut == Gamut::BT2020      ? bt2020Primaries
               : gamut == Gamut::DisplayP3 ? displayP3Primaries
                                           : bt709Primaries;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + (c.output == Gamut::DisplayP3 ? " to Display P3" : " to BT.709"));
        HDRSource source = PQSource(1000);
        source.primaries = c.source;
        const ToneMapping mapping(source, c.output);
        std::array<double, 3> signals{};
        Triple coded{};
        for (int channel = 0; channel < 3; ++channel)
        {
            signals[channel] = PQSignal(c.light[channel]);
            coded[channel] = PQLight(Code16(signals[channel]) / 65535.0);
        }
        bool outside = false;
        const Triple expected = ToneMappedColour(coded, 1000, primaries(c.source), primaries(c.output), &outside);
        const std::vector<uint8_t> out = ToSDR8(mapping, {signals});
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_NEAR(out[channel], 255 * expected[channel], 1.0) << "channel " << channel;
        }
        // What the case stands for: P3's green fits Display P3 but not BT.709; BT.2020's
        // primaries fit neither.
        const bool p3Colour = std::string(c.name).find("P3 green") != std::string::npos;
        const bool grey = std::string(c.name) == "grey";
        EXPECT_EQ(outside, !grey && !(p3Colour && c.output == Gamut::DisplayP3));
    }
}

// HLG: the BT.2100 inverse OETF and the OOTF for the nominal 1000 cd/m2 display (system gamma
// 1.2) before the same curve; 75% HLG is HDR reference white.
TEST(ToneMapping, HLGGreysGoThroughTheOOTF)
{
    HDRSource source;
    source.transfer = HDRTransfer::HLG;
    source.peakLuminance = 1000;
    const ToneMapping mapping(source);
    for (const double signal : {0.0, 0.1, 0.5, 0.75, 0.9, 1.0})
    {
        const double scene = HLGSceneLight(Code16(signal) / 65535.0);
        const double display = 1000 * std::pow(scene, 1.2);
        EXPECT_NEAR(ToSDR8(mapping, {{signal, signal, signal}})[1], 255 * SRGB(MethodA(display / 1000, 1000)), 1.0)
            << signal;
    }
    EXPECT_NEAR(1000 * std::pow(HLGSceneLight(0.75), 1.2), 203, 2);
}

TEST(ToneMapping, PeakComesFromTheMasteringDisplayThenTheContentLevel)
{
    struct Case
    {
        std::optional<uint32_t> mastering;
        std::optional<uint16_t> content;
        double peak;
    };
    const Case cases[] = {
        {40000000, 1200, 4000}, {0, 1200, 1200}, {std::nullopt, 600, 600}, {std::nullopt, 0, 1000},
        {std::nullopt, std::nullopt, 1000}, {5000000, std::nullopt, 500}};
    for (const Case& c : cases)
    {
        EXPECT_DOUBLE_EQ(HEIC::PeakLuminance(c.mastering, c.content), c.peak);
    }
    EXPECT_EQ(HEIC::HDRTransferOf(16), HDRTransfer::PQ);
    EXPECT_EQ(HEIC::HDRTransferOf(18), HDRTransfer::HLG);
    for (const uint16_t sdr : {0, 1, 2, 13, 14, 15, 17})
    {
        EXPECT_FALSE(HEIC::HDRTransferOf(sdr)) << sdr;
    }
}

// The curve a fallback profile carries is the tone mapping of greys.
TEST(ToneMapping, GreyToneCurveIsTheMappingOfGreys)
{
    const HDRSource source = PQSource(1000);
    const std::vector<float> curve = HEIC::GreyToneCurve(source, 1025);
    ASSERT_EQ(curve.size(), 1025u);
    EXPECT_EQ(curve.front(), 0.0f);
    EXPECT_FLOAT_EQ(curve.back(), 1.0f);
    const ToneMapping mapping(source);
    for (const std::size_t point : {64u, 256u, 512u, 600u, 700u})
    {
        const double signal = point / 1024.0;
        EXPECT_NEAR(ToSDR8(mapping, {{signal, signal, signal}})[0], 255 * SRGB(curve[point]), 1.0) << point;
    }
}

// The HDR rendition writers put beside the SDR one: each channel's display light in cd/m2,
// PQ's by the EOTF, HLG's through the OOTF on the source's peak.
TEST(ToneMapping, LinearLightIsTheDisplayLight)
{
    const double signal = PQSignal(203);
    const std::vector<uint8_t> in = Row({{signal, PQSignal(1000), 0}});
    std::array<float, 3> light{};
    ToneMapping(PQSource(1000)).ToLinearLight(in.data(), 1, light.data());
    EXPECT_NEAR(light[0], PQLight(Code16(signal) / 65535.0), 0.01);
    EXPECT_NEAR(light[1], PQLight(Code16(PQSignal(1000)) / 65535.0), 0.1);
    EXPECT_EQ(light[2], 0.0f);

    HDRSource hlg;
    hlg.transfer = HDRTransfer::HLG;
    hlg.peakLuminance = 1000;
    const std::vector<uint8_t> grey = Row({{0.75, 0.75, 0.75}});
    ToneMapping(hlg).ToLinearLight(grey.data(), 1, light.data());
    const double expected = 1000 * std::pow(HLGSceneLight(Code16(0.75) / 65535.0), 1.2);
    for (const float channel : light)
    {
        EXPECT_NEAR(channel, expected, 0.05);
    }
}
