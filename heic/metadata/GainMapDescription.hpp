#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    // How one colour channel's gain is coded in a gain map, in the terms of the Ultra HDR and
    // ISO 21496-1 formats: a stored value v (0 to 1) stands for the log2 gain
    // minimum + (maximum - minimum) * v^(1 / gamma), applied in linear light as
    // hdr = (sdr + offsetSDR) * 2^gain - offsetHDR.
    struct GainMapChannel
    {
        double minimum = 0; // log2
        double maximum = 1; // log2
        double gamma = 1;
        double offsetSDR = 0;
        double offsetHDR = 0;

        friend bool operator==(const GainMapChannel&, const GainMapChannel&) = default;
    };

    // Everything a viewer needs to apply a gain map to its base picture, whatever the source
    // called it (Apple's headroom, ISO 21496-1 metadata).
    struct GainMapDescription
    {
        // One channel's coding for all three, or each of red, green and blue its own.
        bool multichannel = false;
        std::array<GainMapChannel, 3> channels;
        // The display headroom (log2) from which the gain map begins to be applied, and at
        // which it is applied in full.
        double hdrCapacityMinimum = 0;
        double hdrCapacityMaximum = 1;
        // The base picture is the SDR rendition (the only kind written).
        bool baseRenditionIsHDR = false;
        // For a map whose stored values do not follow the coding above (Apple's linear gain):
        // the value, 0 to 255, each stored 8-bit value becomes. Empty when the values are kept.
        std::vector<uint8_t> codeTable;
    };

    // Apple's published conversion of the two maker-note values of an HDR photo (tags 33 and 48)
    // into the gain map's headroom in stops, never below 0.
    double AppleHeadroomStops(double makerNote33, double makerNote48);

    // The description of an Apple gain map of the given headroom (the linear ratio of the HDR
    // white to the SDR white, above 1). Apple stores the linear gain fraction g under the
    // Rec. 709 transfer curve and applies hdr = sdr * (1 + (headroom - 1) * g); the Ultra HDR
    // coding with gain 0 to log2(headroom), gamma 1 and no offsets applies sdr * 2^(log2(headroom)
    // * v), so each stored value becomes v = log2(1 + (headroom - 1) * g) / log2(headroom)
    // (codeTable), which reproduces Apple's curve exactly up to rounding to 8 bits.
    GainMapDescription AppleGainMapDescription(double headroom);

    // The ISO 21496-1 binary metadata (a "tmap" item's payload after its version byte, or a
    // JPEG segment's after its name): minimum and writer version (16 bits each), then for
    // minimum version 0 a flags byte (bit 7: one channel each; bit 6: base colour space),
    // the base and alternate headrooms and each channel's gain minimum, maximum, gamma, base
    // and alternate offsets as 32-bit numerator and denominator pairs, big-endian. A base
    // headroom above the alternate one means an HDR base, which is refused. Throws
    // std::runtime_error saying what is wrong for data that is short, of an unknown minimum
    // version, with a zero denominator or with values no viewer can use.
    GainMapDescription ParseISOGainMapMetadata(const std::vector<uint8_t>& metadata);

    // The same metadata written for description (the form ParseISOGainMapMetadata reads), the
    // fractions at a fixed denominator.
    std::vector<uint8_t> ISOGainMapMetadata(const GainMapDescription& description);

    // Throws std::runtime_error saying what is wrong when the description cannot be written
    // as a gain map any viewer applies (a maximum not above the minimum, a gamma not above 0,
    // negative offsets, capacities out of order, values that are not finite or beyond 1000 in
    // size).
    void CheckGainMapDescription(const GainMapDescription& description);
}
