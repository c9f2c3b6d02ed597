/*
 * Builds losslessly coded HEVC test pictures, checks the colours of decoded images, and runs the
 * converter inside a HEIC::Task while capturing its progress reports, log lines and any exception.
 * RunConverter is the shared path: Convert and ExtractThumbnail each create a Converter, wrap one
 * call on it in a lambda and hand both over. The callbacks and the task capture the run and the
 * work by reference, so RunConverter waits for the task before returning and clears the
 * converter's progress callback afterwards.
 */
#include "tests/converter/ConverterFixtures.hpp"

#include "heic/Task.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

namespace ConverterTest
{
    namespace
    {
        HEICTest::RGBColour QuadrantColour(const Quadrants& quadrants, uint32_t width, uint32_t height, uint32_t x,
                                           uint32_t y)
        {
            // Integer halving: with width 5 the right half starts at x 2, so an odd size gives its
            // extra column or row to the right or bottom quadrant.
            const bool right = x >= width / 2;
            const bool bottom = y >= height / 2;
            if (bottom)
            {
                return right ? quadrants.bottomRight : quadrants.bottomLeft;
            }
            return right ? quadrants.topRight : quadrants.topLeft;
        }
    }

    ByteVector QuadrantPictureHEVC(uint32_t width, uint32_t height, const Quadrants& quadrants)
    {
        HEICTest::HEVCSettings settings;
        // Lossless coding keeps decoded samples equal to the painted colours, up to the colour
        // conversion.
        settings.lossless = true;
        return HEICTest::EncodeHEVC(
            width, height, [&](uint32_t x, uint32_t y) { return QuadrantColour(quadrants, width, height, x, y); },
            settings);
    }

    ByteVector SolidPictureHEVC(uint32_t width, uint32_t height, HEICTest::RGBColour colour)
    {
        HEICTest::HEVCSettings settings;
        settings.lossless = true;
        // A uniform colour needs no per-pixel function, so the YUV picture is built directly.
        return HEICTest::EncodeHEVC(HEICTest::MakeYUV420Picture(width, height, colour), settings);
    }

    void ExpectColourAt(const DecodedImage& image, uint64_t x, uint64_t y, HEICTest::RGBColour colour, int tolerance)
    {
        // A failed ASSERT returns from this helper before At reads outside the pixels; the calling
        // test still goes on.
        ASSERT_LT(x, image.width);
        ASSERT_LT(y, image.height);
        const uint8_t* pixel = image.At(x, y);
        const int expected[3] = {colour.red, colour.green, colour.blue};
        for (int channel = 0; channel < 3; ++channel)
        {
            EXPECT_NEAR(pixel[channel], expected[channel], tolerance)
                << "channel " << channel << " of pixel (" << x << ", " << y << ")";
        }
    }

    void ExpectQuadrants(const DecodedImage& image, const Quadrants& quadrants, int tolerance)
    {
        // The centre of each quadrant, a quarter in from the edges: a 256x192 image is checked at
        // x 64 and 192, y 48 and 144, far from the boundaries between quadrants.
        const uint64_t left = image.width / 4, right = image.width * 3 / 4;
        const uint64_t top = image.height / 4, bottom = image.height * 3 / 4;
        ExpectColourAt(image, left, top, quadrants.topLeft, tolerance);
        ExpectColourAt(image, right, top, quadrants.topRight, tolerance);
        ExpectColourAt(image, left, bottom, quadrants.bottomLeft, tolerance);
        ExpectColourAt(image, right, bottom, quadrants.bottomRight, tolerance);
    }

    ConversionRun RunConverter(HEIC::Converter& converter, const std::function<void()>& work)
    {
        ConversionRun run;
        // Set before the task starts, so no report is missed.
        converter.SetProgressCallback([&run](double fraction, const std::string& text)
                                      { run.progress.push_back({fraction, text}); });
        HEIC::Task task(
            [&]
            {
                // An exception from work is caught inside the task and kept as its message, so a
                // failed conversion shows as a non-empty error in the run.
                try
                {
                    work();
                }
                catch (const std::exception& error)
                {
                    run.error = error.what();
                }
            });
        // Set before Start, so every line the task logs is captured.
        task.SetLogCallback([&run](const std::string& line) { run.log.push_back(line); });
        task.Start();
        // Wait must come before returning: the task's lambda refers to run and work, which belong
        // to this call and its caller.
        task.Wait();
        // Clearing the callback leaves a converter the caller keeps with no reference to run,
        // which is local to this call.
        converter.SetProgressCallback(nullptr);
        return run;
    }

    ConversionRun Convert(const std::vector<std::pair<std::string, std::string>>& files,
                          HEIC::Converter::OutputFormat format, unsigned int quality, bool keepEXIF)
    {
        HEIC::Converter converter;
        return RunConverter(converter,
                            [&]
                            {
                                // emplace keeps the first destination for a repeated source, and
                                // the converter receives the files in the map's key order.
                                std::map<HEIC::Path, HEIC::Path> map;
                                for (const auto& [source, destination] : files)
                                {
                                    map.emplace(HEIC::Path(source), HEIC::Path(destination));
                                }
                                converter.Convert(map, format, quality, keepEXIF);
                            });
    }

    ConversionRun ExtractThumbnail(const std::string& source, const std::string& destination,
                                   HEIC::Converter::OutputFormat format)
    {
        HEIC::Converter converter;
        return RunConverter(converter, [&]
                            { converter.ExtractThumbnail(HEIC::Path(source), HEIC::Path(destination), format, 100); });
    }

    ByteVector MinimalTIFF()
    {
        // "MM" marks big-endian order, then 42 and the first directory's offset 8; that directory
        // holds zero entries and a zero next-directory offset, 14 bytes in all.
        return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
    }
}
