#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/colour/HDRToneMapping.hpp"
#include "heic/metadata/GainMapDescription.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace HEIC
{
    // The HDR picture's reference white (BT.2408's diffuse white for PQ and HLG) that an Ultra
    // HDR viewer shows as SDR white: the gain map's ratios are of light relative to it.
    inline constexpr double hdrReferenceWhite = 203;

    // The Ultra HDR gain map of an HDR picture (PQ or HLG) that goes out tone-mapped to SDR:
    // one channel, a quarter of the output's size a side (at least one pixel), each value
    // the log2 ratio of the HDR rendition's luminance to the SDR one's over the pixels it
    // covers, both relative to SDR white (the HDR one to hdrReferenceWhite, the SDR one as
    // its samples decode by the sRGB transfer), each offset by 1/64. Each luminance is
    // weighted by its own primaries: the source's for the HDR light, the SDR picture's
    // (BT.709, or Display P3) for its samples, so that a viewer that applies the gain to the
    // SDR picture's colours gets the HDR light back. The values are coded from the map's own
    // minimum to its maximum (gamma 1); the display headroom goes from 0 to log2 of the
    // source's peak over the reference white.
    //
    // Rows are taken on one thread at a time; a row taken twice counts once.
    class ToneMappedGainMap
    {
    public:
        // For a picture of outputSize (its rows as the tone mapping sees them) shrunk to target,
        // whose SDR rows are in sdrGamut.
        ToneMappedGainMap(const HDRSource& source, ImageSize outputSize, ImageSize target,
                          Gamut sdrGamut = Gamut::BT709);

        // Row y of the picture: light, three floats a pixel, the HDR rendition in cd/m2 in
        // the source's primaries (ToneMapping::ToLinearLight); sdr, the SDR row (the sRGB
        // transfer, the gamut given above) of bitDepth (8, or 16 big-endian).
        void TakeRow(uint64_t y, const float* light, const uint8_t* sdr, unsigned int bitDepth);

        ImageSize Size() const { return size; }

        // Once every row is taken: the coding, and the coded 8-bit values, row by row.
        GainMapDescription Description() const;
        std::vector<uint8_t> CodedValues() const;

    private:
        double Gain(std::size_t pixel) const;

        HDRSource source;
        std::array<double, 3> hdrWeights;
        std::array<double, 3> sdrWeights;
        ImageSize picture;
        ImageSize size;
        std::vector<double> hdrSums;
        std::vector<double> sdrSums;
        std::vector<uint64_t> counts;
        std::vector<bool> rowsTaken;
    };
}
