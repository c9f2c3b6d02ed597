#pragma once

#include <ostream>
#include <string>

namespace HEICConv
{
    // Writes the auxiliary images of the file's primary image, one line each after a heading,
    // in the order of their "auxl" references:
    //
    //   Auxiliary images of item 1:
    //     item 2: depth, 576x768
    //     item 3: gain map, 1008x756, HDR headroom 3.25 (1.70 stops)
    //
    // (kinds as HEIC::AuxiliaryKindName gives them; the size from the item's "ispe"; the
    // headroom, the ratio of the HDR white to the SDR white, for the gain map a JPEG output
    // with keepHDR keeps, HEIC::FindGainMap). Writes nothing for a file without any, or one
    // that does not open as HEIC.
    void WriteAuxiliaryImages(std::ostream& out, const std::string& path);
}
