#include "heic/ImageRotation.hpp"

#include "heic/BitmapImage.hpp"
#include "heic/Task.hpp"

#include <stdexcept>
#include <string>

namespace HEIC
{
    void ApplyRotation(BitmapImage& bitmap, uint8_t angle)
    {
        switch (angle)
        {
            case 0:
                return;
            case 1:
                // The log line names the size of the turn, not its direction.
                Task::Log("Rotating bitmap data by 90°");
                bitmap.Rotate270DegreesCW();
                return;
            case 2:
                Task::Log("Rotating bitmap data by 180°");
                bitmap.Rotate180DegreesCW();
                return;
            case 3:
                Task::Log("Rotating bitmap data by 90°");
                bitmap.Rotate90DegreesCW();
                return;
            default:
                throw std::runtime_error("Invalid image rotation: " + std::to_string(angle) + " (" +
                                         std::to_string(unsigned{angle} * 90) + "°)");
        }
    }
}
