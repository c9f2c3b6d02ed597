/*
 * Declares the "ipco" box as a plain container with no fields of its own.
 */
#include "isobmff/PropertyBoxes.hpp"

namespace ISOBMFF
{
    IPCO::IPCO() : ContainerBox("ipco") {}

    IPCO::~IPCO() = default;
}
