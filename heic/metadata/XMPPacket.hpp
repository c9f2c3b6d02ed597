#pragma once

#include <cstddef>
#include <string>

namespace HEIC
{
    // Changes to an XMP packet on its way into an output file.
    struct XMPChanges
    {
        // Drops every property that says where the photo was taken: the GPS properties of the
        // Exif schema, the city, state and country of the Photoshop schema, the IPTC location
        // fields (Core Location and CountryCode, Extension LocationCreated and LocationShown)
        // and the shot location of the dynamic-media schema. Everything else stays.
        bool removeLocation = false;
        // Sets a tiff:Orientation that is present to 1 (upright), for pixels already turned.
        bool resetOrientation = false;
    };

    // The packet, read with exiv2 and changed as asked. Without changes it comes back byte for
    // byte. A packet that exiv2 cannot read or write gives an empty result and a log line:
    // damaged XMP is left out of an output, never a reason to fail it.
    std::string ChangeXMPPacket(const std::string& packet, const XMPChanges& changes);

    // An XMP packet cut to fit a format whose segments hold at most a given number of bytes,
    // as the XMP standard does it for JPEG: a standard packet with as many of the top-level
    // properties as fit, and xmpNote:HasExtendedXMP naming the GUID (the upper-case hexadecimal
    // MD5 digest) of the extended packet, which holds the rest.
    struct SplitXMP
    {
        std::string standard;
        std::string extended; // empty when the whole packet fits
        std::string guid;     // 32 characters; empty when the whole packet fits
    };

    // A packet of at most standardLimit bytes comes back whole as the standard packet. A
    // larger one is read and written again compactly with exiv2, whole when it then fits
    // (no extended packet, no GUID), else split. The properties of an Ultra HDR file's
    // primary image (the hdrgm namespace's, such as hdrgm:Version, and the GContainer
    // Container:Directory), which its readers look for in the standard packet alone, always
    // stay there; others move out instead. A packet that cannot be read, or whose standard
    // part cannot fit, gives empty parts and a log line.
    SplitXMP SplitXMPPacket(const std::string& packet, std::size_t standardLimit);
}
