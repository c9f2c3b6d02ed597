/*
 * Turns a rotation property's count of counter-clockwise quarter turns into the clockwise turn
 * that uprights a bitmap, and applies it. ApplyRotation asks UprightingFor for the turn and its
 * log line, returns quietly for angle 0, and otherwise logs the line and calls the matching
 * BitmapImage rotation.
 */
#include "heic/pixels/ImageRotation.hpp"

#include "heic/Errors.hpp"
#include "heic/runtime/Task.hpp"

#include <stdexcept>
#include <string>

namespace HEIC
{
    Uprighting UprightingFor(uint8_t angle)
    {
        // The log lines name the size of the turn, not its direction.
        switch (angle)
        {
            case 0:
                return {};
            case 1:
                return {BitmapImage::Turn::Clockwise270, "Rotating bitmap data by 90°"};
            case 2:
                return {BitmapImage::Turn::Clockwise180, "Rotating bitmap data by 180°"};
            case 3:
                return {BitmapImage::Turn::Clockwise90, "Rotating bitmap data by 90°"};
            // Angles of 4 and above are rejected, not reduced by whole turns; the message gives
            // the angle and its degrees, so angle 5 reports "5 (450°)".
            default:
                throw Error(ErrorCode::InvalidData, "Invalid image rotation: " + std::to_string(angle) + " (" +
                                         std::to_string(unsigned{angle} * 90) + "°)");
        }
    }

    void ApplyRotation(BitmapImage& bitmap, uint8_t angle)
    {
        const Uprighting uprighting = UprightingFor(angle);
        // Returning before Task::Log keeps an unrotated picture free of log lines.
        if (uprighting.turn == BitmapImage::Turn::None)
        {
            return;
        }
        Task::Log(uprighting.logLine);
        switch (uprighting.turn)
        {
            case BitmapImage::Turn::Clockwise90:
                bitmap.Rotate90DegreesCW();
                break;
            case BitmapImage::Turn::Clockwise180:
                bitmap.Rotate180DegreesCW();
                break;
            case BitmapImage::Turn::Clockwise270:
                bitmap.Rotate270DegreesCW();
                break;
            // The early return means None cannot arrive here; the case keeps the switch covering
            // every enumerator.
            case BitmapImage::Turn::None:
                break;
        }
    }
}
