// AVIF files (AV1-coded items) of every sample layout, range and matrix through the whole
// converter. Each picture is coded losslessly with libaom, decoded again here with libdav1d,
// and the output checked sample by sample against the defining equations applied to those
// decoded planes.

#include "heic/conversion/Converter.hpp"
#include "heic/file/File.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEIC::ChromaFormat;
    using HEIC::ColourMatrix;
    using HEICTest::HEICWriter;
    using HEICTest::SamplePicture;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::Converter::OutputFormat;

    // Holds the matrix code and range written into a "colr" "nclx" property of the item or grid;
    // when present, the case expects the converter to follow it rather than the sequence header,
    // as NCLXOverSequenceHeader shows.
    struct NCLX
    {
        uint16_t matrix;
        bool fullRange;
    };

    // One parameterised case. Most fields say how the file is written; matrix and
    // convertsFullRange say what the converter must conclude. Trailing members have defaults, so
    // the shorter initialisers in avifCases give a single, unturned item under the default brands.
    struct AVIFCase
    {
        const char* name;
        ChromaFormat chroma;
        int bitDepth;
        // Size of each coded item. For a grid, the whole picture is width times columns by height
        // times rows, as WriteFile computes.
        uint32_t width, height;
        bool fullRange;      // the sequence header's colour range
        int sequenceMatrix;  // -1: no colour description
        // When set, WriteFile adds a "colr" property built from it; otherwise only the sequence
        // header describes the colour.
        std::optional<NCLX> nclx;
        // What the converter must take the picture for.
        ColourMatrix matrix;
        bool convertsFullRange;
        // A grid of rows x columns tiles of width x height each; 0 for a single item.
        uint32_t rows = 0, columns = 0;
        // The "irot" angle. Any odd value swaps the output's width and height, but the PNG test
        // maps pixels only for angle 1; other angles are compared unturned.
        uint8_t rotation = 0;
        // The file's brands: major, then compatible.
        std::vector<std::string> brands = {"avif", "mif1", "avif"};
    };

    // Lets gtest print a failing case by its name.
    std::ostream& operator<<(std::ostream& stream, const AVIFCase& c)
    {
        return stream << c.name;
    }

    // Samples over the whole range of the depth, varying from pixel to pixel so that a misplaced
    // sample shows; a function of the picture coordinates, so that tiles cut the same picture.
    HEICTest::SampleFunction Fill(int bitDepth, uint32_t left, uint32_t top)
    {
        // Number of sample values at this depth, such as 1024 for 10-bit. The modulo keeps every
        // channel within 0..1023.
        const uint32_t values = 1U << bitDepth;
        return [=](uint32_t x, uint32_t y)
        {
            // Shifts tile-local coordinates to picture coordinates. A tile at left 32 fills its
            // column 0 as a single picture would fill column 32, so the tiles together form one
            // continuous picture.
            x += left;
            y += top;
            return std::array<uint16_t, 3>{static_cast<uint16_t>((x * 977 + y * 331) % values),
                                           static_cast<uint16_t>((x * 613 + y * 1049 + 17) % values),
                                           static_cast<uint16_t>((x * 271 + y * 787 + 101) % values)};
        };
    }

    // One coded tile as this test's own decoder gives it back.
    struct DecodedTile
    {
        // The tile's offset in the unturned picture. ReferencePixel uses it to find the tile that
        // holds a pixel.
        uint32_t left = 0, top = 0;
        SamplePicture planes;
    };

    struct Fixture
    {
        std::string path;
        uint32_t width = 0, height = 0; // the whole picture, unturned
        // Filled row by row, and column by column within each row: the same order as the grid's
        // items.
        std::vector<DecodedTile> tiles;
    };

    // The format the converter is expected to infer. Matrix and range come from the case's
    // expected fields, not from what was written, so the reference checks the converter's choice.
    HEIC::PictureFormat ExpectedFormat(const AVIFCase& c)
    {
        HEIC::PictureFormat format;
        format.chroma = c.chroma;
        format.bitDepth = static_cast<uint32_t>(c.bitDepth);
        format.matrix = c.matrix;
        format.fullRange = c.convertsFullRange;
        return format;
    }

    // The output samples of pixel (x, y) of the unturned picture by the equations, from the
    // decoded planes. The 8-bit 4:2:0 BT.601 full-range picture that phones make is held to the
    // literal JFIF equations.
    std::array<uint32_t, 3> ReferencePixel(const AVIFCase& c, const Fixture& fixture, uint32_t outputDepth, uint64_t x,
                                           uint64_t y)
    {
        const HEIC::PictureFormat format = ExpectedFormat(c);
        // Precondition: (x, y) lies inside the picture. The tiles cover exactly width by height,
        // so every such pixel finds a tile.
        const auto tile = std::find_if(fixture.tiles.begin(), fixture.tiles.end(), [&](const DecodedTile& t)
                                       { return x >= t.left && x < t.left + t.planes.width && y >= t.top &&
                                                y < t.top + t.planes.height; });
        const SamplePicture& planes = tile->planes;
        const uint64_t localX = x - tile->left;
        const uint64_t localY = y - tile->top;
        const uint16_t luma = planes.planes[0][localY * planes.width + localX];
        uint16_t cb = 0;
        uint16_t cr = 0;
        // Monochrome leaves cb and cr at 0. Only the first output value is then compared, since
        // the PNG has one channel.
        if (c.chroma != ChromaFormat::Monochrome)
        {
            // 4:2:0 and 4:2:2 halve the chroma columns; only 4:2:0 also halves the rows. For
            // example, 4:2:0 local (47, 30) reads chroma sample (23, 15).
            const uint64_t columnShift = c.chroma == ChromaFormat::YUV444 ? 0 : 1;
            const uint64_t rowShift = c.chroma == ChromaFormat::YUV420 ? 1 : 0;
            // The chroma row stride is taken from ChromaWidth of the tile width, which matters for
            // odd sizes such as EightBit420OddSize at 47x31.
            const uint64_t index = (localY >> rowShift) * format.ChromaWidth(planes.width) + (localX >> columnShift);
            cb = planes.planes[1][index];
            cr = planes.planes[2][index];
        }
        // The literal equations apply only when the output is also 8-bit. A 16-bit output of the
        // same format goes through ConvertOne.
        if (format.IsEightBitFullRange420BT601() && outputDepth == 8)
        {
            uint8_t rgb[3] = {};
            CodecTest::LiteralYCbCrToRGB(luma, cb, cr, rgb);
            return {rgb[0], rgb[1], rgb[2]};
        }
        // Every other format and depth is checked against the library's own one-pixel conversion
        // at the chosen output depth.
        const auto pixel = HEIC::SampleConversion::SampleConverter::ConvertOne(format, outputDepth, luma, cb, cr);
        return {pixel.values[0], pixel.values[1], pixel.values[2]};
    }

    // Each test gets a fresh TemporaryFolder, which holds both the written AVIF and the converted
    // output.
    class AVIFConversion : public testing::TestWithParam<AVIFCase>
    {
    protected:
        TemporaryFolder folder;

        // Encodes each tile losslessly and decodes it back with the test's decoder. Single items
        // carry the nclx and irot properties themselves; for grids the properties go on the grid
        // item and the tiles carry none. Returns the decoded planes that ReferencePixel reads.
        Fixture WriteFile(const AVIFCase& c)
        {
            HEICTest::AV1Settings settings;
            settings.fullRange = c.fullRange;
            settings.matrixCoefficients = c.sequenceMatrix;
            std::vector<ByteVector> properties;
            if (c.nclx)
            {
                properties.push_back(HEICTest::COLRNclxBox(1, 13, c.nclx->matrix, c.nclx->fullRange));
            }
            if (c.rotation != 0)
            {
                properties.push_back(HEICTest::IROTBox(c.rotation));
            }

            HEICWriter writer;
            // The first brand is the major brand and the rest are compatible, so brands must not
            // be empty.
            writer.SetBrands(c.brands.front(), std::vector<std::string>(c.brands.begin() + 1, c.brands.end()));
            Fixture fixture;
            // rows and columns of 0 mean a single item, treated as 1x1 for the geometry.
            const uint32_t rows = std::max(c.rows, 1U);
            const uint32_t columns = std::max(c.columns, 1U);
            fixture.width = c.width * columns;
            fixture.height = c.height * rows;
            std::vector<HEIC::ItemID> items;
            for (uint32_t row = 0; row < rows; ++row)
            {
                for (uint32_t column = 0; column < columns; ++column)
                {
                    DecodedTile tile;
                    tile.left = column * c.width;
                    tile.top = row * c.height;
                    const SamplePicture picture = HEICTest::MakeSamplePicture(
                        c.width, c.height, c.chroma, c.bitDepth, Fill(c.bitDepth, tile.left, tile.top));
                    const HEICTest::AV1Image coded = HEICTest::EncodeAV1(picture, settings);
                    // The reference is built from these decoded planes rather than from the source
                    // picture, so it reflects what an AV1 decoder actually yields.
                    tile.planes = HEICTest::DecodeAV1(coded.payload);
                    // Lossless: the planes this test decodes are the coded ones.
                    EXPECT_EQ(tile.planes.planes, picture.planes);
                    // Properties go on the item only when it is the whole picture; a grid's tiles
                    // get an empty list.
                    items.push_back(HEICTest::AddAV1Image(writer, c.width, c.height, coded,
                                                          c.rows == 0 ? properties : std::vector<ByteVector>{}));
                    fixture.tiles.push_back(std::move(tile));
                }
            }
            // The primary item is either the lone item or a grid that references all the items in
            // row-major order.
            writer.SetPrimary(c.rows == 0 ? items.front()
                                          : writer.AddGrid(rows, columns, fixture.width, fixture.height, items, properties));
            fixture.path = folder / (std::string(c.name) + ".avif");
            writer.WriteTo(fixture.path);
            return fixture;
        }
    };

    // Checks that a progress report names AV1 decoding, that the size is turned, the depth and
    // channel count, and then every sample exactly.
    TEST_P(AVIFConversion, PNGSamplesFollowTheEquations)
    {
        const AVIFCase& c = GetParam();
        const Fixture fixture = WriteFile(c);
        const std::string destination = folder / "out.png";
        const ConversionRun run = Convert({{fixture.path, destination}}, Format::PNG);
        ASSERT_EQ(run.error, "");
        EXPECT_TRUE(std::any_of(run.progress.begin(), run.progress.end(),
                                [](const ProgressReport& report)
                                { return report.text.ends_with(" - Decoding AV1 data"); }));

        const PNGSamples png = ReadPNGSamples(ReadFileBytes(destination));
        // A quarter turn swaps the axes. TurnedGrid's 64x16 picture becomes a 16x64 PNG.
        const bool sidewards = c.rotation % 2 == 1;
        ASSERT_EQ(png.width, sidewards ? fixture.height : fixture.width);
        ASSERT_EQ(png.height, sidewards ? fixture.width : fixture.height);
        // 10- and 12-bit pictures are written as 16-bit PNG; 8-bit pictures stay 8-bit.
        const int depth = c.bitDepth > 8 ? 16 : 8;
        EXPECT_EQ(png.bitDepth, depth);
        ASSERT_EQ(png.channels, c.chroma == ChromaFormat::Monochrome ? 1 : 3);
        for (uint64_t y = 0; y < png.height; ++y)
        {
            for (uint64_t x = 0; x < png.width; ++x)
            {
                // Angle 1 turns the picture a quarter counter-clockwise: output (x, y) shows
                // picture pixel (width - 1 - y, x).
                const uint64_t sourceX = c.rotation == 1 ? fixture.width - 1 - y : x;
                // For Turned420 (48x32 turned to 32x48), output (0, 0) reads picture (47, 0), and
                // output (31, 47) reads picture (0, 31).
                const uint64_t sourceY = c.rotation == 1 ? x : y;
                const auto reference = ReferencePixel(c, fixture, static_cast<uint32_t>(depth), sourceX, sourceY);
                for (int channel = 0; channel < png.channels; ++channel)
                {
                    // ASSERT stops at the first wrong sample instead of reporting every later one.
                    ASSERT_EQ(png.At(x, y, channel), reference[static_cast<size_t>(channel)])
                        << "pixel " << x << "," << y << " channel " << channel;
                }
            }
        }
    }

    // JPEG output is only checked for its component count and, for colour pictures, its turned
    // size; no samples are compared.
    TEST_P(AVIFConversion, ConvertsToJPEGOfTheTurnedSize)
    {
        const AVIFCase& c = GetParam();
        const Fixture fixture = WriteFile(c);
        const std::string destination = folder / "out.jpg";
        ASSERT_EQ(Convert({{fixture.path, destination}}, Format::JPEG, 90, false).error, "");
        const ByteVector jpeg = ReadFileBytes(destination);
        EXPECT_EQ(JPEGComponentCount(jpeg), c.chroma == ChromaFormat::Monochrome ? 1 : 3);
        if (c.chroma != ChromaFormat::Monochrome)
        {
            const DecodedImage decoded = DecodeJPEG(jpeg);
            const bool sidewards = c.rotation % 2 == 1;
            EXPECT_EQ(decoded.width, sidewards ? fixture.height : fixture.width);
            EXPECT_EQ(decoded.height, sidewards ? fixture.width : fixture.height);
        }
    }

    // An overlay of AV1 pictures is composed as one of HEVC pictures: each input in its place.
    TEST(AVIFOverlay, InputsCodedInAV1TakeTheirPlacesOnTheCanvas)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        writer.SetBrands("avif", {"mif1", "avif"});
        std::vector<HEICWriter::OverlayInput> inputs;
        std::vector<SamplePicture> decoded;
        for (uint32_t column = 0; column < 2; ++column)
        {
            // The two 32x16 inputs use Fill offset by 32 columns, so together they form one
            // continuous 64x16 picture.
            const SamplePicture picture =
                HEICTest::MakeSamplePicture(32, 16, ChromaFormat::YUV420, 8, Fill(8, column * 32, 0));
            const HEICTest::AV1Image coded = HEICTest::EncodeAV1(picture);
            decoded.push_back(HEICTest::DecodeAV1(coded.payload));
            // Each input is placed at a horizontal offset of column times 32, on the top edge.
            inputs.push_back({HEICTest::AddAV1Image(writer, 32, 16, coded), static_cast<int32_t>(column * 32), 0});
        }
        // Two 32-wide inputs at offsets 0 and 32 cover the 64x16 canvas completely, so the fill
        // colour shows nowhere.
        writer.SetPrimary(writer.AddOverlay(64, 16, {0, 0, 0, 0xFFFF}, inputs));
        const std::string source = folder / "overlay.avif";
        writer.WriteTo(source);

        const std::string destination = folder / "out.png";
        ASSERT_EQ(Convert({{source, destination}}, Format::PNG).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(destination));
        ASSERT_EQ(png.width, 64u);
        ASSERT_EQ(png.height, 16u);
        ASSERT_EQ(png.channels, 3);
        for (uint64_t y = 0; y < png.height; ++y)
        {
            for (uint64_t x = 0; x < png.width; ++x)
            {
                // Picks the input whose half of the canvas holds x.
                const SamplePicture& planes = decoded[x / 32];
                const uint64_t localX = x % 32;
                // An 8-bit 4:2:0 input 32 wide has a 16-wide chroma plane. Pixel (37, 5) has local
                // x 5 and reads index 2 * 16 + 2 = 34.
                const size_t chroma = (y / 2) * 16 + localX / 2;
                uint8_t rgb[3] = {};
                // Held to the literal equations directly, without a case table or ExpectedFormat.
                CodecTest::LiteralYCbCrToRGB(planes.planes[0][y * 32 + localX], planes.planes[1][chroma],
                                             planes.planes[2][chroma], rgb);
                for (int channel = 0; channel < 3; ++channel)
                {
                    ASSERT_EQ(png.At(x, y, channel), rgb[channel]) << "pixel " << x << "," << y;
                }
            }
        }
    }

    // Positional initialisers; grid and turned cases add rows, columns, rotation and, for grids,
    // brands. TurnedGrid is one row of two 32x16 tiles, 64x16 before turning.
    const AVIFCase avifCases[] = {
        // name, chroma, depth, size, sequence header range and matrix, nclx, taken as
        {"EightBit420NoColourDescription", ChromaFormat::YUV420, 8, 64, 48, true, -1, {}, ColourMatrix::BT601, true},
        {"EightBit420BT709Video", ChromaFormat::YUV420, 8, 64, 48, false, 1, {}, ColourMatrix::BT709, false},
        {"EightBit420OddSize", ChromaFormat::YUV420, 8, 47, 31, true, 6, {}, ColourMatrix::BT601, true},
        {"TenBit420BT709Full", ChromaFormat::YUV420, 10, 64, 48, true, 1, {}, ColourMatrix::BT709, true},
        {"TwelveBit420Video", ChromaFormat::YUV420, 12, 48, 32, false, 9, {}, ColourMatrix::BT2020, false},
        {"EightBit444Full", ChromaFormat::YUV444, 8, 48, 32, true, 6, {}, ColourMatrix::BT601, true},
        {"TenBit444Video", ChromaFormat::YUV444, 10, 48, 32, false, 1, {}, ColourMatrix::BT709, false},
        {"TenBit422Full", ChromaFormat::YUV422, 10, 48, 32, true, 5, {}, ColourMatrix::BT601, true},
        {"Monochrome8Full", ChromaFormat::Monochrome, 8, 48, 32, true, -1, {}, ColourMatrix::BT601, true},
        {"Monochrome10Video", ChromaFormat::Monochrome, 10, 48, 32, false, -1, {}, ColourMatrix::BT601, false},
        // "colr" "nclx" wins over the sequence header.
        {"NCLXOverSequenceHeader", ChromaFormat::YUV420, 8, 64, 48, false, 6, NCLX{1, true}, ColourMatrix::BT709,
         true},
        // Grids of AV1 tiles, under every brand an AVIF file may carry, or none of them.
        {"Grid420EightBit", ChromaFormat::YUV420, 8, 32, 32, true, -1, {}, ColourMatrix::BT601, true, 2, 2, 0,
         {"avis", "msf1", "avis", "mif1"}},
        {"Grid444TenBit", ChromaFormat::YUV444, 10, 32, 16, true, 1, {}, ColourMatrix::BT709, true, 2, 3, 0,
         {"mif1", "mif1", "miaf"}},
        // Turned pictures.
        {"Turned420", ChromaFormat::YUV420, 10, 48, 32, true, 1, {}, ColourMatrix::BT709, true, 0, 0, 1},
        {"TurnedGrid", ChromaFormat::YUV420, 8, 32, 16, true, -1, {}, ColourMatrix::BT601, true, 1, 2, 1},
    };

    // Uses each case's name as the test name, so names must stay unique and consist only of
    // letters, digits or underscores, as gtest requires.
    INSTANTIATE_TEST_SUITE_P(Formats, AVIFConversion, testing::ValuesIn(avifCases),
                             [](const testing::TestParamInfo<AVIFCase>& info) { return info.param.name; });
}
