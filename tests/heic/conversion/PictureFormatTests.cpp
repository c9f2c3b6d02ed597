// Pictures of every HEVC sample layout, range and matrix through the whole converter, checked
// sample by sample against the defining equations applied to the coded samples.

#include "heic/conversion/Converter.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <map>

#include <optional>

namespace
{
    using namespace ConverterTest;
    using HEIC::ChromaFormat;
    using HEIC::ColourMatrix;
    using HEICTest::HEICWriter;
    using HEICTest::SamplePicture;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::Converter::OutputFormat;

    // Matrix coefficients and range flag for a "colr" property of type "nclx".
    struct NCLX
    {
        uint16_t matrix;
        bool fullRange;
    };

    // One parameterised case: how the picture is coded and stored, and how the converter is
    // expected to interpret it.
    struct FormatCase
    {
        const char* name;
        ChromaFormat chroma;
        int bitDepth;
        uint32_t codedWidth, codedHeight; // the coded picture
        uint32_t width, height;           // the item's "ispe": equal, or smaller for odd sizes
        bool fullRange;                   // the stream's VUI
        int vuiMatrix;                    // -1: no colour description
        // Empty means no "colr" property is written, so only the stream's VUI describes the
        // colour.
        std::optional<NCLX> nclx;
        // What the converter must take the picture for.
        ColourMatrix matrix;
        bool convertsFullRange;
        // Angle of an "irot" property. 0 writes no property, and odd angles swap the output width
        // and height.
        uint8_t rotation = 0;
    };

    // Prints only the name, so gtest messages for a failing parameter show the case name instead
    // of raw bytes.
    std::ostream& operator<<(std::ostream& stream, const FormatCase& formatCase)
    {
        return stream << formatCase.name;
    }

    // Samples over the whole range of the depth, beyond video range too, varying from pixel to
    // pixel so that a misplaced sample shows.
    SamplePicture MakePicture(const FormatCase& c)
    {
        // Largest sample value at this depth, e.g. 1023 for 10 bits. Reducing every value modulo
        // top + 1 keeps it in 0..top, so each pattern wraps around the full depth. At 8 bits,
        // pixel (1, 0) gets 977 % 256 = 209, (613 + 17) % 256 = 118 and (271 + 101) % 256 = 116.
        // The picture spans the coded size, not the smaller item size.
        const uint32_t top = (1U << c.bitDepth) - 1;
        return HEICTest::MakeSamplePicture(
            c.codedWidth, c.codedHeight, c.chroma, c.bitDepth,
            [top](uint32_t x, uint32_t y)
            {
                return std::array<uint16_t, 3>{static_cast<uint16_t>((x * 977 + y * 331) % (top + 1)),
                                               static_cast<uint16_t>((x * 613 + y * 1049 + 17) % (top + 1)),
                                               static_cast<uint16_t>((x * 271 + y * 787 + 101) % (top + 1))};
            });
    }

    // Builds the format from the case's expected matrix and range, not from its VUI or nclx. The
    // reference arithmetic therefore encodes what the converter must conclude, and a wrong
    // interpretation shows up as sample mismatches.
    HEIC::PictureFormat ExpectedFormat(const FormatCase& c)
    {
        HEIC::PictureFormat format;
        format.chroma = c.chroma;
        format.bitDepth = static_cast<uint32_t>(c.bitDepth);
        format.matrix = c.matrix;
        format.fullRange = c.convertsFullRange;
        return format;
    }

    // The output sample the equations give for channel of pixel (x, y) of the unturned picture.
    uint32_t ReferenceSample(const FormatCase& c, const SamplePicture& picture, uint32_t outputDepth, uint64_t x,
                             uint64_t y, int channel)
    {
        const HEIC::PictureFormat format = ExpectedFormat(c);
        // The row stride is the coded width because the planes hold the whole coded picture, while
        // x and y only cover the item's size.
        const uint16_t luma = picture.planes[0][y * c.codedWidth + x];
        uint16_t cb = 0;
        uint16_t cr = 0;
        // Monochrome leaves cb and cr at zero and passes them anyway.
        if (c.chroma != ChromaFormat::Monochrome)
        {
            // 4:2:0 halves both axes, 4:2:2 halves only columns and 4:4:4 halves neither. For
            // example, 4:2:0 pixel (5, 3) reads chroma row 1, column 2.
            const uint64_t columnShift = c.chroma == ChromaFormat::YUV444 ? 0 : 1;
            const uint64_t rowShift = c.chroma == ChromaFormat::YUV420 ? 1 : 0;
            const uint64_t index = (y >> rowShift) * format.ChromaWidth(c.codedWidth) + (x >> columnShift);
            cb = picture.planes[1][index];
            cr = picture.planes[2][index];
        }
        // The library's own per-sample conversion supplies the expected value, and channel selects
        // one of its outputs.
        return HEIC::SampleConversion::SampleConverter::ConvertOne(format, outputDepth, luma, cb, cr)
            .values[channel];
    }

