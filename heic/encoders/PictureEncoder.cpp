#include "heic/encoders/PictureEncoder.hpp"

#include "heic/Errors.hpp"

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

    void CheckRowPicture(const std::string& format, ImageSize size, uint64_t maximumSide, uint32_t channels,
                         uint32_t bitDepth)
    {
        if (size.width > maximumSide || size.height > maximumSide)
        {
            throw Errors::ImageTooLargeFor(format, size, maximumSide);
        }
        if (channels < 1 || channels > 4 || (bitDepth != 8 && bitDepth != 16))
        {
            throw Errors::InvalidPixelLayoutFor(format);
        }
        if (size.width == 0 || size.height == 0)
        {
            throw Errors::InvalidPictureSizeFor(format);
        }
    }
}
