#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace HEIC
{
    // The high-dynamic-range transfers of BT.2100 (ITU-T H.273 transfer characteristics).
    enum class HDRTransfer
    {
        // Perceptual quantizer, SMPTE ST 2084 (code point 16): the signal is display light,
        // 0 to 10,000 cd/m2.
        PQ,
        // Hybrid log-gamma, ARIB STD-B67 (code point 18): the signal is scene light, shown
        // on a display of a nominal peak through the BT.2100 OOTF.
        HLG
    };

    // The HDR transfer of an nclx transfer code point; none for every SDR transfer.
    std::optional<HDRTransfer> HDRTransferOf(uint16_t transferCode);

    // The colour primaries the tone mapping tells apart, all with the D65 white point:
    // BT.709's (sRGB's), Display P3's (nclx code point 12) and BT.2020's (code point 9).
    enum class Gamut
    {
        BT709,
        DisplayP3,
        BT2020
    };

    // The gamut of an nclx primaries code point: BT.2020 for 9, Display P3 for 12, and BT.709
    // for any other (DCI-P3's 11 among them, whose white is not D65).
    Gamut GamutOf(uint16_t primariesCode);

    // The weights of R, G and B in the luminance Y of linear light of gamut's primaries (the
    // middle row of their RGB to XYZ matrix).
    std::array<double, 3> LuminanceWeights(Gamut gamut);

    // What the tone mapping knows of an HDR picture.
    struct HDRSource
    {
        HDRTransfer transfer = HDRTransfer::PQ;
        // The primaries of the samples.
        Gamut primaries = Gamut::BT2020;
        // The brightest light the picture was mastered for, in cd/m2 (PeakLuminance); for HLG
        // the nominal peak of the display its OOTF is for.
        double peakLuminance = 1000;
    };

    // The source's peak: the mastering display's maximum luminance ("mdcv", in 0.0001 cd/m2)
    // when given and not 0, else the content's brightest pixel ("clli" MaxCLL, in cd/m2) when
    // given and not 0, else 1000 cd/m2 (the usual mastering peak, and HLG's nominal peak).
    double PeakLuminance(std::optional<uint32_t> masteringMaximum, std::optional<uint16_t> maximumContentLightLevel);

    // The gamut a tone-mapped picture goes out in: Display P3 when the source's primaries are
    // wider than BT.709 (BT.2020 or Display P3) and the output carries the ICC profile that
    // says so (outputCarriesProfile: the format holds one and no sRGB output is asked for);
    // BT.709, which viewers assume of pictures without a profile, otherwise. Decided by the
    // primaries alone, not by the colours a picture holds: its rows stream through the
    // encoder, so the picture cannot be scanned for colours outside BT.709 first.
    Gamut ToneMappedGamut(const HDRSource& source, bool outputCarriesProfile);

    // The peak of the SDR display the tone curve maps to, in cd/m2 (BT.1886's reference).
    inline constexpr double sdrPeakLuminance = 100;

    // The tone mapping of a grey sample as one curve: points samples of the signal from 0 to
    // 1, each the SDR linear light (0 to 1) the tone mapping below gives a grey of that
    // signal. It is what a profile for the HDR samples uses as its tone curve, so that readers
    // that know no HDR code points show them tone-mapped rather than flat (colours then take
    // their channels' own curves, which only greys make exact).
    std::vector<float> GreyToneCurve(const HDRSource& source, std::size_t points);

    // Turns an HDR picture's rows into an SDR rendition that looks right on any display:
    //
    // 1. The samples (R', G', B' in the source's transfer, 16 bits, full range) become display
    //    light in cd/m2: PQ through the ST 2084 EOTF; HLG through the BT.2100 inverse OETF and
    //    the OOTF for a display of the source's peak (system gamma 1.2 + 0.42 log10(peak/1000)).
    // 2. The tone curve of ITU-R BT.2446 Method A, from the source's peak (Lhdr) to a 100 cd/m2
    //    SDR display (Lsdr), applied to the luminance Y (of light relative to the peak): Y' =
    //    Y^(1/2.4); Y'p = log(1 + (rhoHDR - 1) Y') / log(rhoHDR); the knee Y'c = 1.0770 Y'p up
    //    to 0.7399, -1.1510 Y'p^2 + 2.7811 Y'p - 0.6302 up to 0.9909, 0.5 Y'p + 0.5 above; Y'sdr
    //    = (rhoSDR^Y'c - 1) / (rhoSDR - 1), with rho = 1 + 32 (L / 10000)^(1/2.4); shown on a
    //    BT.1886 display, Y'sdr^2.4 is the SDR light. The three channels are scaled by the
    //    ratio of the SDR light to Y (in place of the method's chroma correction), so hue and
    //    saturation are kept and no channel clips on its own; the source's peak becomes SDR
    //    white, and anything brighter stays white.
    // 3. The gamut: the source's primaries to the output's (BT.709 or Display P3, see
    //    ToneMappedGamut) by a 3x3 matrix in linear light, each derived from the primaries'
    //    chromaticities and D65 white (RGB to XYZ of the source, then XYZ to RGB of the
    //    output), to six decimals:
    //      BT.2020 to BT.709 (as BT.2087)      BT.2020 to Display P3
    //       1.660491 -0.587641 -0.072850        1.343578 -0.282180 -0.061399
    //      -0.124550  1.132900 -0.008349       -0.065297  1.075788 -0.010490
    //      -0.018151 -0.100579  1.118730        0.002822 -0.019598  1.016777
    //      Display P3 to BT.709                BT.709 to Display P3
    //       1.224940 -0.224940  0.000000        0.822462  0.177538  0.000000
    //      -0.042057  1.042057  0.000000        0.033194  0.966806  0.000000
    //      -0.019638 -0.078636  1.098274        0.017083  0.072397  0.910520
    //    A colour left outside the output's gamut is desaturated towards the grey of its own
    //    luminance (by the output's weights), just enough to come inside, so its hue is kept
    //    and colours inside are untouched.
    // 4. The sRGB transfer, at 8 or 16 bits: sRGB itself, or Display P3 (its primaries with
    //    the sRGB transfer), which the output's profile then names.
    //
    // Made once per picture (lookup tables of the transfer and the curve); then const and
    // safe to use from several threads at once. Throws nothing.
    class ToneMapping
    {
    public:
        // output: the gamut of the SDR rows ToSDR makes, BT.709 or Display P3 (BT.2020, which
        // no SDR output takes, is taken as Display P3).
        explicit ToneMapping(const HDRSource& source, Gamut output = Gamut::BT709);
        ~ToneMapping();

        ToneMapping(const ToneMapping&) = delete;
        ToneMapping& operator=(const ToneMapping&) = delete;

        // width pixels of 16-bit big-endian R', G', B' in to pixels of the output gamut with
        // the sRGB transfer in out, of outputBitDepth (8, or 16 big-endian); in and out may
        // not overlap.
        void ToSDR(const uint8_t* in, uint64_t width, uint8_t* out, unsigned int outputBitDepth) const;

        // The HDR rendition of the same row, for writers that keep HDR beside an SDR picture:
        // display light in cd/m2 in the source's primaries, three floats a pixel.
        void ToLinearLight(const uint8_t* in, uint64_t width, float* out) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
