#pragma once

#include "heic/ImageTypes.hpp"

#include <string>

namespace HEIC
{
    // The checks and the log line shared by every conversion of a decoded tile (planar YUV
    // 4:2:0, see ColourConversion.hpp) into targetName ("RGB" or "YCbCr") data, with the
    // failures BitmapImage::ConvertYUV420pToRGB documents.
    void PrepareTileConversion(const ImageData& yuv, const std::string& targetName);
}
