/*
 * Tests HEIC::JPEGDecoder::Decode on pictures written by JPEGEncoder or by CodecTest::WriteJPEG.
 * Colour pictures must decode to the same RGB bytes as the CodecTest::ReadJPEG reference.
 * Greyscale pictures must widen to three equal bytes per pixel. Each bad input must come back as
 * an exception with a fixed message, found through CodecTest::ErrorOf.
 */
#include "heic/codecs/JPEGDecoder.hpp"
#include "heic/encoders/JPEGEncoder.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using HEIC::ImageSize;

    constexpr int greyscale = 1; // J_COLOR_SPACE values
    constexpr int cmyk = 4;

    TEST(JPEGDecoder, ColourPictureComesBackAsRGB)
    {
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(45, 31);
        std::vector<uint8_t> jpeg;
        // At quality 95 the encoder loses detail, so the check compares against a reference decode
        // of the same file, not against the source picture.
        HEIC::JPEGEncoder(95).EncodeRows(ImageSize{45, 31}, HEIC::PixelLayout{},
                                         HEIC::RowsOfBitmap(picture, ImageSize{45, 31}), jpeg);

        const HEIC::InterleavedPixels decoded = HEIC::JPEGDecoder::Decode(jpeg);
        EXPECT_EQ(decoded.size, (ImageSize{45, 31}));
        ASSERT_EQ(decoded.pixels.size(), picture.size());
        // The two decodings must agree byte for byte.
        EXPECT_EQ(decoded.pixels, CodecTest::ReadJPEG(jpeg).pixels);
    }

    TEST(JPEGDecoder, GreyscalePictureGivesThreeEqualBytesPerPixel)
    {
        std::vector<uint8_t> grey(24 * 16);
        for (size_t i = 0; i < grey.size(); ++i)
        {
            // Each row is the same ramp of column * 10, from 0 to 230.
            grey[i] = static_cast<uint8_t>(i % 24 * 10);
        }
        const HEIC::InterleavedPixels decoded = HEIC::JPEGDecoder::Decode(CodecTest::WriteJPEG(grey, 24, 16, 1, greyscale));
        EXPECT_EQ(decoded.size, (ImageSize{24, 16}));
        ASSERT_EQ(decoded.pixels.size(), grey.size() * 3);
        for (size_t pixel = 0; pixel < grey.size(); ++pixel)
        {
            const uint8_t* rgb = decoded.pixels.data() + pixel * 3;
            ASSERT_EQ(rgb[0], rgb[1]);
            ASSERT_EQ(rgb[1], rgb[2]);
            // A tolerance of 8 allows for lossy coding of the greyscale samples.
            ASSERT_NEAR(rgb[0], grey[pixel], 8) << "pixel " << pixel;
        }
    }

    // Takes the vector by value, so the caller's bytes are left as they were.
    std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size)
    {
        bytes.resize(size);
        return bytes;
    }

    // The frame header's height and width replaced, the rest of the file unchanged.
    std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height)
    {
        // The first 0xFF 0xC0 pair counts as the baseline frame header. After the marker come a
        // two-byte length and one precision byte, then height and width, each big-endian, at
        // offsets 5 to 8. The loop bound keeps offset 8 inside the vector.
        for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        {
            if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0)
            {
                jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
                jpeg[i + 6] = static_cast<uint8_t>(height & 0xFF);
                jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
                jpeg[i + 8] = static_cast<uint8_t>(width & 0xFF);
                return jpeg;
            }
        }
        // If there is no such header, the test fails and the bytes come back unchanged.
        ADD_FAILURE() << "no baseline frame header";
        return jpeg;
    }

    struct DecodeFailure
    {
        const char* name;
        std::vector<uint8_t> jpeg;
        std::string error;
    };

    // None of these may end the process.
    TEST(JPEGDecoder, FailuresAreReportedAsExceptions)
    {
        std::vector<uint8_t> colour;
        // A valid 16x16 colour file, used as the base for the cut and resized cases.
        HEIC::JPEGEncoder(90).EncodeRows(ImageSize{16, 16}, HEIC::PixelLayout{},
                                         HEIC::RowsOfBitmap(HEICTest::NaturalPicture(16, 16), ImageSize{16, 16}),
                                         colour);
        // Most messages carry the "JPEG conversion failed: " prefix. The oversized case has its
        // own message, which names the claimed size.
        const DecodeFailure failures[] = {
            {"empty", {}, "JPEG conversion failed: Empty input file"},
            {"not a JPEG", {'h', 'e', 'l', 'l', 'o'}, "JPEG conversion failed: Not a JPEG file: starts with 0x68 0x65"},
            {"header cut short", Truncated(colour, 30), "JPEG conversion failed: JPEG datastream contains no image"},
            {"CMYK", CodecTest::WriteJPEG(std::vector<uint8_t>(8 * 8 * 4, 100), 8, 8, 4, cmyk),
             "JPEG conversion failed: CMYK images cannot be converted to RGB"},
            {"header claiming 4 gigapixels", WithFrameSize(colour, 65000, 65000), "Image is too large (65000x65000)"},
        };
        for (const DecodeFailure& failure : failures)
        {
            SCOPED_TRACE(failure.name);
            // ErrorOf runs the call and gives back the caught message, so each case can be
            // compared as a string.
            EXPECT_EQ(CodecTest::ErrorOf([&] { HEIC::JPEGDecoder::Decode(failure.jpeg); }), failure.error);
        }
    }
}
