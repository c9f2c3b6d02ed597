#pragma once

#include "heic/pixels/BitmapImage.hpp"

#include <cstdint>
#include <string>

namespace HEIC
{
    // How a picture is turned upright for a rotation property's angle, given in counter-clockwise
    // quarter turns, and the line logged when it is.
    struct Uprighting
    {
        BitmapImage::Turn turn = BitmapImage::Turn::None;
        std::string logLine; // empty for no turn
    };

    // 0: no turn; 1 to 3: clockwise by 270, 180 or 90 degrees. Any larger angle fails with
    // "Invalid image rotation: A (D°)".
    Uprighting UprightingFor(uint8_t angle);

    // Turns the bitmap upright for the angle as UprightingFor says, logging its line.
    void ApplyRotation(BitmapImage& bitmap, uint8_t angle);
}
