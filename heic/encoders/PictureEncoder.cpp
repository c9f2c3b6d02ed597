#include "heic/encoders/PictureEncoder.hpp"

#include "heic/Errors.hpp"

namespace HEIC
{
    PictureEncoder::~PictureEncoder() = default;

    PlanesInput* PictureEncoder::Planes()
    {
        return nullptr;
    }

    void CheckRowPicture(const std::string& format, ImageSize size, uint64_t maximumSide, const PixelLayout& layout)
    {
        if (size.width > maximumSide || size.height > maximumSide)
        {
            throw Error(ErrorCode::LimitExceeded, "Image is too large for " + format + ": " + size.ToString() +
                                                      " (at most " + std::to_string(maximumSide) + " pixels a side)");
        }
        if (layout.colour == ColourModel::YCbCr || (layout.bitDepth != 8 && layout.bitDepth != 16))
        {
            throw Error(ErrorCode::InvalidArgument, "Invalid " + format + " pixel layout");
        }
        if (size.width == 0 || size.height == 0)
        {
            throw Error(ErrorCode::InvalidArgument, format + " encoding failed: invalid picture size");
        }
    }
}
