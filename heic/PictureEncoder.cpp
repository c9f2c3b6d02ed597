#include "heic/PictureEncoder.hpp"

#include <stdexcept>

namespace HEIC
{
    PictureEncoder::~PictureEncoder() = default;

    void PictureEncoder::EncodePlanes(ImageSize, const PlanarRowSource&, std::vector<uint8_t>&)
    {
        throw std::logic_error("This encoder does not take pictures in planes");
    }
}
