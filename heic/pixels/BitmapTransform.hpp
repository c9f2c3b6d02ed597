#pragma once

#include "heic/PictureTransform.hpp"
#include "heic/pixels/BitmapImage.hpp"

namespace HEIC
{
    // The picture transformed: the transform's crop cut out of it and laid out by its
    // orientation, for pixels of any size. The picture must be of the transform's source size,
    // else "Invalid image dimensions or data size". An identity transform hands the picture
    // back without copying it.
    BitmapImage TransformBitmap(BitmapImage picture, const PictureTransform& transform);

    // Logs what the transform does, one line a step: "Cropping bitmap data to WxH pixels at
    // X,Y", "Mirroring bitmap data left to right" (or "top to bottom"), "Rotating bitmap data
    // by 90°" (or 180°, the size of the turn, not its direction). Nothing for an identity.
    void LogTransform(const PictureTransform& transform);
}
