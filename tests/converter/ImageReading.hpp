#pragma once

// Reads the converter's output files back the way image viewers do: with libjpeg and libpng.

#include <cstdint>
#include <string>
#include <vector>

namespace ConverterTest
{
    using ByteVector = std::vector<uint8_t>;

    // Interleaved RGB pixels.
    struct DecodedImage
    {
        uint64_t width = 0;
        uint64_t height = 0;
        ByteVector pixels;

        // The three bytes of pixel (x, y).
        const uint8_t* At(uint64_t x, uint64_t y) const { return pixels.data() + 3 * (y * width + x); }
    };

    // One marker segment of a JPEG file before its first scan.
    struct JPEGSegment
    {
        uint8_t marker = 0; // the byte after 0xFF, e.g. 0xE1 for APP1
        ByteVector payload; // without the length field
    };

    ByteVector ReadFileBytes(const std::string& path);

    // The segments from SOI up to (not including) the first SOS; throws on a malformed header.
    std::vector<JPEGSegment> ReadJPEGSegments(const ByteVector& jpeg);

    // The APP2 "ICC_PROFILE" chunks put back together; empty when there are none.
    ByteVector ExtractICCProfile(const std::vector<JPEGSegment>& segments);

    // Decoded to RGB by libjpeg; throws std::runtime_error with libjpeg's message on bad data.
    DecodedImage DecodeJPEG(const ByteVector& jpeg);

    // Decoded by libpng; throws unless the file is an 8-bit RGB PNG.
    DecodedImage DecodePNG(const ByteVector& png);

    // A PNG file's samples exactly as stored, whatever its depth and colour type.
    struct PNGSamples
    {
        uint64_t width = 0;
        uint64_t height = 0;
        int bitDepth = 0;
        int channels = 0; // 1 grey, 3 RGB
        std::vector<uint16_t> samples; // row after row, channels per pixel

        uint16_t At(uint64_t x, uint64_t y, int channel) const
        {
            return samples[(y * width + x) * static_cast<uint64_t>(channels) + static_cast<uint64_t>(channel)];
        }
    };

    // Read with libpng without any transformation; throws std::runtime_error on bad data and for
    // palette or alpha images.
    PNGSamples ReadPNGSamples(const ByteVector& png);

    // The number of colour components in the JPEG file's frame header (1 grey, 3 colour).
    int JPEGComponentCount(const ByteVector& jpeg);

    // A baseline JPEG of the RGB pixels at the given quality, written by libjpeg.
    ByteVector EncodeJPEG(const DecodedImage& image, int quality);
}
