#pragma once

// WebP and TIFF files read back with libwebp and libtiff themselves, an Exif block like a
// camera's, and the distance between two pictures, for the tests of the encoders and of the
// conversions that use them.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace OutputTest
{
    struct DecodedTIFF
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint16_t samplesPerPixel = 0;
        uint16_t bitsPerSample = 0;
        uint16_t photometric = 0;
        uint16_t compression = 0;
        uint16_t predictor = 0;
        std::vector<uint16_t> extraSamples;
        std::vector<uint8_t> iccProfile;
        std::vector<uint8_t> xmp;
        std::string make;
        uint16_t orientation = 0; // 0 when the file has no Orientation tag
        // From the Exif directory; empty when there is none.
        std::string dateTimeOriginal;
        uint16_t directoryCount = 0;
        // The samples as the encoders take them: 16-bit samples big-endian.
        std::vector<uint8_t> samples;
    };

    // Fails the calling test (and returns what was read) when libtiff cannot read the file.
    DecodedTIFF ReadTIFF(const std::vector<uint8_t>& file);

    struct DecodedWebP
    {
        int width = 0;
        int height = 0;
        bool alpha = false;
        bool lossless = false;
        // R, G, B, A for every pixel.
        std::vector<uint8_t> rgba;
        // The payloads of the metadata chunks, by their type: "ICCP", "EXIF", "XMP ".
        std::map<std::string, std::vector<uint8_t>> chunks;
        // The file starts with a "VP8X" chunk (the extended format metadata needs).
        bool extended = false;
    };

    DecodedWebP ReadWebP(const std::vector<uint8_t>& file);

    // "Exif\0\0" and little-endian TIFF data as cameras write it: Make "Brivant", Model
    // "Test Camera" and the orientation in the first directory, DateTimeOriginal
    // "2024:05:06 07:08:09" in the Exif directory.
    std::vector<uint8_t> CameraExif(uint16_t orientation);

    // The peak signal-to-noise ratio of b against a, in decibels, over every byte; both the
    // same length. Infinity for equal pictures.
    double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
}
