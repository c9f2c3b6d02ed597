#pragma once

#include "heic/BitmapImage.hpp"
#include "heic/PictureTransform.hpp"

namespace HEIC
{
    // The picture transformed: the transform's crop cut out of it and laid out by its
    // orientation, for pixels of any size. The picture must be of the transform's source size,
    // else "Invalid image dimensions or data size". An identity transform hands the picture
    // back without copying it.
    BitmapImage TransformBitmap(BitmapImage picture, const PictureTransform& transform);
}
