#pragma once

#include "heic/encoders/PictureEncoder.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/pixels/PixelLayout.hpp"

#include <webp/encode.h>

namespace HEIC
{
    // A lossy WebP picture is BT.601 YCbCr 4:2:0 of limited range (luma 16 to 235, chroma 16
    // to 240), its chroma planes (width + 1) / 2 x (height + 1) / 2. These fill such a picture
    // straight from decoded BT.601 samples, without a detour through RGB: limited-range samples
    // are copied, full-range ones scaled to the limited range (luma 16 + 219/255 y, chroma
    // 128 + 224/255 (c - 128), rounded).
    //
    // picture has its width and height set; they allocate its planes (YUV, with an alpha plane
    // when the pixels have alpha) and return false when the library cannot (picture's
    // error_code then says why). Whatever rows throws leaves through them, the planes staying
    // with picture for its owner to free.

    // From planes whose row y is rows(y), its chroma that of rows y and y + 1 (layout: 8-bit
    // YCbCr without alpha).
    bool FillYUVFromPlanes(WebPPicture& picture, const PixelLayout& layout, const PlanarRowSource& rows);

    // From rows of Y, Cb, Cr (and alpha, which the alpha plane takes as it is) bytes, each 2x2
    // block's chroma (the block's part inside the picture at an odd size) averaged, rounded.
    bool FillYUVFromRows(WebPPicture& picture, const PixelLayout& layout, const BitmapRowSource& rows);
}
