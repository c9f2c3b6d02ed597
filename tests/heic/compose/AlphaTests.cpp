// Pictures with an alpha plane, end to end: the plane is found through its auxiliary references,
// decoded at any depth and range, placed over grid tiles and turned with the picture, then kept
// in PNG, WebP and TIFF or composited over a background for JPEG, pixel for pixel against the
// same picture converted without alpha and the compositing formulas written out here.

#include "heic/compose/AlphaCompositing.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/file/File.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::OutputFormat;

    // Coded alpha samples at (x, y) for a depth.
    using AlphaFunction = std::function<uint16_t(uint32_t x, uint32_t y)>;

    // Every 8-bit value, 0 and 255 included, varying from pixel to pixel.
    uint16_t VaryingAlpha(uint32_t x, uint32_t y)
    {
        // At (57, 3) the sum is 228 + 27 = 255, and at (0, 0) it is 0; the mask wraps larger sums,
        // so values repeat across a 64-wide row without leaving 0..255.
        return static_cast<uint16_t>((x * 4 + y * 9) & 0xFF);
    }

    // Everything one test file needs, with defaults for a plain 8-bit straight alpha picture;
    // tests change single fields through With(), and WriteAlphaFile turns it into a HEIF file.
    struct AlphaFile
    {
        // AddPicture halves width and height for grid tiles by integer division, so an odd size
        // would drop a column or row from the tiles.
        uint32_t width = 64;
        uint32_t height = 48;
        // The colour picture: a lossless 8-bit quadrant picture, or a 10-bit picture.
        int colourDepth = 8;
        // The depth the alpha picture is coded at; the alpha function must stay below 2 to the
        // power of this depth, which is why TenBitAlpha masks to 0x3FF.
        int alphaDepth = 8;
        // Goes to the encoder's range flag; when false, ExpectedAlpha stretches 16..235 (times the
        // depth's step) to the output range.
        bool alphaFullRange = true;
        // Read twice: by AlphaHEVC to code the samples, and by the tests to work out the expected
        // alpha, so both sides come from the same function.
        AlphaFunction alpha = VaryingAlpha;
        // Passed to LinkAuxiliaryImage; the PNG test then expects the colour divided by alpha, and
        // the JPEG test the premultiplied formula.
        bool premultiplied = false;
        // Colour and alpha as 2 x 2 grids of tiles instead of single pictures.
        bool grid = false;
        // The alpha image's size; 0 for the picture's.
        uint32_t alphaWidth = 0;
        // Like alphaWidth, 0 keeps the picture's height.
        uint32_t alphaHeight = 0;
        // "irot" of the primary image.
        std::optional<uint8_t> rotation;
        // Written into the alpha item's auxC box; a type that is not alpha, such as a depth map's,
        // leaves the picture without alpha.
        std::string auxiliaryType = HEICTest::AlphaAuxiliaryType;
        // False writes the colour picture alone, the reference ConvertBothWays and the JPEG test
        // compare against.
        bool withAlpha = true;
        // Adds a 32 x 24 solid green thumbnail of the primary image.
        bool thumbnail = false;
    };

    // The coded sample at (x, y) is alpha(left + x, top + y), so a grid tile carries its own part
    // of the whole plane: in a 64 x 48 grid the tile at column 1, row 0 is 32 x 24 with left 32,
    // its first sample being alpha(32, 0). Lossless coding keeps each sample equal to the
    // function's value.
    ByteVector AlphaHEVC(const AlphaFile& file, uint32_t width, uint32_t height, uint32_t left, uint32_t top)
    {
        const auto picture = HEICTest::MakeSamplePicture(
            width, height, HEIC::ChromaFormat::Monochrome, file.alphaDepth,
            [&](uint32_t x, uint32_t y) { return std::array<uint16_t, 3>{file.alpha(left + x, top + y), 0, 0}; });
        HEICTest::HEVCSettings settings;
        settings.lossless = true;
        // The range flag is all that changes between full and video range alpha; the samples are
        // coded as the function gives them.
        settings.fullRange = file.alphaFullRange;
        return HEICTest::EncodeHEVC(picture, settings);
    }

    // Colour tiles take no offsets, so each tile of a grid holds the same picture; the tests
    // compare the colour only against a plain conversion of the same file, never against a
    // formula.
    ByteVector ColourHEVC(const AlphaFile& file, uint32_t width, uint32_t height)
    {
        if (file.colourDepth == 8)
        {
            return QuadrantPictureHEVC(width, height);
        }
        // 1023 for 10 bits: luma is (x * 37 + y * 11) mod 1024, and the chroma planes stay within
        // 63 of 511.
        const uint16_t top = static_cast<uint16_t>((1U << file.colourDepth) - 1);
        const auto picture = HEICTest::MakeSamplePicture(
            width, height, HEIC::ChromaFormat::YUV420, file.colourDepth,
            [top](uint32_t x, uint32_t y)
            {
                return std::array<uint16_t, 3>{static_cast<uint16_t>((x * 37 + y * 11) % (top + 1U)),
                                               static_cast<uint16_t>(top / 2 + x % 64),
                                               static_cast<uint16_t>(top / 2 - y % 64)};
            });
        HEICTest::HEVCSettings settings;
        settings.lossless = true;
        return HEICTest::EncodeHEVC(picture, settings);
    }

    // The picture, as one image or a 2 x 2 grid, with the given properties on the top item.
    HEIC::ItemID AddPicture(HEICWriter& writer, uint32_t width, uint32_t height, bool grid,
                            const std::function<ByteVector(uint32_t, uint32_t, uint32_t, uint32_t)>& coded,
                            const std::vector<ByteVector>& properties)
    {
        // A single image carries the properties itself.
        if (!grid)
        {
            return writer.AddHEVCImage(width, height, coded(width, height, 0, 0), properties);
        }
        // Tiles are half the picture each way, e.g. 32 x 24 for 64 x 48.
        const uint32_t tileWidth = width / 2;
        const uint32_t tileHeight = height / 2;
        std::vector<HEIC::ItemID> tiles;
        // Tiles go in row-major order, top-left, top-right, bottom-left, bottom-right, each told
        // its offset in the whole picture.
        for (uint32_t row = 0; row < 2; ++row)
        {
            for (uint32_t column = 0; column < 2; ++column)
            {
                tiles.push_back(writer.AddHEVCImage(
                    tileWidth, tileHeight, coded(tileWidth, tileHeight, column * tileWidth, row * tileHeight)));
            }
        }
        // The properties go on the grid item only; its tiles carry none.
        return writer.AddGrid(2, 2, width, height, tiles, properties);
    }

    // Writes the colour item as primary, then, as the fields ask, the alpha item linked to it and
    // a thumbnail.
    void WriteAlphaFile(const AlphaFile& file, const std::string& path)
    {
        HEICWriter writer;
        std::vector<ByteVector> colourProperties;
        // irot goes on the colour item only; the alpha item is written unturned, so the converter
        // must carry the picture's turn over to the alpha plane.
        if (file.rotation)
        {
            colourProperties.push_back(HEICTest::IROTBox(*file.rotation));
        }
        // The colour lambda ignores the tile offsets that AddPicture hands it.
        const auto image = AddPicture(
            writer, file.width, file.height, file.grid,
            [&](uint32_t width, uint32_t height, uint32_t, uint32_t) { return ColourHEVC(file, width, height); },
            colourProperties);
        writer.SetPrimary(image);
        if (file.withAlpha)
        {
            // A size of 0 falls back to the picture's, so only AlphaPlaneOfAnotherSizeIsRefused
            // writes a mismatched plane.
            const uint32_t width = file.alphaWidth != 0 ? file.alphaWidth : file.width;
            const uint32_t height = file.alphaHeight != 0 ? file.alphaHeight : file.height;
            // The auxC box with the chosen type goes on the top alpha item, the grid when there is
            // one.
            const auto alpha = AddPicture(
                writer, width, height, file.grid,
                [&](uint32_t w, uint32_t h, uint32_t left, uint32_t top) { return AlphaHEVC(file, w, h, left, top); },
                {HEICTest::AUXCBox(file.auxiliaryType)});
            // The premultiplied flag is recorded here, on the link between alpha and colour item.
            writer.LinkAuxiliaryImage(alpha, image, file.premultiplied);
        }
        if (file.thumbnail)
        {
            writer.AddThumbnail(32, 24, SolidPictureHEVC(32, 24, green), image);
        }
        writer.WriteTo(path);
    }

    // Options left at their defaults except the output format.
    HEIC::ConversionOptions OptionsFor(Format format)
    {
        HEIC::ConversionOptions options;
        options.format = format;
        return options;
    }

    // The run's error is "" on success, which is what every caller asserts.
    ConversionRun ConvertWith(const std::string& source, const std::string& destination,
                              const HEIC::ConversionOptions& options)
    {
        HEIC::Converter converter;
        return RunConverter(converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
    }

    // The output value of a coded alpha sample, written out: full range scaled, video range
    // stretched from 16..235 (times the depth's step) and clamped.
    uint16_t ExpectedAlpha(uint16_t coded, int codedDepth, bool fullRange, int outputDepth)
    {
        // The largest output value, e.g. 255 for 8 bits and 65535 for 16.
        const double maximum = std::ldexp(1.0, outputDepth) - 1;
        double value = 0;
        if (fullRange)
        {
            // 512 at 10 bits into 8 gives 512 * 255 / 1023 = 127.6, rounded to 128.
            value = coded * maximum / (std::ldexp(1.0, codedDepth) - 1);
        }
        else
        {
            // The step is 1 at 8 bits and 4 at 10, so 10-bit video range runs from 64 to 940: 940
            // into 16 bits gives (940 - 64) * 65535 / 876 = 65535.
            const double step = std::ldexp(1.0, codedDepth - 8);
            value = (coded - 16 * step) * maximum / (219 * step);
        }
        // Samples outside video range are clamped: 8-bit 10 gives a negative value and so 0, 250
        // gives 272 and so 255.
        return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0, maximum)));
    }

    // The same picture without its alpha plane (or with it, left for the test to check), read
    // back from PNG.
    struct Converted
    {
        // Channels are 3 here because the same file is converted with withAlpha false.
        PNGSamples colour; // without alpha
        PNGSamples withAlpha;
    };

    // Both files come from the same AlphaFile but for withAlpha, and are converted with the same
    // options, so any difference in the colour channels comes from the alpha handling. EXPECT
    // rather than ASSERT lets a failed conversion report, then fail again on reading its output.
    Converted ConvertBothWays(const AlphaFile& file, const HEIC::ConversionOptions& options, TemporaryFolder& folder)
    {
        AlphaFile plain = file;
        plain.withAlpha = false;
        WriteAlphaFile(plain, folder / "plain.heic");
        WriteAlphaFile(file, folder / "alpha.heic");
        EXPECT_EQ(ConvertWith(folder / "plain.heic", folder / "plain.png", options).error, "");
        EXPECT_EQ(ConvertWith(folder / "alpha.heic", folder / "alpha.png", options).error, "");
        return {ReadPNGSamples(ReadFileBytes(folder / "plain.png")), ReadPNGSamples(ReadFileBytes(folder / "alpha.png"))};
    }

    // Where output pixel (x, y) of a picture turned by irot angle (anticlockwise quarter turns)
    // comes from in the stored picture of width x height.
    std::pair<uint32_t, uint32_t> StoredPixel(uint8_t angle, uint32_t width, uint32_t height, uint32_t x, uint32_t y)
    {
        // Only the two low bits of the angle count. A quarter turn of a 64 x 48 picture gives a
        // 48-wide output whose pixel (0, 0) comes from stored (63, 0), the top-right corner.
        switch (angle & 3)
        {
        case 1:
            return {width - 1 - y, x};
        // A half turn takes output (0, 0) from stored (width - 1, height - 1), the bottom-right
        // corner.
        case 2:
            return {width - 1 - x, height - 1 - y};
        // Three quarters takes output (0, 0) from stored (0, height - 1), the bottom-left corner.
        case 3:
            return {y, height - 1 - x};
        default:
            return {x, y};
        }
    }

    // A parametrised case: name becomes the test's name; maximumSize goes to the options, with 0
    // leaving the size alone.
    struct KeptAlphaCase
    {
        const char* name;
        AlphaFile file;
        uint64_t maximumSize = 0;
    };

    // Lets gtest print a failing case by its name.
    std::ostream& operator<<(std::ostream& stream, const KeptAlphaCase& c)
    {
        return stream << c.name;
    }

    class KeptAlphaTest : public testing::TestWithParam<KeptAlphaCase>
    {
    };

    // PNG gets the colour exactly as without alpha (straight colour) or made straight
    // (premultiplied), and the alpha plane sample for sample.
    TEST_P(KeptAlphaTest, PNGHasTheColourAndTheExactAlpha)
    {
        const KeptAlphaCase& c = GetParam();
        TemporaryFolder folder;
        HEIC::ConversionOptions options = OptionsFor(Format::PNG);
        // Only the alpha is checked here, so EXIF is left out of the output.
        options.keepEXIF = false;
        options.maximumSize = c.maximumSize;
        const Converted converted = ConvertBothWays(c.file, options, folder);
        const PNGSamples& colour = converted.colour;
        const PNGSamples& png = converted.withAlpha;
        ASSERT_EQ(colour.channels, 3);
        ASSERT_EQ(png.channels, 4);
        ASSERT_EQ(png.bitDepth, colour.bitDepth) << "alpha keeps the depth the picture has without it";
        ASSERT_EQ(png.width, colour.width);
        ASSERT_EQ(png.height, colour.height);
        // 255 for an 8-bit PNG, 65535 for a 16-bit one.
        const uint32_t maximum = (1U << png.bitDepth) - 1;
        // 64 / 32 = 2 in the shrunk cases, 1 otherwise; the integer ratio holds only while the
        // longer side is a multiple of maximumSize.
        const uint32_t shrink = c.maximumSize == 0 ? 1 : static_cast<uint32_t>(std::max(c.file.width, c.file.height) / c.maximumSize);
        int mismatches = 0;
        for (uint32_t y = 0; y < png.height; ++y)
        {
            for (uint32_t x = 0; x < png.width; ++x)
            {
                // The stored pixel is found in the shrunk picture's size, then scaled back by
                // shrink; BlockAlpha is constant over each 2 x 2 block, so output pixel (3, 5) of
                // an unturned shrunk picture reads stored (6, 10), whose value is (3 * 16 + 5 * 7)
                // & 0xFF = 83.
                const auto [storedX, storedY] =
                    StoredPixel(c.file.rotation.value_or(0), c.file.width / shrink, c.file.height / shrink, x, y);
                // The coded sample is converted into the PNG's depth, e.g. 10-bit alpha into an
                // 8-bit PNG when the colour is 8 bits.
                const uint32_t alpha = ExpectedAlpha(c.file.alpha(storedX * shrink, storedY * shrink), c.file.alphaDepth,
                                                     c.file.alphaFullRange, png.bitDepth);
                bool same = png.At(x, y, 3) == alpha;
                for (int channel = 0; channel < 3; ++channel)
                {
                    const uint32_t value = colour.At(x, y, channel);
                    // The plain conversion holds the colour exactly as stored, which for a
                    // premultiplied file is already multiplied; the expected straight colour
                    // divides it by alpha and clamps, e.g. 100 at alpha 200 gives 127.5, rounded
                    // away from zero to 128, and alpha 0 gives 0.
                    const uint32_t expected =
                        !c.file.premultiplied ? value
                        : alpha == 0          ? 0
                                              : std::min<uint32_t>(maximum, static_cast<uint32_t>(std::lround(
                                                                                static_cast<double>(value) * maximum / alpha)));
                    same = same && png.At(x, y, channel) == expected;
                }
                // Reports at most the first five wrong pixels; the count below still covers them
                // all.
                if (!same && ++mismatches <= 5)
                {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": alpha " << png.At(x, y, 3) << ", expected " << alpha;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }

    // Alpha constant over each 2 x 2 block, so that shrinking by half keeps each value.
    uint16_t BlockAlpha(uint32_t x, uint32_t y)
    {
        // Pixels (2..3, 0..1) all get 16, and (0..1, 2..3) all get 7.
        return static_cast<uint16_t>(((x / 2) * 16 + (y / 2) * 7) & 0xFF);
    }

    uint16_t TenBitAlpha(uint32_t x, uint32_t y)
    {
        // Masked to 10 bits, e.g. (1, 1) gives 48 and the values sweep 0..1023 across the picture.
        return static_cast<uint16_t>((x * 17 + y * 31) & 0x3FF);
    }

    // Starts from the defaults, so a case states only what it changes.
    AlphaFile With(std::function<void(AlphaFile&)> change)
    {
        AlphaFile file;
        change(file);
        return file;
    }

    // Case names become test names, so they must stay letters and digits, as gtest asks of
    // parameter names.
    INSTANTIATE_TEST_SUITE_P(
        AlphaLayouts, KeptAlphaTest,
        testing::Values(
            KeptAlphaCase{"straight", AlphaFile{}},
            KeptAlphaCase{"premultiplied", With([](AlphaFile& f) { f.premultiplied = true; })},
            KeptAlphaCase{"grid", With([](AlphaFile& f) { f.grid = true; f.width = 64; f.height = 64; })},
            KeptAlphaCase{"premultipliedGrid",
                          With([](AlphaFile& f) { f.grid = true; f.premultiplied = true; f.width = 64; f.height = 64; })},
            KeptAlphaCase{"tenBitAlphaEightBitColour", With([](AlphaFile& f) { f.alphaDepth = 10; f.alpha = TenBitAlpha; })},
            KeptAlphaCase{"tenBitAlphaTenBitColour",
                          With([](AlphaFile& f) { f.alphaDepth = 10; f.alpha = TenBitAlpha; f.colourDepth = 10; })},
            KeptAlphaCase{"eightBitAlphaTenBitColour", With([](AlphaFile& f) { f.colourDepth = 10; })},
            KeptAlphaCase{"videoRangeAlpha", With([](AlphaFile& f) { f.alphaFullRange = false; })},
            KeptAlphaCase{"hevcAuxiliaryType",
                          With([](AlphaFile& f) { f.auxiliaryType = HEICTest::HEVCAlphaAuxiliaryType; })},
            KeptAlphaCase{"quarterTurn", With([](AlphaFile& f) { f.rotation = 1; })},
            KeptAlphaCase{"halfTurnGrid",
                          With([](AlphaFile& f) { f.rotation = 2; f.grid = true; f.width = 64; f.height = 64; })},
            KeptAlphaCase{"threeQuarterTurn", With([](AlphaFile& f) { f.rotation = 3; })},
            KeptAlphaCase{"shrunk", With([](AlphaFile& f) { f.alpha = BlockAlpha; f.width = 64; f.height = 64; }), 32},
            KeptAlphaCase{"shrunkAndTurned",
                          With([](AlphaFile& f) { f.alpha = BlockAlpha; f.rotation = 1; f.width = 64; f.height = 64; }),
                          32}),
        [](const testing::TestParamInfo<KeptAlphaCase>& info) { return std::string(info.param.name); });

    // A composited 8-bit value by the formulas, from exact inputs.
    uint8_t Composite(uint32_t colour, uint32_t alpha, uint32_t background, bool premultiplied)
    {
        // Alpha is 8-bit here; premultiplied colour is already scaled by a, so only the
        // background's share is added.
        const double a = alpha / 255.0;
        const double value = premultiplied ? colour + background * (1 - a) : colour * a + background * (1 - a);
        // The clamp matters only for premultiplied colour above its alpha: 250 at alpha 128 over
        // 255 gives 250 + 127 = 377, written as 255.
        return static_cast<uint8_t>(std::lround(std::min(255.0, value)));
    }

    // Alpha constant over the 16 x 16 blocks a JPEG encoder codes, so that its losses stay
    // within a few steps.
    uint16_t JPEGBlockAlpha(uint32_t x, uint32_t y)
    {
        // Blocks are 16 x 16, so the value changes only at multiples of 16, e.g. (20, 40) gives
        // (77 + 2 * 45) & 0xFF = 167.
        return static_cast<uint16_t>(((x / 16) * 77 + (y / 16) * 45) & 0xFF);
    }

    struct CompositedCase
    {
        const char* name;
        bool premultiplied;
        // Empty leaves options.background as ConversionOptions has it.
        std::optional<HEIC::BackgroundColour> background; // the default: white
    };

    class CompositedAlphaTest : public testing::TestWithParam<CompositedCase>
    {
    };

    // JPEG has no alpha: each pixel is the colour over the background by the formulas.
    TEST_P(CompositedAlphaTest, JPEGIsThePictureOverTheBackground)
    {
        // Alpha constant over 16 x 16 blocks keeps JPEG's losses within the tolerance of 3 used
        // below.
        const CompositedCase& c = GetParam();
        TemporaryFolder folder;
        AlphaFile file;
        file.width = 64;
        file.height = 64;
        file.alpha = JPEGBlockAlpha;
        file.premultiplied = c.premultiplied;
        WriteAlphaFile(file, folder / "alpha.heic");
        AlphaFile plain = file;
        plain.withAlpha = false;
        WriteAlphaFile(plain, folder / "plain.heic");

        // The plain PNG is the exact colour each pixel is composited from.
        ASSERT_EQ(ConvertWith(folder / "plain.heic", folder / "plain.png", OptionsFor(Format::PNG)).error, "");
        HEIC::ConversionOptions options = OptionsFor(Format::JPEG);
        // The highest quality keeps the JPEG near enough to the formula for the tolerance of 3.
        options.quality = 100;
        if (c.background)
        {
            options.background = *c.background;
        }
        ASSERT_EQ(ConvertWith(folder / "alpha.heic", folder / "alpha.jpg", options).error, "");
        const PNGSamples colour = ReadPNGSamples(ReadFileBytes(folder / "plain.png"));
        const DecodedImage jpeg = DecodeJPEG(ReadFileBytes(folder / "alpha.jpg"));
        ASSERT_EQ(jpeg.width, 64u);
        // The default BackgroundColour is what the formula is given when the case sets none.
        const HEIC::BackgroundColour background = c.background.value_or(HEIC::BackgroundColour{});
        const uint32_t backgroundChannels[3] = {background.red, background.green, background.blue};
        // Only block centres (8, 24, 40, 56) are checked, where the alpha and the coded block are
        // both uniform around the pixel.
        for (uint32_t y = 8; y < 64; y += 16)
        {
            for (uint32_t x = 8; x < 64; x += 16)
            {
                for (int channel = 0; channel < 3; ++channel)
                {
                    // For premultiplied cases the plain PNG holds the stored, already multiplied
                    // colour, which is what the premultiplied formula takes.
                    const int expected = Composite(colour.At(x, y, channel), file.alpha(x, y),
                                                   backgroundChannels[channel], c.premultiplied);
                    EXPECT_NEAR(jpeg.At(x, y)[channel], expected, 3)
                        << "pixel " << x << "," << y << " channel " << channel << " alpha " << file.alpha(x, y);
                }
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P(
        Backgrounds, CompositedAlphaTest,
        testing::Values(CompositedCase{"overWhite", false, std::nullopt},
                        CompositedCase{"overChosenColour", false, HEIC::BackgroundColour{20, 120, 240}},
                        CompositedCase{"premultipliedOverWhite", true, std::nullopt},
                        CompositedCase{"premultipliedOverChosenColour", true, HEIC::BackgroundColour{200, 0, 90}}),
        [](const testing::TestParamInfo<CompositedCase>& info) { return std::string(info.param.name); });

    // WebP (lossless) and TIFF keep the alpha plane as their fourth sample.
    TEST(AlphaOutputs, WebPAndTIFFKeepTheAlpha)
    {
        TemporaryFolder folder;
        AlphaFile file;
        WriteAlphaFile(file, folder / "alpha.heic");
        // The PNG output is the reference: WebP and TIFF are compared with it sample for sample.
        ASSERT_EQ(ConvertWith(folder / "alpha.heic", folder / "alpha.png", OptionsFor(Format::PNG)).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "alpha.png"));
        ASSERT_EQ(png.channels, 4);

        HEIC::ConversionOptions webpOptions = OptionsFor(Format::WebP);
        // Lossy WebP would change the samples, so only lossless is compared exactly.
        webpOptions.lossless = true;
        ASSERT_EQ(ConvertWith(folder / "alpha.heic", folder / "alpha.webp", webpOptions).error, "");
        const auto webp = OutputTest::ReadWebP(ReadFileBytes(folder / "alpha.webp"));
        EXPECT_TRUE(webp.alpha);
        // Both hold four samples per pixel in the same order.
        ASSERT_EQ(webp.rgba.size(), png.samples.size());
        int webpMismatches = 0;
        for (std::size_t index = 0; index < png.samples.size(); index += 4)
        {
            // Lossless WebP may change the colour under fully transparent pixels.
            const bool visible = png.samples[index + 3] != 0;
            // Starting at channel 3 checks only the alpha of fully transparent pixels.
            for (std::size_t channel = visible ? 0 : 3; channel < 4; ++channel)
            {
                webpMismatches += webp.rgba[index + channel] != png.samples[index + channel];
            }
        }
        EXPECT_EQ(webpMismatches, 0);

        ASSERT_EQ(ConvertWith(folder / "alpha.heic", folder / "alpha.tiff", OptionsFor(Format::TIFF)).error, "");
        const auto tiff = OutputTest::ReadTIFF(ReadFileBytes(folder / "alpha.tiff"));
        EXPECT_EQ(tiff.samplesPerPixel, 4);
        EXPECT_EQ(tiff.bitsPerSample, 8);
        EXPECT_EQ(tiff.extraSamples, std::vector<uint16_t>{2}) << "unassociated alpha";
        // Byte for byte the PNG's 8-bit RGBA samples.
        EXPECT_EQ(tiff.samples, std::vector<uint8_t>(png.samples.begin(), png.samples.end()));
    }

    // Only an alpha plane the same size as the picture can go with it.
    TEST(AlphaOutputs, AlphaPlaneOfAnotherSizeIsRefused)
    {
        TemporaryFolder folder;
        AlphaFile file;
        file.alphaWidth = 32;
        file.alphaHeight = 32;
        WriteAlphaFile(file, folder / "alpha.heic");
        for (const Format format : {Format::PNG, Format::JPEG})
        {
            const std::string destination = folder / ("alpha." + HEIC::OutputFormatEntryOf(format).extension);
            // The error names both sizes, alpha plane first.
            EXPECT_EQ(ConvertWith(folder / "alpha.heic", destination, OptionsFor(format)).error,
                      "Alpha plane is 32x32, the image is 64x48");
            // A refused conversion leaves no output file behind.
            EXPECT_FALSE(std::filesystem::exists(destination));
        }
    }

    // Depth maps and other auxiliary images are not alpha, and a thumbnail is converted
    // without the primary image's alpha.
    TEST(AlphaOutputs, OtherAuxiliaryImagesAndThumbnailsGetNoAlpha)
    {
        TemporaryFolder folder;
        AlphaFile depth;
        // A depth map's auxiliary type, with every other field as for alpha.
        depth.auxiliaryType = "urn:mpeg:hevc:2015:auxid:2";
        WriteAlphaFile(depth, folder / "depth.heic");
        ASSERT_EQ(ConvertWith(folder / "depth.heic", folder / "depth.png", OptionsFor(Format::PNG)).error, "");
        // Three channels: the depth image is not taken as alpha.
        EXPECT_EQ(ReadPNGSamples(ReadFileBytes(folder / "depth.png")).channels, 3);

        AlphaFile withThumbnail;
        withThumbnail.thumbnail = true;
        WriteAlphaFile(withThumbnail, folder / "alpha.heic");
        ASSERT_EQ(ExtractThumbnail(folder / "alpha.heic", folder / "thumbnail.png", Format::PNG).error, "");
        const PNGSamples thumbnail = ReadPNGSamples(ReadFileBytes(folder / "thumbnail.png"));
        EXPECT_EQ(thumbnail.channels, 3);
        // 32 wide is the thumbnail's size, not the primary image's 64.
        EXPECT_EQ(thumbnail.width, 32u);
    }

    // The picture's crop, mirror and turn reach its alpha plane in the converter: the alpha
    // channel is what the colour path makes of a grey picture whose samples are the alpha
    // samples, under the same transforms.
    TEST(AlphaOutputs, AlphaTakesThePicturesTransformsEndToEnd)
    {
        // A 40 x 30 crop offset by (2, -1), a mirror and a quarter turn, all on the colour item;
        // both files get the same boxes.
        const std::vector<ByteVector> transforms = {HEICTest::CLAPBox(40, 30, 2, -1), HEICTest::IMIRBox(1),
                                                    HEICTest::IROTBox(1)};
        TemporaryFolder folder;
        HEICWriter alphaWriter;
        const auto image = alphaWriter.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), transforms);
        alphaWriter.SetPrimary(image);
        // Only the colour item carries the transforms; the alpha item gets none.
        alphaWriter.AddAlphaImage(64, 48, AlphaHEVC(AlphaFile{}, 64, 48, 0, 0), image);
        alphaWriter.WriteTo(folder / "alpha.heic");

        HEICWriter probeWriter;
        // Luma holds the alpha values and chroma is neutral at 128, so the lossless probe's first
        // channel is the alpha plane after the colour path's transforms.
        const auto grey = HEICTest::MakeSamplePicture(64, 48, HEIC::ChromaFormat::YUV420, 8, [](uint32_t x, uint32_t y)
                                                      { return std::array<uint16_t, 3>{VaryingAlpha(x, y), 128, 128}; });
        HEICTest::HEVCSettings lossless;
        lossless.lossless = true;
        probeWriter.SetPrimary(probeWriter.AddHEVCImage(64, 48, HEICTest::EncodeHEVC(grey, lossless), transforms));
        probeWriter.WriteTo(folder / "probe.heic");

        HEIC::ConversionOptions options = OptionsFor(Format::PNG);
        options.keepEXIF = false;
        ASSERT_EQ(ConvertWith(folder / "alpha.heic", folder / "alpha.png", options).error, "");
        ASSERT_EQ(ConvertWith(folder / "probe.heic", folder / "probe.png", options).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "alpha.png"));
        const PNGSamples probe = ReadPNGSamples(ReadFileBytes(folder / "probe.png"));
        ASSERT_EQ(png.channels, 4);
        ASSERT_EQ(png.width, probe.width);
        ASSERT_EQ(png.height, probe.height);
        // The crop is 40 x 30 and the quarter turn swaps the sides, so 30 wide.
        EXPECT_EQ(png.width, 30u) << "cropped to 40 x 30, then turned";
        for (uint64_t y = 0; y < png.height; ++y)
        {
            for (uint64_t x = 0; x < png.width; ++x)
            {
                // ASSERT stops at the first wrong pixel rather than reporting every one.
                ASSERT_EQ(png.At(x, y, 3), probe.At(x, y, 0)) << x << "," << y;
            }
        }
    }

    // An image converted as one of a file's several images (ImageChoice::Item) keeps its alpha
    // plane as the primary image does.
    TEST(AlphaOutputs, AnImageChosenByItsItemKeepsItsAlpha)
    {
        TemporaryFolder folder;
        WriteAlphaFile(AlphaFile{}, folder / "alpha.heic");
        HEIC::ConversionOptions options = OptionsFor(Format::PNG);
        options.image = HEIC::ImageChoice::Item;
        // The primary's own ID, so the item path must find the same alpha plane the primary path
        // does.
        options.itemID = HEIC::File(folder / "alpha.heic").GetPrimaryItemID();
        ASSERT_EQ(ConvertWith(folder / "alpha.heic", folder / "item.png", options).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "item.png"));
        ASSERT_EQ(png.channels, 4);
        // (5, 7) gives 20 + 63 = 83.
        EXPECT_EQ(png.At(5, 7, 3), VaryingAlpha(5, 7));
    }

    // The file model finds the alpha image by its "auxl" reference and "auxC" type, and
    // "prem" from the image to it marks premultiplied colour.
    TEST(AlphaOutputs, FindsTheAlphaImageByItsReferences)
    {
        struct Case
        {
            const char* name;
            std::vector<std::pair<std::string, std::string>> auxiliaries; // auxC type, reference
            bool premultiplied;
            std::optional<HEIC::ItemID> expected;
        };
        // Every item shares one coded picture: only the references and auxC types differ between
        // cases.
        const ByteVector coded = SolidPictureHEVC(16, 16, red);
        // The expected IDs count on items being numbered 1, 2, 3 in the order they are added: the
        // image is 1, the first auxiliary 2, the second 3.
        const Case cases[] = {
            {"no auxiliary image", {}, false, std::nullopt},
            {"alpha", {{HEICTest::AlphaAuxiliaryType, "auxl"}}, false, 2},
            {"premultiplied alpha", {{HEICTest::HEVCAlphaAuxiliaryType, "auxl"}}, true, 2},
            {"depth map, then alpha", {{"urn:mpeg:hevc:2015:auxid:2", "auxl"}, {HEICTest::AlphaAuxiliaryType, "auxl"}}, false, 3},
            {"alpha type without auxl", {{HEICTest::AlphaAuxiliaryType, "cdsc"}}, false, std::nullopt},
            {"alpha type with a subtype", {{std::string(HEICTest::AlphaAuxiliaryType) + '\0' + "\x01\x02", "auxl"}}, false, 2},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            TemporaryFolder folder;
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(16, 16, coded);
            writer.SetPrimary(image);
            // Each auxiliary gets its own item, auxC box and reference, in the order listed.
            for (const auto& [type, reference] : c.auxiliaries)
            {
                // A type with a zero inside carries its subtype after it.
                const std::size_t zero = type.find('\0');
                // The bytes after the zero, e.g. "\x01\x02", go into the auxC box as its subtype.
                const ByteVector subtype = zero == std::string::npos ? ByteVector()
                                                                     : ByteVector(type.begin() + zero + 1, type.end());
                const auto auxiliary =
                    writer.AddHEVCImage(16, 16, coded, {HEICTest::AUXCBox(type.substr(0, zero), subtype)});
                // The reference runs from the auxiliary to the colour image; "cdsc" in place of
                // "auxl" must not be taken as alpha.
                writer.AddReference(reference, auxiliary, {image});
                if (c.premultiplied)
                {
                    // prem runs the other way, from the colour image to its alpha.
                    writer.AddReference("prem", image, {auxiliary});
                }
            }
            writer.WriteTo(folder / "file.heic");
            const HEIC::File file(folder / "file.heic");
            const auto found = HEIC::FindAlphaImage(file, image);
            // Both must agree on whether an alpha image is found before its ID and flag are
            // compared.
            ASSERT_EQ(found.has_value(), c.expected.has_value());
            if (found)
            {
                EXPECT_EQ(found->id, *c.expected);
                EXPECT_EQ(found->premultiplied, c.premultiplied);
            }
        }
    }

    // A grid alpha image lists its "auxl" reference before its tiles: the tiles still come
    // from its "dimg" reference.
    TEST(AlphaOutputs, AlphaGridWithItsAuxiliaryReferenceFirst)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        // The colour is one 32 x 32 image; only the alpha is a grid.
        const auto image = writer.AddHEVCImage(32, 32, QuadrantPictureHEVC(32, 32));
        writer.SetPrimary(image);
        AlphaFile alphaFile;
        std::vector<HEIC::ItemID> tiles;
        for (uint32_t index = 0; index < 4; ++index)
        {
            // index % 2 is the column and index / 2 the row, so tile 3 starts at (16, 16).
            tiles.push_back(writer.AddHEVCImage(16, 16, AlphaHEVC(alphaFile, 16, 16, (index % 2) * 16, (index / 2) * 16)));
        }
        // The grid's item, written by hand so that "auxl" comes before "dimg".
        const auto grid = writer.AddItem("grid", HEICTest::GridRecord(2, 2, 32, 32),
                                         {HEICTest::ISPEBox(32, 32), HEICTest::AUXCBox(HEICTest::AlphaAuxiliaryType)},
                                         {HEICTest::Storage::Idat});
        // Linked before the dimg reference below is added, so the file lists auxl first; only the
        // alpha channel is checked, so the premultiplied flag has no bearing on the result.
        writer.LinkAuxiliaryImage(grid, image, true);
        writer.AddReference("dimg", grid, tiles);
        writer.WriteTo(folder / "alpha.heic");

        ASSERT_EQ(ConvertWith(folder / "alpha.heic", folder / "alpha.png", OptionsFor(Format::PNG)).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "alpha.png"));
        ASSERT_EQ(png.channels, 4);
        for (uint32_t y = 0; y < 32; ++y)
        {
            for (uint32_t x = 0; x < 32; ++x)
            {
                // Every sample must equal the function, so each tile must land at its own offset.
                ASSERT_EQ(png.At(x, y, 3), VaryingAlpha(x, y)) << x << "," << y;
            }
        }
    }

    // The alpha plane gets the colour picture's whole transform: a crop and a mirror here, by
    // index arithmetic.
    TEST(AlphaOutputs, AlphaPlaneTakesThePicturesCropAndMirror)
    {
        TemporaryFolder folder;
        AlphaFile alphaFile;
        WriteAlphaFile(alphaFile, folder / "alpha.heic");
        const HEIC::File file(folder / "alpha.heic");
        const auto alpha = HEIC::FindAlphaImage(file, file.GetPrimaryItemID());
        ASSERT_TRUE(alpha.has_value());
        // A crop of 40 x 30 at (8, 4) out of 64 x 48, then a left-right mirror.
        const HEIC::PictureTransform transform =
            HEIC::PictureTransform(HEIC::ImageSize{64, 48}).ThenCropped({8, 4, 40, 30}).ThenOriented(HEIC::LeftRightMirror());
        for (const uint32_t depth : {8U, 16U})
        {
            SCOPED_TRACE(depth);
            // Two workers, so the decoding is done on the pool rather than in one line of work.
            HEIC::WorkerPool pool(2);
            // Decoded straight from the file model, without the converter, at the depth asked for.
            const HEIC::AlphaPlane plane = HEIC::DecodeAlphaPlane(file, alpha->id, depth, transform, pool);
            ASSERT_EQ(plane.size, (HEIC::ImageSize{40, 30}));
            // One byte per sample at 8 bits (1200 bytes) and two at 16 (2400).
            ASSERT_EQ(plane.samples.size(), 40u * 30u * depth / 8);
            for (uint32_t y = 0; y < 30; ++y)
            {
                for (uint32_t x = 0; x < 40; ++x)
                {
                    const uint8_t* sample = plane.Row(y) + x * plane.BytesPerSample();
                    // 16-bit samples are read big-endian.
                    const uint32_t value = depth == 8 ? sample[0] : static_cast<uint32_t>(sample[0] << 8 | sample[1]);
                    // The mirror turns output column x into crop column 39 - x, so x = 0 reads
                    // stored column 47, the crop's right edge; at 16 bits the 8-bit value is
                    // scaled, e.g. 1 becomes 257.
                    ASSERT_EQ(value, ExpectedAlpha(VaryingAlpha(8 + 39 - x, 4 + y), 8, true, static_cast<int>(depth)))
                        << x << "," << y;
                }
            }
        }
    }

    TEST(AlphaSamples, BackgroundColoursAreSixHexDigits)
    {
        struct Case
        {
            const char* text;
            std::optional<HEIC::BackgroundColour> expected;
        };
        // Only '#' and exactly six hex digits, of either case, are taken.
        const Case cases[] = {
            {"#ffffff", HEIC::BackgroundColour{255, 255, 255}},
            {"#000000", HEIC::BackgroundColour{0, 0, 0}},
            {"#1A2b3C", HEIC::BackgroundColour{0x1A, 0x2B, 0x3C}},
            {"ffffff", std::nullopt},
            {"#fff", std::nullopt},
            {"#fffffff", std::nullopt},
            {"#gg0000", std::nullopt},
            {"# 00000", std::nullopt},
            {"", std::nullopt},
            {"red", std::nullopt},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.text);
            // A refused text gives an empty optional, not an error.
            EXPECT_EQ(HEIC::ParseBackgroundColour(c.text), c.expected);
        }
    }

    // The row functions at the edges of their ranges: nothing over the background shows the
    // background, fully opaque colour shows itself, premultiplied colour above its alpha is
    // clamped, and 16-bit samples are big-endian.
    TEST(AlphaSamples, MergingAndCompositingRows)
    {
        // Four pixels of RGB, each with its alpha: opaque, transparent, about half and about a
        // quarter.
        const HEIC::PixelLayout rgb8{HEIC::ColourModel::RGB, 8};
        const uint8_t colour[] = {200, 100, 0, 10, 20, 30, 250, 128, 64, 90, 60, 30};
        const uint8_t alpha[] = {255, 0, 128, 64};
        uint8_t merged[16] = {};
        // Straight colour is copied and alpha put after each pixel.
        HEIC::MergeAlphaRow(colour, alpha, 4, rgb8, false, merged);
        EXPECT_EQ(std::vector<uint8_t>(merged, merged + 16),
                  (std::vector<uint8_t>{200, 100, 0, 255, 10, 20, 30, 0, 250, 128, 64, 128, 90, 60, 30, 64}));
        // Premultiplied colour is divided by alpha; colour under alpha 0 becomes 0.
        HEIC::MergeAlphaRow(colour, alpha, 4, rgb8, true, merged);
        // 250 * 255 / 128 = 498 is clamped; 128 * 255 / 128 = 255; 64 * 255 / 128 = 127.5 -> 128;
        // 90 * 255 / 64 = 358 -> 255; 60 -> 239.06 -> 239; 30 -> 119.53 -> 120.
        EXPECT_EQ(std::vector<uint8_t>(merged, merged + 16),
                  (std::vector<uint8_t>{200, 100, 0, 255, 0, 0, 0, 0, 255, 255, 128, 128, 255, 239, 120, 64}));

        uint8_t composited[12] = {};
        const HEIC::BackgroundColour background{0, 128, 255};
        // Three output channels and straight colour: each value must match the 8-bit formula.
        HEIC::CompositeRow(colour, alpha, 4, rgb8, 3, false, background, composited);
        for (int pixel = 0; pixel < 4; ++pixel)
        {
            const uint32_t backgroundChannels[3] = {0, 128, 255};
            for (int channel = 0; channel < 3; ++channel)
            {
                EXPECT_EQ(composited[pixel * 3 + channel],
                          Composite(colour[pixel * 3 + channel], alpha[pixel], backgroundChannels[channel], false))
                    << pixel << " " << channel;
            }
        }
        HEIC::CompositeRow(colour, alpha, 4, rgb8, 3, true, background, composited);
        // Premultiplied: the transparent pixel gives 10, 20 + 128 = 148 and 30 + 255, clamped to
        // 255; the quarter alpha pixel adds 0.749 of the background, 60 + 95.9 = 156 and 30 + 191
        // = 221.
        EXPECT_EQ(std::vector<uint8_t>(composited, composited + 12),
                  (std::vector<uint8_t>{200, 100, 0, 10, 148, 255, 250, 192, 191, 90, 156, 221}));

        // Grey over a colour becomes RGB; 16-bit samples, the background scaled by 257.
        const uint8_t grey16[] = {0x80, 0x00};
        // 0x4000 is about a quarter of 65535.
        const uint8_t alpha16[] = {0x40, 0x00};
        uint8_t rgb16[6] = {};
        // One grey pixel into three channels: the grey sample is composited against each
        // background channel.
        HEIC::CompositeRow(grey16, alpha16, 1, HEIC::PixelLayout{HEIC::ColourModel::Grey, 16}, 3, false,
                           HEIC::BackgroundColour{255, 0, 1}, rgb16);
        // Output samples are big-endian, two bytes each.
        const auto value = [&](int channel) { return rgb16[2 * channel] << 8 | rgb16[2 * channel + 1]; };
        const double a = 0x4000 / 65535.0;
        // The 8-bit background 255 becomes 65535, and 1 in blue becomes 257.
        EXPECT_EQ(value(0), std::lround(0x8000 * a + 65535 * (1 - a)));
        EXPECT_EQ(value(1), std::lround(0x8000 * a));
        EXPECT_EQ(value(2), std::lround(0x8000 * a + 257 * (1 - a)));
    }

    // 8-bit RGB over a background takes a quicker road, in blocks of pixels; it rounds as the
    // formula does for every colour and alpha value, in rows that end inside a block.
    TEST(AlphaSamples, EightBitCompositingRoundsAsTheFormulaForEveryValue)
    {
        const HEIC::PixelLayout rgb8{HEIC::ColourModel::RGB, 8};
        // 293 pixels: alpha runs through all 256 values, then 37 more, so the row ends inside a
        // block.
        constexpr uint32_t width = 256 + 37;
        std::vector<uint8_t> alpha(width);
        for (uint32_t x = 0; x < width; ++x)
        {
            // Past 255 the cast wraps, so pixels 256..292 take alpha 0..36 again.
            alpha[x] = static_cast<uint8_t>(x);
        }
        for (const HEIC::BackgroundColour background :
             {HEIC::BackgroundColour{0, 0, 0}, HEIC::BackgroundColour{255, 255, 255}, HEIC::BackgroundColour{17, 128, 254}})
        {
            const uint32_t behind[3] = {background.red, background.green, background.blue};
            for (uint32_t value = 0; value < 256; ++value)
            {
                std::vector<uint8_t> colour(3 * width);
                for (uint32_t x = 0; x < width; ++x)
                {
                    colour[3 * x] = static_cast<uint8_t>(value);
                    colour[3 * x + 1] = static_cast<uint8_t>(255 - value);
                    // Blue adds x and wraps, so it sweeps every value along the row for each value
                    // of the outer loop.
                    colour[3 * x + 2] = static_cast<uint8_t>(value + x);
                }
                std::vector<uint8_t> composited(3 * width);
                // Straight colour only: the check below is against the straight formula.
                HEIC::CompositeRow(colour.data(), alpha.data(), width, rgb8, 3, false, background, composited.data());
                for (uint32_t i = 0; i < 3 * width; ++i)
                {
                    // Byte i belongs to pixel i / 3 and channel i % 3.
                    ASSERT_EQ(composited[i], Composite(colour[i], alpha[i / 3], behind[i % 3], false))
                        << "colour " << int{colour[i]} << ", alpha " << int{alpha[i / 3]} << ", background "
                        << behind[i % 3];
                }
            }
        }
    }

    TEST(AlphaSamples, CodedSamplesBecomeFullRangeValues)
    {
        struct Case
        {
            uint32_t coded;
            uint32_t bitDepth;
            bool fullRange;
            uint32_t outputDepth;
            uint32_t expected;
        };
        // Worked rows: 126 in 8-bit video range gives 110 * 255 / 219 = 128.1, so 128; 512 in
        // 10-bit full range into 16 bits gives 32799.8, so 32800.
        const Case cases[] = {
            {0, 8, true, 8, 0},          {255, 8, true, 8, 255},       {77, 8, true, 8, 77},
            {255, 8, true, 16, 65535},   {1, 8, true, 16, 257},        {1023, 10, true, 8, 255},
            {512, 10, true, 8, 128},     {512, 10, true, 16, 32800},   {16, 8, false, 8, 0},
            {235, 8, false, 8, 255},     {10, 8, false, 8, 0},         {250, 8, false, 8, 255},
            {126, 8, false, 8, 128},     {64, 10, false, 8, 0},        {940, 10, false, 16, 65535},
        };
        for (const Case& c : cases)
        {
            // The alpha plane's format: monochrome at the case's depth and range.
            HEIC::PictureFormat format;
            format.chroma = HEIC::ChromaFormat::Monochrome;
            format.bitDepth = c.bitDepth;
            format.fullRange = c.fullRange;
            EXPECT_EQ(HEIC::AlphaSampleValue(c.coded, format, c.outputDepth), c.expected)
                << c.coded << " at " << c.bitDepth << " bits, full range " << c.fullRange << ", into " << c.outputDepth;
        }
    }

    // The sample with an alpha plane keeps it in PNG.
    TEST(AlphaSample, RGBASampleConvertsWithItsAlpha)
    {
        // HEIC_SAMPLES_DIR comes from the build; the test skips rather than fails when the sample
        // is absent.
        const std::string source = std::string(HEIC_SAMPLES_DIR) + "/RGBA_8__128x128.heif";
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ASSERT_EQ(ConvertWith(source, folder / "rgba.png", OptionsFor(Format::PNG)).error, "");
        const PNGSamples png = ReadPNGSamples(ReadFileBytes(folder / "rgba.png"));
        ASSERT_EQ(png.channels, 4);
        EXPECT_EQ(png.width, 128u);
        // Starting at the extremes, any alpha sample moves each bound.
        uint16_t lowest = 255;
        uint16_t highest = 0;
        for (uint64_t y = 0; y < png.height; ++y)
        {
            for (uint64_t x = 0; x < png.width; ++x)
            {
                lowest = std::min(lowest, png.At(x, y, 3));
                highest = std::max(highest, png.At(x, y, 3));
            }
        }
        // Its alpha plane is coded with loss: nearly transparent to nearly opaque.
        EXPECT_LT(lowest, 16) << "parts of the picture are transparent";
        EXPECT_GT(highest, 240) << "parts of it are opaque";
    }
}