    // Each case gets its own temporary folder, so the files of different cases never meet.
    class PictureFormatConversion : public testing::TestWithParam<FormatCase>
    {
    protected:
        TemporaryFolder folder;

        // Encodes losslessly, so the decoder returns exactly the generated samples and the tests
        // can compare for equality.
        std::string WriteFile(const FormatCase& c, const SamplePicture& picture)
        {
            HEICTest::HEVCSettings settings;
            settings.lossless = true;
            settings.fullRange = c.fullRange;
            // -1 passes through as "no colour description".
            settings.matrixCoefficients = c.vuiMatrix;
            std::vector<ByteVector> properties;
            if (c.nclx)
            {
                // Only the matrix and range vary between cases, and the other two arguments stay
                // fixed.
                properties.push_back(HEICTest::COLRNclxBox(1, 13, c.nclx->matrix, c.nclx->fullRange));
            }
            if (c.rotation != 0)
            {
                properties.push_back(HEICTest::IROTBox(c.rotation));
            }
            HEICWriter writer;
            // A camera's brands, without "heic".
            writer.SetBrands("heix", {"mif1", "heix"});
            // The item is declared with the ispe size, which may be smaller than the coded size,
            // so the converter must crop the right and bottom edges.
            writer.SetPrimary(writer.AddHEVCImage(c.width, c.height, HEICTest::EncodeHEVC(picture, settings),
                                                  properties));
            // Named after the case, so files of separate cases never collide.
            const std::string path = folder / (std::string(c.name) + ".heic");
            writer.WriteTo(path);
            return path;
        }
    };

    TEST_P(PictureFormatConversion, PNGSamplesFollowTheEquations)
    {
        const FormatCase& c = GetParam();
        const SamplePicture picture = MakePicture(c);
        const std::string source = WriteFile(c, picture);
        const std::string destination = folder / "out.png";
        // Default options. An empty error string means the conversion succeeded.
        ASSERT_EQ(Convert({{source, destination}}, Format::PNG).error, "");

        const PNGSamples png = ReadPNGSamples(ReadFileBytes(destination));
        // A quarter turn swaps the dimensions, e.g. Turned16BitRGB's 47x31 item becomes a 31x47
        // PNG.
        const bool sidewards = c.rotation % 2 == 1;
        ASSERT_EQ(png.width, sidewards ? c.height : c.width);
        ASSERT_EQ(png.height, sidewards ? c.width : c.height);
        // Depths above 8 bits are expected as 16-bit PNG and compared at that depth.
        const int depth = c.bitDepth > 8 ? 16 : 8;
        EXPECT_EQ(png.bitDepth, depth);
        ASSERT_EQ(png.channels, c.chroma == ChromaFormat::Monochrome ? 1 : 3);
        for (uint64_t y = 0; y < png.height; ++y)
        {
            for (uint64_t x = 0; x < png.width; ++x)
            {
                // Angle 1 turns the picture a quarter counter-clockwise: output (x, y) shows
                // picture pixel (width - 1 - y, x).
                const uint64_t sourceX = c.rotation == 1 ? c.width - 1 - y : x;
                // For example, with width 47, output (0, 0) reads picture pixel (46, 0) and output
                // (3, 5) reads (43, 3).
                const uint64_t sourceY = c.rotation == 1 ? x : y;
                for (int channel = 0; channel < png.channels; ++channel)
                {
                    // ASSERT stops at the first wrong sample, so a broken case reports one pixel
                    // instead of thousands.
                    ASSERT_EQ(png.At(x, y, channel),
                              ReferenceSample(c, picture, static_cast<uint32_t>(depth), sourceX, sourceY, channel))
                        << "pixel " << x << "," << y << " channel " << channel;
                }
            }
        }
    }

