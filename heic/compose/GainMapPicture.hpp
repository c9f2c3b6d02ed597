#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/pixels/BitmapImage.hpp"

namespace HEIC
{
    class File;
    class WorkerPool;

    // A gain map of one coding per colour channel, decoded for its three channels: the R, G, B
    // pixels (three bytes each) its own YCbCr to RGB conversion gives (the matrix and range of
    // its "nclx", else of its stream, at 8 bits), without any colour management (a gain map
    // holds gains, not light: no profile, no transfer curve), transformed as transform (the
    // picture's transform scaled to the gain map, of the gain map's source size) says. A
    // monochrome gain map has no channels to give: it comes back as its one-byte grey plane,
    // exactly as DecodeGainMapPlane decodes it, for the caller to choose what the one channel
    // stands for. The tiles are decoded on pool's threads; the log lines go to the calling
    // thread's task.
    //
    // Failures: "Gain map has no coded data", "Invalid tile size" for grid tiles of differing
    // sizes, and the decoder's own failures.
    BitmapImage DecodeGainMapPicture(const File& file, ItemID gainMap, const PictureTransform& transform,
                                     WorkerPool& pool);
}
