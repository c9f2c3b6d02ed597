#include "heic/PictureEncoder.hpp"

#include <stdexcept>

namespace HEIC
{
    PictureEncoder::~PictureEncoder() = default;

    void PictureEncoder::EncodePlanes(ImageSize, const PlanarRowSource&, std::vector<uint8_t>&)
    {
        throw std::logic_error("This encoder does not take pictures in planes");
    }

    void PictureEncoder::EncodePixelRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                         std::vector<uint8_t>& out)
    {
        if (layout != PixelLayout{})
        {
            throw std::logic_error("This encoder takes 8-bit RGB pixels only");
        }
        EncodeBitmapRows(size, false, rows, out);
    }
}
