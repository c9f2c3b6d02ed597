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
    //     item 3: gain map, 1008x756
    //
    // (kinds as HEIC::AuxiliaryKindName gives them; the size from the item's "ispe"). Writes
    // nothing for a file without any, or one that does not open as HEIC.
    void WriteAuxiliaryImages(std::ostream& out, const std::string& path);
}