    // Caps the PNG at 8 bits even for 10- and 12-bit pictures and also writes a JPEG, checking the
    // 8-bit PNG against the reference at depth 8.
    TEST_P(PictureFormatConversion, EightBitPNGAndJPEGAreRoundedFromTheSamples)
    {
        const FormatCase& c = GetParam();
        const SamplePicture picture = MakePicture(c);
        const std::string source = WriteFile(c, picture);

        HEIC::Converter converter;
        HEIC::ConversionOptions eightBit;
        eightBit.format = Format::PNG;
        eightBit.maximumBitDepth = 8;
        const std::string png = folder / "out.png";
        const std::string jpeg = folder / "out.jpg";
        // Calls the converter directly, because the helper used elsewhere has no way to pass
        // maximumBitDepth.
        ASSERT_EQ(RunConverter(converter, [&]
                             {
                                 std::map<HEIC::Path, HEIC::Path> files;
                                 files.emplace(HEIC::Path(source), HEIC::Path(png));
                                 converter.Convert(files, eightBit);
                             })
                      .error,
                  "");
        ASSERT_EQ(Convert({{source, jpeg}}, Format::JPEG, 100, false).error, "");

        const PNGSamples samples = ReadPNGSamples(ReadFileBytes(png));
        EXPECT_EQ(samples.bitDepth, 8);
        const ByteVector jpegBytes = ReadFileBytes(jpeg);
        const bool grey = c.chroma == ChromaFormat::Monochrome;
        // Monochrome must yield a one-component JPEG and colour must yield three.
        EXPECT_EQ(JPEGComponentCount(jpegBytes), grey ? 1 : 3);
        // Turned cases stop after the format checks, because the sample loop below uses unturned
        // coordinates.
        if (c.rotation != 0)
        {
            return;
        }
        ASSERT_EQ(samples.width, c.width);
        ASSERT_EQ(samples.height, c.height);
        for (uint64_t y = 0; y < c.height; ++y)
        {
            for (uint64_t x = 0; x < c.width; ++x)
            {
                for (int channel = 0; channel < samples.channels; ++channel)
                {
                    ASSERT_EQ(samples.At(x, y, channel), ReferenceSample(c, picture, 8, x, y, channel))
                        << "pixel " << x << "," << y << " channel " << channel;
                }
            }
        }
        // The JPEG is lossy, so only its dimensions are compared, and only for colour cases.
        if (!grey)
        {
            const DecodedImage decoded = DecodeJPEG(jpegBytes);
            EXPECT_EQ(decoded.width, c.width);
            EXPECT_EQ(decoded.height, c.height);
        }
    }

    // The final two columns give the matrix and range the converter must pick. The optional last
    // value is the rotation.
    const FormatCase formatCases[] = {
        // name, chroma, depth, coded size, item size, VUI range and matrix, nclx, taken as
        {"Main8BT709Full", ChromaFormat::YUV420, 8, 64, 48, 64, 48, true, 1, {}, ColourMatrix::BT709, true},
        {"Main8BT601Video", ChromaFormat::YUV420, 8, 64, 48, 64, 48, false, 6, {}, ColourMatrix::BT601, false},
        {"Main8OddSize", ChromaFormat::YUV420, 8, 64, 48, 63, 47, true, 6, {}, ColourMatrix::BT601, true},
        {"Main10BT2020Full", ChromaFormat::YUV420, 10, 64, 48, 64, 48, true, 9, {}, ColourMatrix::BT2020, true},
        {"Main10UnspecifiedVideo", ChromaFormat::YUV420, 10, 64, 48, 64, 48, false, 2, {}, ColourMatrix::BT601,
         false},
        {"Main10NoColourDescription", ChromaFormat::YUV420, 10, 48, 32, 48, 32, true, -1, {}, ColourMatrix::BT601,
         true},
        {"Main12Full", ChromaFormat::YUV420, 12, 64, 48, 64, 48, true, 6, {}, ColourMatrix::BT601, true},
        {"Main12Video", ChromaFormat::YUV420, 12, 48, 32, 47, 31, false, 1, {}, ColourMatrix::BT709, false},
        {"Main422_10Video", ChromaFormat::YUV422, 10, 64, 48, 63, 47, false, 1, {}, ColourMatrix::BT709, false},
        {"Main422_10Full", ChromaFormat::YUV422, 10, 64, 48, 64, 48, true, 5, {}, ColourMatrix::BT601, true},
        {"Main444_8Full", ChromaFormat::YUV444, 8, 48, 32, 45, 31, true, 5, {}, ColourMatrix::BT601, true},
        {"Main444_8Video", ChromaFormat::YUV444, 8, 48, 32, 48, 32, false, 9, {}, ColourMatrix::BT2020, false},
        {"Monochrome8Full", ChromaFormat::Monochrome, 8, 48, 32, 47, 32, true, -1, {}, ColourMatrix::BT601, true},
        {"Monochrome10Video", ChromaFormat::Monochrome, 10, 48, 32, 48, 32, false, -1, {}, ColourMatrix::BT601,
         false},
        {"Monochrome12Full", ChromaFormat::Monochrome, 12, 48, 32, 48, 31, true, -1, {}, ColourMatrix::BT601, true},
        // "colr" "nclx" wins over the stream's VUI.
        {"NCLXFullOverVideoVUI", ChromaFormat::YUV420, 8, 64, 48, 64, 48, false, 6, NCLX{1, true},
         ColourMatrix::BT709, true},
        {"NCLXVideoOverFullVUI", ChromaFormat::YUV422, 10, 64, 48, 64, 48, true, 1, NCLX{6, false},
         ColourMatrix::BT601, false},
        // Matrices the conversion does not know convert as BT.601.
        {"NCLXUnknownMatrix", ChromaFormat::YUV444, 8, 48, 32, 48, 32, true, -1, NCLX{4, true},
         ColourMatrix::BT601, true},
        // Turned pixels of every size.
        {"Turned16BitRGB", ChromaFormat::YUV420, 10, 48, 32, 47, 31, true, 1, {}, ColourMatrix::BT709, true, 1},
        {"Turned16BitGrey", ChromaFormat::Monochrome, 10, 48, 32, 48, 31, false, -1, {}, ColourMatrix::BT601,
         false, 1},
        {"Turned8BitGrey", ChromaFormat::Monochrome, 8, 48, 32, 45, 32, true, -1, {}, ColourMatrix::BT601, true, 1},
    };

