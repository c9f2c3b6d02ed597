/*
 * Checks ApplyRotation on a 3x2 bitmap whose pixels carry their reading-order numbers, so the
 * order of the numbers after a rotation shows where each pixel went. Rotations run inside a Task
 * so that their log lines reach a callback and can be compared. Angles above 3 must throw a
 * runtime_error and leave the pixels as they were.
 */
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/ImageRotation.hpp"
#include "heic/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    // A 3x2 bitmap whose pixels are numbered 1 to 6 in reading order (all three bytes alike).
    HEIC::BitmapImage NumberedBitmap()
    {
        HEIC::BitmapImage bitmap(HEIC::ImageSize{3, 2});
        HEIC::ImageData tile{{3, 2}, std::vector<uint8_t>(3 * 2 * 3)};
        for (std::size_t i = 0; i < tile.second.size(); ++i)
        {
            // Bytes 0 to 2 become 1, bytes 3 to 5 become 2, and so on up to 6, so every byte of a
            // pixel holds that pixel's number.
            tile.second[i] = static_cast<uint8_t>(i / 3 + 1);
        }
        bitmap.WriteTiles({tile});
        return bitmap;
    }

    std::vector<uint8_t> PixelNumbers(const HEIC::BitmapImage& bitmap)
    {
        std::vector<uint8_t> numbers;
        // Steps three bytes at a time and keeps the first byte of each pixel, which is enough
        // because all three bytes match.
        for (std::size_t i = 0; i < bitmap.GetData().size(); i += 3)
        {
            numbers.push_back(bitmap.GetData()[i]);
        }
        return numbers;
    }

    // Angle 1 turns the rows 1 2 3 / 4 5 6 into the rows 3 6, 2 5, 1 4, and angle 3 turns them
    // into 4 1, 5 2, 6 3. Both log the 90° message, while angle 0 logs nothing and keeps the data.
    TEST(ApplyRotationTest, TurnsCounterClockwiseAnglesBackUpright)
    {
        const struct
        {
            uint8_t angle;
            HEIC::ImageSize size;
            std::vector<uint8_t> pixels;
            std::vector<std::string> log;
        } cases[] = {
            {0, {3, 2}, {1, 2, 3, 4, 5, 6}, {}},
            // One counter-clockwise turn is undone by 270 degrees clockwise.
            {1, {2, 3}, {3, 6, 2, 5, 1, 4}, {"Rotating bitmap data by 90°"}},
            {2, {3, 2}, {6, 5, 4, 3, 2, 1}, {"Rotating bitmap data by 180°"}},
            {3, {2, 3}, {4, 1, 5, 2, 6, 3}, {"Rotating bitmap data by 90°"}},
        };
        for (const auto& testCase : cases)
        {
            HEIC::BitmapImage bitmap = NumberedBitmap();
            std::vector<std::string> log;
            // Task::Log lines are delivered only from inside a running task, so the rotation is
            // wrapped in one to capture its log.
            HEIC::Task task([&] { HEIC::ApplyRotation(bitmap, testCase.angle); });
            task.SetLogCallback([&](const std::string& line) { log.push_back(line); });
            task.Start();
            task.Wait();
            // The angle is widened to int so that a failure prints it as a number rather than as a
            // uint8_t character.
            EXPECT_EQ(bitmap.GetSize(), testCase.size) << int{testCase.angle};
            EXPECT_EQ(PixelNumbers(bitmap), testCase.pixels) << int{testCase.angle};
            EXPECT_EQ(log, testCase.log) << int{testCase.angle};
        }
    }

    // Files cannot carry these angles ("irot" keeps two bits), but the rotation is refused
    // whatever the property reader hands over.
    TEST(ApplyRotationTest, AnglesAboveThreeAreRefused)
    {
        const struct
        {
            uint8_t angle;
            const char* message;
        } cases[] = {
            {4, "Invalid image rotation: 4 (360°)"},
            {255, "Invalid image rotation: 255 (22950°)"},
        };
        // Each message gives the raw angle and that angle times 90, so 255 reads as 22950°.
        for (const auto& testCase : cases)
        {
            HEIC::BitmapImage bitmap = NumberedBitmap();
            try
            {
                HEIC::ApplyRotation(bitmap, testCase.angle);
                ADD_FAILURE() << "no exception for angle " << int{testCase.angle};
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_STREQ(error.what(), testCase.message);
            }
            EXPECT_EQ(PixelNumbers(bitmap), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        }
    }
}
