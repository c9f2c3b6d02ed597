#pragma once

#include "heic/metadata/GainMapDescription.hpp"

#include <cstdint>
#include <string>

namespace HEIC
{
    // The XMP packet of an Ultra HDR file's gain map image: the description in the
    // "http://ns.adobe.com/hdr-gain-map/1.0/" (hdrgm) namespace, version 1.0, one value per
    // property, or a sequence of red, green and blue for a multichannel description.
    std::string GainMapXMPPacket(const GainMapDescription& description);

    // The primary image's packet of an Ultra HDR file: packet (empty for none, a new packet is
    // made) with one more description naming hdrgm:Version 1.0 and the file's directory
    // (GContainer: Container:Directory of a Primary and a GainMap item, both "image/jpeg", the
    // gain map of gainMapLength bytes following the primary image). Empty when packet is not
    // empty but has no "</rdf:RDF>" to put it before.
    std::string PrimaryXMPWithGainMap(const std::string& packet, uint64_t gainMapLength);
}
