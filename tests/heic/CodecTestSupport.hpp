#pragma once

// Helpers of the codec and bitmap tests: running engine code with its log captured, reading
// encoded JPEG and PNG files back with the libraries themselves, and the colour equations
// written out independently of the engine.

#include "heic/ImageTypes.hpp"

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CodecTest
{
    struct LoggedRun
    {
        std::vector<std::string> lines; // in the order logged
        std::string error;              // the text of the exception work raised, empty if none
        bool failed = false;
    };

    // Runs work on the worker thread of a HEIC::Task with a log callback, as the application
    // does, and waits for it.
    LoggedRun RunLogged(const std::function<void()>& work);

    // The text of the std::exception that work raises; fails the test when it raises none.
    std::string ErrorOf(const std::function<void()>& work);

    // One pixel by the defining equations, written as plainly as they read: extended precision,
    // binary64 coefficients, clamping before rounding halves away from zero.
    inline void LiteralYCbCrToRGB(int y, int cb, int cr, uint8_t rgb[3])
    {
        const long double values[3] = {
            static_cast<long double>(y) + static_cast<long double>(1.402) * (static_cast<long double>(cr) - 128),
            (static_cast<long double>(y) - static_cast<long double>(0.344) * (static_cast<long double>(cb) - 128)) -
                static_cast<long double>(0.714) * (static_cast<long double>(cr) - 128),
            static_cast<long double>(y) + static_cast<long double>(1.772) * (static_cast<long double>(cb) - 128),
        };
        for (int channel = 0; channel < 3; ++channel)
        {
            const long double value = values[channel];
            rgb[channel] = value > 255 ? 255 : (value < 0 ? 0 : static_cast<uint8_t>(std::roundl(value)));
        }
    }

    // A JPEG file as libjpeg reads it back.
    struct DecodedJPEG
    {
        uint32_t width = 0;
        uint32_t height = 0;
        int components = 0;
        std::vector<uint8_t> pixels; // RGB, three bytes per pixel
    };
    DecodedJPEG ReadJPEG(const std::vector<uint8_t>& jpeg);

    // The marker segments before the first scan, in file order, SOI first.
    struct JPEGSegment
    {
        uint8_t marker = 0;            // the byte after 0xFF
        std::vector<uint8_t> data;     // without the length field
        uint16_t lengthField = 0;      // 0 for SOI
    };
    std::vector<JPEGSegment> ReadJPEGSegments(const std::vector<uint8_t>& jpeg);

    // A JPEG file written by libjpeg straight from samples of the given colour space
    // (J_COLOR_SPACE: 1 greyscale, 2 RGB, 4 CMYK) and component count.
    std::vector<uint8_t> WriteJPEG(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                                   int components, int colourSpace);

    // A PNG file as libpng reads it back.
    struct DecodedPNG
    {
        uint32_t width = 0;
        uint32_t height = 0;
        int bitDepth = 0;
        int colourType = 0;
        int interlaceType = 0;
        std::vector<uint8_t> pixels; // rows of width * channels bytes
    };
    DecodedPNG ReadPNG(const std::vector<uint8_t>& png);

    // The chunk types of a PNG file in file order; throws when the signature or a chunk's
    // length is broken.
    std::vector<std::string> ReadPNGChunkTypes(const std::vector<uint8_t>& png);
}