    // Uses the case name as the test suffix, e.g.
    // Formats/PictureFormatConversion.PNGSamplesFollowTheEquations/Main8OddSize.
    INSTANTIATE_TEST_SUITE_P(Formats, PictureFormatConversion, testing::ValuesIn(formatCases),
                             [](const testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

    // Cameras store their thumbnail as a JPEG-coded item: its bytes are the thumbnail.
    TEST(JPEGThumbnailTest, ThumbnailItemCodedAsJPEGIsCopiedOrReencoded)
    {
        TemporaryFolder folder;
        DecodedImage small;
        small.width = 24;
        small.height = 16;
        // 24 × 16 = 384 pixels. The red and blue values wrap at 256, e.g. index 300 gives red 44
        // and blue 211, so the thumbnail has varied content.
        for (uint64_t index = 0; index < small.width * small.height; ++index)
        {
            small.pixels.insert(small.pixels.end(), {static_cast<uint8_t>(index), 128, static_cast<uint8_t>(255 - index)});
        }
        const ByteVector thumbnailJPEG = EncodeJPEG(small, 90);

        HEICWriter writer;
        writer.SetBrands("heix", {"mif1", "heix"});
        const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48));
        // A second item of type "jpeg" whose payload is the JPEG file itself, sized by its own
        // ispe.
        const auto thumbnail = writer.AddItem("jpeg", thumbnailJPEG, {HEICTest::ISPEBox(24, 16)});
        // The "thmb" reference points from the thumbnail to the primary image, which is how the
        // extractor finds it.
        writer.AddReference("thmb", thumbnail, {image});
        writer.SetPrimary(image);
        const std::string source = folder / "camera.hif";
        writer.WriteTo(source);

        ASSERT_EQ(ExtractThumbnail(source, folder / "thumb.jpg", Format::JPEG).error, "");
        // Asking for JPEG must copy the stored bytes unchanged, not decode and re-encode them.
        EXPECT_EQ(ReadFileBytes(folder / "thumb.jpg"), thumbnailJPEG);

        ASSERT_EQ(ExtractThumbnail(source, folder / "thumb.png", Format::PNG).error, "");
        const DecodedImage png = DecodePNG(ReadFileBytes(folder / "thumb.png"));
        // Asking for PNG must decode the stored JPEG and keep its pixels exactly.
        EXPECT_EQ(png.pixels, DecodeJPEG(thumbnailJPEG).pixels);

        // The primary image converts as usual.
        ASSERT_EQ(Convert({{source, folder / "photo.jpg"}}, Format::JPEG).error, "");
        // The thumbnail item must not disturb conversion of the primary HEVC image.
        ExpectQuadrants(DecodeJPEG(ReadFileBytes(folder / "photo.jpg")), upright);
    }
}
