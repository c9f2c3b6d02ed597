/*
 * Converts gain map descriptions to and from the binary ISO 21496-1 layout, and builds them for
 * Apple gain maps. ParseISOGainMapMetadata reads big-endian fields through a MetadataReader that
 * keeps a running position and throws on short data or zero denominators. ISOGainMapMetadata
 * writes the same fields back as fractions over a fixed denominator of 2^20. Parsed and Apple
 * descriptions both fill all three channels, so CheckGainMapDescription, which the parser calls
 * last, tests every channel alike. AppleGainMapDescription fits Apple's linear gain into a
 * per-code lookup table rather than a changed channel coding.
 */
#include "heic/metadata/GainMapDescription.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // Rec. 709's inverse transfer curve: the linear value of a coded one, both 0 to 1.
        double Rec709ToLinear(double coded)
        {
            // Linear segment below the knee at 0.081, power segment above it; e.g. coded 1 gives
            // (1.099 / 1.099)^(1 / 0.45) = 1.
            return coded < 0.081 ? coded / 4.5 : std::pow((coded + 0.099) / 1.099, 1.0 / 0.45);
        }

        // Each call consumes bytes from position onward, so calls must follow the field order of
        // the layout.
        class MetadataReader
        {
        public:
            explicit MetadataReader(const std::vector<uint8_t>& bytes) : bytes(bytes) {}

            uint32_t Unsigned(std::size_t length)
            {
                // position never passes bytes.size(), so the subtraction cannot wrap; asking for
                // more bytes than remain throws before any byte is consumed.
                if (bytes.size() - position < length)
                {
                    throw std::runtime_error("gain map metadata is cut short");
                }
                uint32_t value = 0;
                for (std::size_t i = 0; i < length; ++i)
                {
                    // The first byte ends up most significant, e.g. bytes 01 02 give 258; lengths
                    // up to 4 fit in 32 bits.
                    value = value << 8 | bytes[position++];
                }
                return value;
            }

            double Fraction(bool isSigned)
            {
                const uint32_t numerator = Unsigned(4);
                const uint32_t denominator = Unsigned(4);
                if (denominator == 0)
                {
                    throw std::runtime_error("gain map metadata has a zero denominator");
                }
                // For signed fields the numerator's bits are taken as two's complement, so
                // 0xFFFFFFFF over 2 gives -0.5 rather than about 2.1 billion.
                const double top = isSigned ? static_cast<double>(static_cast<int32_t>(numerator)) : numerator;
                return top / denominator;
            }

        private:
            // Refers to the caller's vector, which must outlive the reader.
            const std::vector<uint8_t>& bytes;
            std::size_t position = 0;
        };

        // The fixed denominator the written fractions share: fine enough for 8-bit maps, and
        // room for values up to 2^31 / 2^20 = 2048 in a numerator.
        constexpr double writtenDenominator = 1 << 20;
        // Far beyond any display's headroom (2^1000) or any gamma in use, and within what the
        // written fractions hold.
        constexpr double largestValue = 1000;

        // Writes the low length bytes of value, most significant first; e.g. 258 with length 2
        // gives 01 02.
        void AppendBigEndian(std::vector<uint8_t>& bytes, uint32_t value, int length)
        {
            for (int shift = 8 * (length - 1); shift >= 0; shift -= 8)
            {
                bytes.push_back(static_cast<uint8_t>(value >> shift));
            }
        }

        // Rounds to the nearest multiple of 2^-20: 2.5 becomes 2621440 / 1048576. A negative value
        // such as -0.5 passes through int32, so its two's-complement bits are written and
        // Fraction(true) reads back -0.5. Values within largestValue keep the numerator below
        // 2^31.
        void AppendFraction(std::vector<uint8_t>& bytes, double value)
        {
            AppendBigEndian(bytes, static_cast<uint32_t>(static_cast<int32_t>(std::lround(value * writtenDenominator))),
                            4);
            AppendBigEndian(bytes, static_cast<uint32_t>(writtenDenominator), 4);
        }
    }

    // One of two straight lines in makerNote48 on each side of makerNote33 = 1, steeper at or
    // below 0.01; e.g. 0.5 and 0 give 1.8 stops, while 1 and 1 give 2.303 - 0.303 = 2.0 stops.
    double AppleHeadroomStops(double makerNote33, double makerNote48)
    {
        double stops = 0;
        if (makerNote33 < 1.0)
        {
            stops = makerNote48 <= 0.01 ? -20.0 * makerNote48 + 1.8 : -0.101 * makerNote48 + 1.601;
        }
        else
        {
            stops = makerNote48 <= 0.01 ? -70.0 * makerNote48 + 3.0 : -0.303 * makerNote48 + 2.303;
        }
        // Large makerNote48 values drive the lines below zero; those become 0 stops.
        return std::max(stops, 0.0);
    }

    GainMapDescription AppleGainMapDescription(double headroom)
    {
        GainMapDescription description;
        // Every channel's log2 gain runs from 0 to stops, and so do the capacities, so the map
        // begins to apply with any display headroom and is full at the picture's own headroom.
        const double stops = std::log2(headroom);
        description.channels[0] = GainMapChannel{0, stops, 1, 0, 0};
        description.channels[1] = description.channels[0];
        description.channels[2] = description.channels[0];
        description.hdrCapacityMinimum = 0;
        description.hdrCapacityMaximum = stops;
        description.codeTable.resize(256);
        // Worked for headroom 4 (stops 2): code 0 gives gain 1, log2 0, stored 0; code 255 gives
        // linear 1, gain 4, log2 2 / 2 = 1, stored 255.
        for (unsigned code = 0; code < 256; ++code)
        {
            const double gain = 1 + (headroom - 1) * Rec709ToLinear(code / 255.0);
            // Clamped so floating-point error at the ends cannot leave the 0 to 1 range before
            // scaling to a code.
            const double value = std::clamp(std::log2(gain) / stops, 0.0, 1.0);
            description.codeTable[code] = static_cast<uint8_t>(std::lround(value * 255));
        }
        return description;
    }

    GainMapDescription ParseISOGainMapMetadata(const std::vector<uint8_t>& metadata)
    {
        MetadataReader reader(metadata);
        // A version 0 reader refuses any higher minimum version, e.g. 1 throws "needs version 1".
        const uint32_t minimumVersion = reader.Unsigned(2);
        reader.Unsigned(2); // the writer's version: anything newer is readable by a version 0 reader
        if (minimumVersion != 0)
        {
            throw std::runtime_error("gain map metadata needs version " + std::to_string(minimumVersion));
        }
        const uint32_t flags = reader.Unsigned(1);
        GainMapDescription description;
        // Bit 7 set means three channel codings follow; bit 6 is read but not used here.
        description.multichannel = (flags & 0x80) != 0;
        const double baseHeadroom = reader.Fraction(false);
        const double alternateHeadroom = reader.Fraction(false);
        // Headrooms come base first, then alternate; the range keeps them in either order, and
        // only the order says which rendition is HDR.
        description.baseRenditionIsHDR = baseHeadroom > alternateHeadroom;
        description.hdrCapacityMinimum = std::min(baseHeadroom, alternateHeadroom);
        description.hdrCapacityMaximum = std::max(baseHeadroom, alternateHeadroom);
        const std::size_t channelCount = description.multichannel ? 3 : 1;
        for (std::size_t channel = 0; channel < channelCount; ++channel)
        {
            GainMapChannel& coding = description.channels[channel];
            coding.minimum = reader.Fraction(true);
            coding.maximum = reader.Fraction(true);
            coding.gamma = reader.Fraction(false);
            coding.offsetSDR = reader.Fraction(true);
            coding.offsetHDR = reader.Fraction(true);
        }
        // Green and blue copy the one coding so later users, including the check's loop over all
        // three channels, see filled channels.
        if (!description.multichannel)
        {
            description.channels[1] = description.channels[0];
            description.channels[2] = description.channels[0];
        }
        // Refused only after all fields are read, so data that is cut short reports that first.
        if (description.baseRenditionIsHDR)
        {
            throw std::runtime_error("gain map metadata describes an HDR base picture");
        }
        // A description that parses but cannot be applied, say with gamma 0, still throws here.
        CheckGainMapDescription(description);
        return description;
    }

    std::vector<uint8_t> ISOGainMapMetadata(const GainMapDescription& description)
    {
        std::vector<uint8_t> bytes;
        AppendBigEndian(bytes, 0, 2); // minimum version
        AppendBigEndian(bytes, 0, 2); // writer version
        // Bit 7 for three codings; bit 6 is always set.
        bytes.push_back(static_cast<uint8_t>((description.multichannel ? 0x80 : 0) | 0x40));
        // Minimum as base headroom and maximum as alternate: when the minimum is below the maximum
        // the parser reads baseRenditionIsHDR back as false.
        AppendFraction(bytes, description.hdrCapacityMinimum);
        AppendFraction(bytes, description.hdrCapacityMaximum);
        const std::size_t channelCount = description.multichannel ? 3 : 1;
        for (std::size_t channel = 0; channel < channelCount; ++channel)
        {
            const GainMapChannel& coding = description.channels[channel];
            // Gamma and the headrooms are unsigned fields but share the signed writer; for the
            // non-negative values the check allows, the bits are the same either way.
            for (const double value :
                 {coding.minimum, coding.maximum, coding.gamma, coding.offsetSDR, coding.offsetHDR})
            {
                AppendFraction(bytes, value);
            }
        }
        return bytes;
    }

    void CheckGainMapDescription(const GainMapDescription& description)
    {
        const auto finite = [](double value) { return std::isfinite(value); };
        // Requires 0 <= minimum < maximum <= 1000; e.g. 0 and 2 pass, while 2 and 2 fail because
        // the map would have no range to fade over.
        if (!finite(description.hdrCapacityMinimum) || !finite(description.hdrCapacityMaximum) ||
            description.hdrCapacityMinimum < 0 || description.hdrCapacityMaximum <= description.hdrCapacityMinimum ||
            description.hdrCapacityMaximum > largestValue)
        {
            throw std::runtime_error("gain map HDR capacities are out of order");
        }
        // Covers all three channels even for a single-channel description, which is why the parser
        // copies channel 0.
        for (const GainMapChannel& coding : description.channels)
        {
            if (!finite(coding.minimum) || !finite(coding.maximum) || !finite(coding.gamma) ||
                !finite(coding.offsetSDR) || !finite(coding.offsetHDR))
            {
                throw std::runtime_error("gain map metadata holds a value that is not a number");
            }
            // Equal minimum and maximum is allowed, a constant gain; gamma must be positive
            // because stored values are raised to 1 / gamma.
            if (coding.maximum < coding.minimum || coding.gamma <= 0 || coding.offsetSDR < 0 || coding.offsetHDR < 0)
            {
                throw std::runtime_error("gain map coding cannot be applied");
            }
            // The 1000 bound also keeps every value writable by AppendFraction without overflowing
            // its numerator.
            for (const double value : {coding.minimum, coding.maximum, coding.gamma, coding.offsetSDR, coding.offsetHDR})
            {
                if (std::abs(value) > largestValue)
                {
                    throw std::runtime_error("gain map metadata holds a value out of range");
                }
            }
        }
    }
}
