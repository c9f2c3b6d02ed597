#include "isobmff/MovieBoxes.hpp"

namespace ISOBMFF
{
    // Only version and flags are read; the location and name texts are ignored.

    URL::URL() : FullBox("url ") {}

    URL::~URL() = default;

    URN::URN() : FullBox("urn ") {}

    URN::~URN() = default;
}
