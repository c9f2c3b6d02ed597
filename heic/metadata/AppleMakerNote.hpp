#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    // The two values of an Apple maker note that give an HDR photo's gain map its headroom.
    struct AppleHDRTags
    {
        double tag33 = 0;
        double tag48 = 0;
    };

    // Reads tags 33 and 48 from the Apple maker note ("Apple iOS", a version, "MM" and an IFD
    // whose offsets count from the maker note's start) of an Exif payload ("Exif\0\0" and the
    // TIFF data, or the TIFF data alone). nullopt when the payload has no Apple maker note or
    // either tag is missing or not a number; throws nothing.
    std::optional<AppleHDRTags> ReadAppleHDRTags(const std::vector<uint8_t>& exifPayload);

    // The headroom an Apple gain map's own XMP packet gives (HDRGainMap:HDRGainMapHeadroom, an
    // attribute or an element of the namespace "http://ns.apple.com/HDRGainMap/1.0/");
    // nullopt when it gives none or not a number.
    std::optional<double> AppleXMPHeadroom(const std::string& xmpPacket);
}
