#pragma once

// HEIC files with real HEVC data for the converter's tests, and ways to look at what the
// converter did: its output read back, its progress reports and its log lines.

#include "heic/Converter.hpp"
#include "tests/converter/ImageReading.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"

#include <functional>
#include <string>
#include <vector>

namespace ConverterTest
{
    inline constexpr HEICTest::RGBColour red{220, 30, 30};
    inline constexpr HEICTest::RGBColour green{30, 200, 40};
    inline constexpr HEICTest::RGBColour blue{30, 40, 210};
    inline constexpr HEICTest::RGBColour yellow{230, 220, 40};

    // The colours of a picture's four quadrants, in reading order.
    struct Quadrants
    {
        HEICTest::RGBColour topLeft, topRight, bottomLeft, bottomRight;
    };

    inline constexpr Quadrants upright{red, green, blue, yellow};

    // An Annex B stream of a width x height picture painted in the four quadrant colours,
    // coded losslessly so that every decoded sample is known.
    ByteVector QuadrantPictureHEVC(uint32_t width, uint32_t height, const Quadrants& quadrants = upright);

    // An Annex B stream of a picture of one colour.
    ByteVector SolidPictureHEVC(uint32_t width, uint32_t height, HEICTest::RGBColour colour);

    // Expects each quadrant's centre to show its colour, within the rounding of the colour
    // conversions and of lossy JPEG coding.
    void ExpectQuadrants(const DecodedImage& image, const Quadrants& quadrants, int tolerance = 16);

    void ExpectColourAt(const DecodedImage& image, uint64_t x, uint64_t y, HEICTest::RGBColour colour,
                        int tolerance = 16);

    struct ProgressReport
    {
        double fraction = 0;
        std::string text;

        friend bool operator==(const ProgressReport&, const ProgressReport&) = default;
    };

    // What one run of the converter left behind.
    struct ConversionRun
    {
        std::string error; // empty when nothing was thrown
        std::vector<ProgressReport> progress;
        std::vector<std::string> log;
    };

    // Runs work inside a HEIC::Task, as the application does, with a progress callback on
    // converter and the task's log callback recording everything.
    ConversionRun RunConverter(HEIC::Converter& converter, const std::function<void()>& work);

    // Convert of a map built from (source, destination) pairs.
    ConversionRun Convert(const std::vector<std::pair<std::string, std::string>>& files,
                          HEIC::Converter::OutputFormat format, unsigned int quality = 90, bool keepEXIF = true);

    ConversionRun ExtractThumbnail(const std::string& source, const std::string& destination,
                                   HEIC::Converter::OutputFormat format);

    // A minimal big-endian TIFF header with an empty first directory.
    ByteVector MinimalTIFF();
}
