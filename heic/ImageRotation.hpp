#pragma once

#include <cstdint>

namespace HEIC
{
    class BitmapImage;

    // Turns the bitmap upright for a rotation property's angle, given in counter-clockwise
    // quarter turns: 0 leaves it, 1 to 3 rotate it clockwise by 270, 180 or 90 degrees (and log
    // the rotation). Any larger angle fails with "Invalid image rotation: A (D°)".
    void ApplyRotation(BitmapImage& bitmap, uint8_t angle);
}
