// Lossy WebP files of 8-bit 4:2:0 BT.601 pictures are made from the decoded Y, Cb, Cr samples,
// without a detour through RGB: whole conversions of losslessly coded pictures, read back with
// libwebp. Pictures that need their pixels in RGB (another matrix, a conversion to sRGB,
// shrinking) go out as before.

#include "heic/conversion/Converter.hpp"
#include "heic/encoders/WebPEncoder.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::RGBColour;
    using HEICTest::TemporaryFolder;

    // Quadrant boundaries fall at x = 32 and y = 24.
    constexpr uint32_t width = 64;
    constexpr uint32_t height = 48;

    // Picks the fixture's upright colour for the quadrant that holds (x, y).
    RGBColour QuadrantColour(uint32_t x, uint32_t y)
    {
        return x < width / 2 ? (y < height / 2 ? upright.topLeft : upright.bottomLeft)
                             : (y < height / 2 ? upright.topRight : upright.bottomRight);
    }

    // The JFIF equations, and their limited-range form (luma 16 to 235, chroma 16 to 240).
    std::array<uint16_t, 3> YCbCrOf(RGBColour colour, bool fullRange)
    {
        const double r = colour.red, g = colour.green, b = colour.blue;
        double y = 0.299 * r + 0.587 * g + 0.114 * b;
        double cb = -0.168736 * r - 0.331264 * g + 0.5 * b;
        double cr = 0.5 * r - 0.418688 * g - 0.081312 * b;
        // Limited range scales luma into 16..235 and chroma by 224/255 around 128. For example,
        // white (255,255,255) gives (255,128,128) in full range and (235,128,128) in limited
        // range.
        if (!fullRange)
        {
            y = 16 + y * 219 / 255;
            cb = cb * 224 / 255;
            cr = cr * 224 / 255;
        }
        return {static_cast<uint16_t>(std::lround(y)), static_cast<uint16_t>(std::lround(128 + cb)),
                static_cast<uint16_t>(std::lround(128 + cr))};
    }

    uint8_t AlphaAt(uint32_t x, uint32_t y)
    {
        // At (0,0) the value is 40, and at (63,47) it is 40+189+47 = 276, capped to 255. Because
        // it varies from pixel to pixel, misplaced alpha shows up in the check below.
        return static_cast<uint8_t>(std::min(255U, 40 + x * 3 + y));
    }

    struct RouteCase
    {
        const char* name;
        bool fullRange = true;
        // The stream's matrix coefficients; -1 for none (unspecified, taken as BT.601).
        int matrix = -1;
        // An "irot" angle, a clean aperture of cropWidth x cropHeight when not 0, an alpha plane,
        // an "nclx" of Display P3 (the BT.601 matrix).
        uint8_t rotation = 0;
        int32_t cropWidth = 0, cropHeight = 0;
        bool alpha = false;
        bool displayP3 = false;
        // Options.
        bool sRGB = false;
        uint64_t maximumSize = 0;
        // Whether the samples go to the encoder as Y, Cb, Cr.
        bool ycbcr = true;
        // The quadrants as the output shows them.
        Quadrants shown = upright;
    };

    // Lets gtest print the case's name in failure messages.
    std::ostream& operator<<(std::ostream& stream, const RouteCase& c)
    {
        return stream << c.name;
    }

    class WebPYCbCrConversion : public testing::TestWithParam<RouteCase>
    {
      protected:
        TemporaryFolder folder;

        std::string WriteFile(const RouteCase& c)
        {
            // The picture is coded losslessly, so the decoded samples are exactly the YCbCrOf
            // values, and any colour error comes from the WebP output alone.
            const HEICTest::SamplePicture picture = HEICTest::MakeSamplePicture(
                width, height, HEIC::ChromaFormat::YUV420, 8,
                [&](uint32_t x, uint32_t y) { return YCbCrOf(QuadrantColour(x, y), c.fullRange); });
            HEICTest::HEVCSettings settings;
            settings.lossless = true;
            settings.fullRange = c.fullRange;
            settings.matrixCoefficients = c.matrix;
            std::vector<ByteVector> properties;
            if (c.displayP3)
            {
                properties.push_back(HEICTest::COLRNclxBox(12, 13, 6, c.fullRange));
            }
            if (c.cropWidth != 0)
            {
                properties.push_back(HEICTest::CLAPBox(c.cropWidth, c.cropHeight));
            }
            if (c.rotation != 0)
            {
                properties.push_back(HEICTest::IROTBox(c.rotation));
            }
            HEICWriter writer;
            const HEIC::ItemID image =
                writer.AddHEVCImage(width, height, HEICTest::EncodeHEVC(picture, settings), properties);
            writer.SetPrimary(image);
            if (c.alpha)
            {
                const HEICTest::SamplePicture alpha = HEICTest::MakeSamplePicture(
                    width, height, HEIC::ChromaFormat::Monochrome, 8, [](uint32_t x, uint32_t y) {
                        return std::array<uint16_t, 3>{AlphaAt(x, y), 0, 0};
                    });
                HEICTest::HEVCSettings alphaSettings;
                alphaSettings.lossless = true;
                // The alpha plane is attached as an auxiliary image of the picture and is also
                // coded losslessly, so its values can be checked exactly.
                writer.AddAlphaImage(width, height, HEICTest::EncodeHEVC(alpha, alphaSettings), image);
            }
            const std::string path = folder / (std::string(c.name) + ".heic");
            writer.WriteTo(path);
            return path;
        }

        // Uses a fresh Converter for each call; RunConverter collects the error and the log lines
        // of that conversion.
        ConversionRun ConvertTo(const RouteCase& c, const std::string& source, HEIC::OutputFormat format,
                                const std::string& destination)
        {
            HEIC::ConversionOptions options;
            options.format = format;
            options.sRGB = c.sRGB;
            options.maximumSize = c.maximumSize;
            HEIC::Converter converter;
            return RunConverter(converter,
                                [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
        }
    };

    DecodedImage ColoursOf(const OutputTest::DecodedWebP& webp)
    {
        // Keeps the first three bytes of each RGBA pixel, giving the RGB rows that ExpectQuadrants
        // reads.
        DecodedImage image{static_cast<uint64_t>(webp.width), static_cast<uint64_t>(webp.height), {}};
        for (std::size_t index = 0; index < webp.rgba.size(); index += 4)
        {
            image.pixels.insert(image.pixels.end(), webp.rgba.begin() + static_cast<std::ptrdiff_t>(index),
                                webp.rgba.begin() + static_cast<std::ptrdiff_t>(index) + 3);
        }
        return image;
    }

    TEST_P(WebPYCbCrConversion, ShowsThePictureUprightInItsColours)
    {
        const RouteCase& c = GetParam();
        const std::string source = WriteFile(c);
        const ConversionRun run = ConvertTo(c, source, HEIC::OutputFormat::WebP, folder / "out.webp");
        ASSERT_EQ(run.error, "");
        // The route is detected from the log: only the YCbCr route logs "bytes of YCbCr data".
        const bool tookYCbCr = std::any_of(run.log.begin(), run.log.end(), [](const std::string& line)
                                           { return line.find("bytes of YCbCr data") != std::string::npos; });
        // A shrunk picture is read in planes too, which names the same samples, and converted
        // to RGB only once shrunk.
        if (c.maximumSize == 0)
        {
            EXPECT_EQ(tookYCbCr, c.ycbcr);
        }

        const OutputTest::DecodedWebP webp = OutputTest::ReadWebP(ReadFileBytes(folder / "out.webp"));
        EXPECT_FALSE(webp.lossless);
        const DecodedImage picture = ColoursOf(webp);
        // An odd rotation (1 or 3 quarter turns) swaps width and height. For example, "Turned"
        // shows the 64x48 picture as 48x64, while the 61x45 crop is not turned and stays 61x45.
        const bool sideways = c.rotation % 2 == 1;
        const uint64_t shownWidth = c.cropWidth != 0 ? static_cast<uint64_t>(c.cropWidth) : width;
        const uint64_t shownHeight = c.cropHeight != 0 ? static_cast<uint64_t>(c.cropHeight) : height;
        if (c.maximumSize == 0)
        {
            EXPECT_EQ(picture.width, sideways ? shownHeight : shownWidth);
            EXPECT_EQ(picture.height, sideways ? shownWidth : shownHeight);
        }
        // The samples are the colours' by the BT.601 equations.
        if (c.ycbcr)
        {
            // A tolerance of 6 absorbs the lossy coding.
            ExpectQuadrants(picture, c.shown, 6);
        }
        EXPECT_EQ(webp.alpha, c.alpha);
        if (c.alpha)
        {
            // Alpha is compared in source coordinates, which holds because the only alpha case is
            // neither turned nor cropped.
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                {
                    ASSERT_EQ(webp.rgba[4 * (y * width + x) + 3], AlphaAt(x, y)) << "at " << x << "," << y;
                }
            }
        }

        if (!c.ycbcr)
        {
            // As before: the RGB pixels the PNG file gets, coded by libwebp.
            ASSERT_EQ(ConvertTo(c, source, HEIC::OutputFormat::PNG, folder / "out.png").error, "");
            const DecodedImage png = DecodePNG(ReadFileBytes(folder / "out.png"));
            std::vector<uint8_t> expected;
            // Encodes the PNG's RGB rows at quality 90 with the same encoder, so the output must
            // decode to exactly the same RGBA.
            HEIC::WebPEncoder(90, false).EncodeRows({png.width, png.height}, HEIC::PixelLayout{},
                                                    [&](uint64_t y) { return png.pixels.data() + y * png.width * 3; },
                                                    expected);
            EXPECT_EQ(webp.rgba, OutputTest::ReadWebP(expected).rgba);
        }
    }

    // irot 1 turns the picture a quarter anticlockwise: the right column comes to the top.
    constexpr Quadrants turned{upright.topRight, upright.bottomRight, upright.topLeft, upright.bottomLeft};

    // The first eight cases take the YCbCr route; the last four need RGB for another matrix, a
    // conversion to sRGB, or shrinking.
    const RouteCase routeCases[] = {
        {.name = "FullRange"},
        {.name = "LimitedRange", .fullRange = false, .matrix = 6},
        {.name = "FullRangeBT601Matrix", .matrix = 5},
        {.name = "Turned", .rotation = 1, .shown = turned},
        {.name = "LimitedRangeTurned", .fullRange = false, .rotation = 3,
         .shown = {upright.bottomLeft, upright.topLeft, upright.bottomRight, upright.topRight}},
        {.name = "CroppedToAnOddSize", .cropWidth = 61, .cropHeight = 45},
        {.name = "WithAlpha", .alpha = true},
        {.name = "DisplayP3", .displayP3 = true},
        // The RGB route.
        {.name = "BT709Matrix", .matrix = 1, .ycbcr = false},
        {.name = "LimitedRangeBT709Matrix", .fullRange = false, .matrix = 1, .ycbcr = false},
        {.name = "ConvertedToSRGB", .displayP3 = true, .sRGB = true, .ycbcr = false},
        {.name = "Shrunk", .maximumSize = 32, .ycbcr = false},
    };

    // Each instance is named after its case's name field.
    INSTANTIATE_TEST_SUITE_P(Pictures, WebPYCbCrConversion, testing::ValuesIn(routeCases),
                             [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });
}
