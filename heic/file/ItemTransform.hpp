#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/PictureTransform.hpp"

#include <memory>
#include <vector>

namespace ISOBMFF
{
    class Box;
    class CLAP;
}

namespace HEIC
{
    class File;

    // The window of a picture of size that a clean aperture describes: its width and height
    // rounded to the nearest pixel (halves up), centred on the picture's centre moved by the
    // offsets ((size - 1) / 2 + offset), its left and top edges rounded down. Fails with
    // "Clean aperture has a zero denominator", "Clean aperture is empty" (a width or height
    // below one pixel) or "Clean aperture lies outside the image".
    PixelRectangle CleanApertureWindow(const ISOBMFF::CLAP& clap, ImageSize size);

    // What an item's transformative properties make of its decoded picture of decodedSize:
    // every "clap" (crop), "irot" (anticlockwise quarter turns) and "imir" (mirror) among
    // properties, applied in the order given, each to the picture the ones before it left.
    // Other properties play no part. Fails as CleanApertureWindow does.
    PictureTransform ComposeTransform(ImageSize decodedSize, const std::vector<std::shared_ptr<ISOBMFF::Box>>& properties);

    // ComposeTransform of the item's image size ("ispe") and its properties in association
    // order. Fails as that does, and as the file's queries do.
    PictureTransform TransformOfItem(const File& file, ItemID itemID);
}
