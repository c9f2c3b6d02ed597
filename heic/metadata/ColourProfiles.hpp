#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace HEIC
{
    // An ICC profile (made with Little CMS) for colours described by the code points of an
    // "nclx" colour property (ITU-T H.273): colour primaries and transfer characteristics.
    //
    // Empty when the description is sRGB's (BT.709 primaries with the sRGB transfer, or either
    // left unspecified), since outputs without a profile are taken as sRGB anyway, and when
    // the code points name something a display profile cannot express (an HDR transfer, XYZ
    // primaries, reserved values); a log line says so for the latter, except for the HDR
    // transfers (PQ, HLG), whose pictures the conversion describes itself. The profile's
    // bytes are the same for the same code points in every run.
    std::vector<uint8_t> MakeProfileForColourDescription(uint16_t primaries, uint16_t transfer);

    // An ICC profile of the colour primaries of an "nclx" code point (as above) whose three
    // channels share curve, samples of signal to linear light spread evenly from 0 to 1, and
    // whose description is description. Empty when the primaries have no profile or the curve
    // has fewer than two points. The same bytes for the same arguments in every run.
    std::vector<uint8_t> MakeProfileWithToneCurve(uint16_t primaries, const std::vector<float>& curve,
                                                  const std::string& description);

    // Turns R, G, B pixels described by an ICC profile into sRGB, with the perceptual intent.
    // Made once per picture; ConvertRow may then be called from one thread at a time.
    class SRGBConversion
    {
    public:
        // Fails with std::runtime_error "Colour profile cannot be used: " and Little CMS's
        // reason when the profile cannot be read or is not an RGB profile.
        explicit SRGBConversion(const std::vector<uint8_t>& sourceProfile);
        ~SRGBConversion();

        SRGBConversion(const SRGBConversion&) = delete;
        SRGBConversion& operator=(const SRGBConversion&) = delete;

        // Converts pixelCount three-byte pixels in place.
        void ConvertRow(uint8_t* pixels, uint64_t pixelCount) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
