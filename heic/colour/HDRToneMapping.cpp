#include "heic/colour/HDRToneMapping.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace HEIC
{
    namespace
    {
        constexpr std::size_t codeCount = 65536;
        constexpr double codeMaximum = 65535;

        // SMPTE ST 2084 constants.
        constexpr double m1 = 2610.0 / 16384;
        constexpr double m2 = 2523.0 / 4096 * 128;
        constexpr double c1 = 3424.0 / 4096;
        constexpr double c2 = 2413.0 / 4096 * 32;
        constexpr double c3 = 2392.0 / 4096 * 32;
        constexpr double pqPeak = 10000;

        // PQ signal (0 to 1) to display light in cd/m2.
        double PQToLight(double signal)
        {
            const double power = std::pow(std::clamp(signal, 0.0, 1.0), 1 / m2);
            return pqPeak * std::pow(std::max(power - c1, 0.0) / (c2 - c3 * power), 1 / m1);
        }

        // BT.2100 HLG inverse OETF: signal (0 to 1) to normalised scene light (0 to 1).
        double HLGToSceneLight(double signal)
        {
            constexpr double a = 0.17883277;
            constexpr double b = 1 - 4 * a;
            const double c = 0.5 - a * std::log(4 * a);
            signal = std::clamp(signal, 0.0, 1.0);
            return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
        }

        // The tone curve of BT.2446 Method A from a display of peak sourcePeak to an SDR display
        // of peak sdrPeakLuminance: luminance relative to the source's peak in, SDR light
        // relative to SDR white out, both 0 to 1.
        class MethodACurve
        {
        public:
            explicit MethodACurve(double sourcePeak) : hdrRho(Rho(sourcePeak)), sdrRho(Rho(sdrPeakLuminance)) {}

            double operator()(double luminance) const
            {
                const double signal = std::pow(std::clamp(luminance, 0.0, 1.0), 1 / 2.4);
                const double perceptual = std::log(1 + (hdrRho - 1) * signal) / std::log(hdrRho);
                const double knee = perceptual <= 0.7399  ? 1.0770 * perceptual
                                    : perceptual < 0.9909 ? -1.1510 * perceptual * perceptual + 2.7811 * perceptual - 0.6302
                                                          : 0.5 * perceptual + 0.5;
                const double sdrSignal = (std::pow(sdrRho, knee) - 1) / (sdrRho - 1);
                return std::pow(std::clamp(sdrSignal, 0.0, 1.0), 2.4);
            }

        private:
            static double Rho(double peak) { return 1 + 32 * std::pow(peak / pqPeak, 1 / 2.4); }

            double hdrRho;
            double sdrRho;
        };

        using Matrix = std::array<std::array<float, 3>, 3>;

        // Linear light from one gamut's primaries to another's (the header lists them).
        constexpr Matrix bt2020ToBT709 = {{{1.660491f, -0.587641f, -0.072850f},
                                           {-0.124550f, 1.132900f, -0.008349f},
                                           {-0.018151f, -0.100579f, 1.118730f}}};
        constexpr Matrix bt2020ToDisplayP3 = {{{1.343578f, -0.282180f, -0.061399f},
                                               {-0.065297f, 1.075788f, -0.010490f},
                                               {0.002822f, -0.019598f, 1.016777f}}};
        constexpr Matrix displayP3ToBT709 = {{{1.224940f, -0.224940f, 0.0f},
                                              {-0.042057f, 1.042057f, 0.0f},
                                              {-0.019638f, -0.078636f, 1.098274f}}};
        constexpr Matrix bt709ToDisplayP3 = {{{0.822462f, 0.177538f, 0.0f},
                                              {0.033194f, 0.966806f, 0.0f},
                                              {0.017083f, 0.072397f, 0.910520f}}};

        // None when the two gamuts are the same. BT.2020 is never an output.
        std::optional<Matrix> GamutConversion(Gamut from, Gamut to)
        {
            if (from == to)
            {
                return std::nullopt;
            }
            if (to == Gamut::DisplayP3)
            {
                return from == Gamut::BT2020 ? bt2020ToDisplayP3 : bt709ToDisplayP3;
            }
            return from == Gamut::BT2020 ? bt2020ToBT709 : displayP3ToBT709;
        }

        // The luminance weights in the precision of the row loop.
        std::array<float, 3> FloatWeights(Gamut gamut)
        {
            const std::array<double, 3> weights = LuminanceWeights(gamut);
            return {static_cast<float>(weights[0]), static_cast<float>(weights[1]), static_cast<float>(weights[2])};
        }

        double SRGBFromLinear(double linear)
        {
            return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
        }

        uint16_t Sample(const uint8_t* bytes)
        {
            return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        }

        // The table entry of a value from 0 to 1 (clamped), rounded to the nearest; a plain
        // addition rather than lround, which is a library call in this hottest loop.
        std::size_t Index(float value)
        {
            return static_cast<std::size_t>(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(codeMaximum) + 0.5f);
        }

        // Brings a linear colour inside [0, 1] along the line to the grey of its luminance, by
        // the weights of the gamut it is in.
        void DesaturateIntoGamut(std::array<float, 3>& colour, const std::array<float, 3>& weights)
        {
            const float luminance =
                std::clamp(weights[0] * colour[0] + weights[1] * colour[1] + weights[2] * colour[2], 0.0f, 1.0f);
            const auto [low, high] = std::minmax({colour[0], colour[1], colour[2]});
            float keep = 1;
            if (low < 0)
            {
                keep = std::min(keep, luminance / (luminance - low));
            }
            if (high > 1)
            {
                keep = std::min(keep, (1 - luminance) / (high - luminance));
            }
            if (keep < 1)
            {
                for (float& channel : colour)
                {
                    channel = std::clamp(luminance + keep * (channel - luminance), 0.0f, 1.0f);
                }
            }
        }
    }

    std::optional<HDRTransfer> HDRTransferOf(uint16_t transferCode)
    {
        switch (transferCode)
        {
        case 16:
            return HDRTransfer::PQ;
        case 18:
            return HDRTransfer::HLG;
        default:
            return std::nullopt;
        }
    }

    Gamut GamutOf(uint16_t primariesCode)
    {
        switch (primariesCode)
        {
        case 9:
            return Gamut::BT2020;
        case 12:
            return Gamut::DisplayP3;
        default:
            return Gamut::BT709;
        }
    }

    std::array<double, 3> LuminanceWeights(Gamut gamut)
    {
        switch (gamut)
        {
        case Gamut::DisplayP3:
            return {0.228975, 0.691739, 0.079287};
        case Gamut::BT2020:
            return {0.2627, 0.6780, 0.0593};
        case Gamut::BT709:
            break;
        }
        return {0.2126, 0.7152, 0.0722};
    }

    Gamut ToneMappedGamut(const HDRSource& source, bool outputCarriesProfile)
    {
        return outputCarriesProfile && source.primaries != Gamut::BT709 ? Gamut::DisplayP3 : Gamut::BT709;
    }

    double PeakLuminance(std::optional<uint32_t> masteringMaximum, std::optional<uint16_t> maximumContentLightLevel)
    {
        if (masteringMaximum && *masteringMaximum != 0)
        {
            return *masteringMaximum * 0.0001;
        }
        if (maximumContentLightLevel && *maximumContentLightLevel != 0)
        {
            return *maximumContentLightLevel;
        }
        return 1000;
    }

    std::vector<float> GreyToneCurve(const HDRSource& source, std::size_t points)
    {
        const double peak = std::max(source.peakLuminance, 1.0);
        const double gamma = 1.2 + 0.42 * std::log10(peak / 1000);
        const MethodACurve curve(peak);
        std::vector<float> samples(points);
        for (std::size_t point = 0; point < points; ++point)
        {
            const double signal = points > 1 ? static_cast<double>(point) / static_cast<double>(points - 1) : 0;
            const double relative = source.transfer == HDRTransfer::PQ ? PQToLight(signal) / peak
                                                                        : std::pow(HLGToSceneLight(signal), gamma);
            samples[point] = static_cast<float>(curve(relative));
        }
        return samples;
    }

    struct ToneMapping::Impl
    {
        HDRSource source;
        std::array<float, 3> luminanceWeights{};
        // The output's luminance weights, and the matrix into its gamut when it is not the
        // source's.
        std::array<float, 3> outputWeights{};
        std::optional<Matrix> toOutput;
        // Each 16-bit sample's light: cd/m2 for PQ, normalised scene light for HLG.
        std::vector<float> light;
        // The factor from display light in cd/m2 to SDR light, by the square root of the
        // luminance relative to the peak in 16 bits (even steps of it resolve the shadows).
        std::vector<float> gain;
        // sRGB samples in 16 bits for linear light quantised to 16 bits.
        std::vector<uint16_t> encode;
        // HLG only: the OOTF as a factor on scene light, by the square root of the scene
        // luminance in 16 bits.
        std::vector<float> ootf;
        double hlgGamma = 1.2;

        float Luminance(const std::array<float, 3>& colour) const
        {
            return luminanceWeights[0] * colour[0] + luminanceWeights[1] * colour[1] +
                   luminanceWeights[2] * colour[2];
        }

        // One pixel's display light in cd/m2.
        std::array<float, 3> DisplayLight(const uint8_t* pixel) const
        {
            std::array<float, 3> colour = {light[Sample(pixel)], light[Sample(pixel + 2)], light[Sample(pixel + 4)]};
            if (source.transfer == HDRTransfer::HLG)
            {
                const float scale = ootf[Index(std::sqrt(std::max(Luminance(colour), 0.0f)))];
                for (float& channel : colour)
                {
                    channel *= scale;
                }
            }
            return colour;
        }

        uint16_t Encode(float linear) const
        {
            return encode[Index(linear)];
        }
    };

    ToneMapping::ToneMapping(const HDRSource& source, Gamut output) : impl(std::make_unique<Impl>())
    {
        impl->source = source;
        const double peak = std::max(source.peakLuminance, 1.0);
        impl->source.peakLuminance = peak;
        impl->luminanceWeights = FloatWeights(source.primaries);
        // BT.2020 is no output gamut: it would need a profile no SDR reader expects.
        output = output == Gamut::BT2020 ? Gamut::DisplayP3 : output;
        impl->outputWeights = FloatWeights(output);
        impl->toOutput = GamutConversion(source.primaries, output);
        impl->hlgGamma = 1.2 + 0.42 * std::log10(peak / 1000);
        impl->light.resize(codeCount);
        impl->gain.resize(codeCount);
        impl->encode.resize(codeCount);
        const MethodACurve curve(peak);
        for (std::size_t code = 0; code < codeCount; ++code)
        {
            const double signal = static_cast<double>(code) / codeMaximum;
            impl->light[code] = static_cast<float>(source.transfer == HDRTransfer::PQ ? PQToLight(signal)
                                                                                       : HLGToSceneLight(signal));
            const double relative = signal * signal;
            impl->gain[code] = relative > 0 ? static_cast<float>(curve(relative) / relative / peak) : 0.0f;
            impl->encode[code] = static_cast<uint16_t>(std::lround(SRGBFromLinear(signal) * codeMaximum));
        }
        // Towards black the curve is a straight line through 0, whose slope the first step gives.
        impl->gain[0] = impl->gain[1];
        if (source.transfer == HDRTransfer::HLG)
        {
            impl->ootf.resize(codeCount);
            for (std::size_t code = 1; code < codeCount; ++code)
            {
                const double root = static_cast<double>(code) / codeMaximum;
                impl->ootf[code] = static_cast<float>(peak * std::pow(root * root, impl->hlgGamma - 1));
            }
        }
    }

    ToneMapping::~ToneMapping() = default;

    void ToneMapping::ToSDR(const uint8_t* in, uint64_t width, uint8_t* out, unsigned int outputBitDepth) const
    {
        const Impl& mapping = *impl;
        const float toRelative = static_cast<float>(1 / mapping.source.peakLuminance);
        for (uint64_t x = 0; x < width; ++x, in += 6)
        {
            std::array<float, 3> colour = mapping.DisplayLight(in);
            const float relative = std::clamp(mapping.Luminance(colour) * toRelative, 0.0f, 1.0f);
            const float gain = mapping.gain[Index(std::sqrt(relative))];
            for (float& channel : colour)
            {
                channel *= gain;
            }
            if (mapping.toOutput)
            {
                const Matrix& matrix = *mapping.toOutput;
                const std::array<float, 3> wide = colour;
                for (std::size_t row = 0; row < 3; ++row)
                {
                    colour[row] = matrix[row][0] * wide[0] + matrix[row][1] * wide[1] + matrix[row][2] * wide[2];
                }
            }
            DesaturateIntoGamut(colour, mapping.outputWeights);
            for (const float channel : colour)
            {
                const uint16_t sample = mapping.Encode(channel);
                if (outputBitDepth == 16)
                {
                    *out++ = static_cast<uint8_t>(sample >> 8);
                    *out++ = static_cast<uint8_t>(sample & 0xFF);
                }
                else
                {
                    *out++ = static_cast<uint8_t>((sample * 255u + 32767u) / 65535u);
                }
            }
        }
    }

    void ToneMapping::ToLinearLight(const uint8_t* in, uint64_t width, float* out) const
    {
        for (uint64_t x = 0; x < width; ++x, in += 6)
        {
            const std::array<float, 3> colour = impl->DisplayLight(in);
            out = std::copy(colour.begin(), colour.end(), out);
        }
    }
}
