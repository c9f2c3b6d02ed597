// Overlay images ("iovl"): the record, the composed picture against one put together by hand
// from each input's own conversion, and the one-line refusals of damaged overlays.

#include "heic/compose/Overlay.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/Errors.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // The fill as four 16-bit samples, the fourth acting as alpha (0xFFFF opaque, as the alpha
    // test's cases show). ComposeByHand and the spot checks use its 8-bit form 0x33, 0x80, 0xCC,
    // which ScaleFillSample is shown to give (0x3333 is 51 × 257, and 51 is 0x33).
    constexpr std::array<uint16_t, 4> fill{0x3333, 0x8080, 0xCCCC, 0xFFFF};

    // Converts one item of source (the primary when itemID is 0) to an 8-bit PNG file, without
    // Exif, so that every rotation is applied to the pixels.
    ConversionRun ConvertItem(const std::string& source, const std::string& destination, HEIC::ItemID itemID,
                              unsigned int maximumBitDepth = 8)
    {
        HEIC::ConversionOptions options;
        options.format = HEIC::OutputFormat::PNG;
        options.keepEXIF = false;
        options.maximumBitDepth = maximumBitDepth;
        // An ID of 0 leaves options.image at its default, which the tests rely on to mean the
        // primary item; any other ID switches to item selection.
        if (itemID != 0)
        {
            options.image = HEIC::ImageChoice::Item;
            options.itemID = itemID;
        }
        HEIC::Converter converter;
        // RunConverter turns a failure into the text of run.error, so callers compare it with ""
        // for success or with the exact refusal line.
        return RunConverter(converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
    }

    DecodedImage ConvertedPixels(const TemporaryFolder& folder, const std::string& source, HEIC::ItemID itemID)
    {
        // Naming the file after the item ID lets Reference convert several items into one folder
        // without them overwriting each other.
        const std::string destination = folder / ("item" + std::to_string(itemID) + ".png");
        // Removing first means a failed conversion cannot leave an earlier file with this name to
        // be decoded as if it were the result.
        std::filesystem::remove(destination);
        const ConversionRun run = ConvertItem(source, destination, itemID);
        EXPECT_EQ(run.error, "");
        return DecodePNG(ReadFileBytes(destination));
    }

    // An input item and its top-left offset on the canvas; the offsets are signed so an input can
    // start left of or above the canvas, as the rotated input at x = -6 does.
    struct Placement
    {
        HEIC::ItemID item = 0;
        int64_t x = 0;
        int64_t y = 0;
    };

    // The canvas filled, then each input's pixels copied to its offset, clipped, in order.
    DecodedImage ComposeByHand(uint64_t width, uint64_t height, const std::vector<std::pair<Placement, DecodedImage>>& inputs)
    {
        // Three bytes per pixel, row-major, filled with the 8-bit fill before any input is drawn.
        DecodedImage canvas{width, height, ByteVector(width * height * 3)};
        for (uint64_t index = 0; index < width * height; ++index)
        {
            canvas.pixels[index * 3] = 0x33;
            canvas.pixels[index * 3 + 1] = 0x80;
            canvas.pixels[index * 3 + 2] = 0xCC;
        }
        // Inputs are drawn in vector order, so a later input overwrites an earlier one wherever
        // they overlap.
        for (const auto& [placement, picture] : inputs)
        {
            for (uint64_t y = 0; y < picture.height; ++y)
            {
                for (uint64_t x = 0; x < picture.width; ++x)
                {
                    const int64_t canvasX = placement.x + static_cast<int64_t>(x);
                    const int64_t canvasY = placement.y + static_cast<int64_t>(y);
                    // Clipping is done pixel by pixel. For example, the 32x32 grid at (40, 24) on
                    // the 64x48 canvas loses its columns 24–31 (canvas x 64–71) and its rows 24–31
                    // (canvas y 48–55).
                    if (canvasX < 0 || canvasY < 0 || canvasX >= static_cast<int64_t>(width) ||
                        canvasY >= static_cast<int64_t>(height))
                    {
                        continue;
                    }
                    // Byte offset of the canvas pixel; for example, (10, 6) on a 64-wide canvas is
                    // 3 × (6 × 64 + 10) = 1182.
                    const uint64_t to = 3 * (static_cast<uint64_t>(canvasY) * width + static_cast<uint64_t>(canvasX));
                    std::copy(picture.At(x, y), picture.At(x, y) + 3, canvas.pixels.begin() + static_cast<std::ptrdiff_t>(to));
                }
            }
        }
        return canvas;
    }

    // Copies whole rows, row y going to row height − 1 − y; for a 32-high picture, row 0 becomes
    // row 31. Reference uses it for the grid that carries IMIRBox(0).
    DecodedImage MirroredTopToBottom(const DecodedImage& picture)
    {
        DecodedImage mirrored{picture.width, picture.height, ByteVector(picture.pixels.size())};
        for (uint64_t y = 0; y < picture.height; ++y)
        {
            std::copy(picture.At(0, y), picture.At(0, y) + 3 * picture.width,
                      mirrored.pixels.begin() + static_cast<std::ptrdiff_t>(3 * (picture.height - 1 - y) * picture.width));
        }
        return mirrored;
    }

    // The result has width and height swapped, and source (x, y) lands at column height − 1 − y,
    // row x. On a 64x48 picture, (0, 0) goes to (47, 0) of the 48x64 result, so the top-left
    // corner moves to the top right.
    DecodedImage TurnedClockwise(const DecodedImage& picture)
    {
        DecodedImage turned{picture.height, picture.width, ByteVector(picture.pixels.size())};
        for (uint64_t y = 0; y < picture.height; ++y)
        {
            for (uint64_t x = 0; x < picture.width; ++x)
            {
                const uint64_t to = 3 * (x * turned.width + (picture.height - 1 - y));
                std::copy(picture.At(x, y), picture.At(x, y) + 3, turned.pixels.begin() + static_cast<std::ptrdiff_t>(to));
            }
        }
        return turned;
    }

    void ExpectSamePixels(const DecodedImage& actual, const DecodedImage& expected)
    {
        // Sizes are asserted before the loop because At would index past the end if they differed.
        ASSERT_EQ(actual.width, expected.width);
        ASSERT_EQ(actual.height, expected.height);
        for (uint64_t y = 0; y < expected.height; ++y)
        {
            for (uint64_t x = 0; x < expected.width; ++x)
            {
                const uint8_t* a = actual.At(x, y);
                const uint8_t* e = expected.At(x, y);
                // Exact equality holds because the reference is built from the converter's own
                // output for each input. The ASSERT stops at the first differing pixel rather than
                // reporting every one.
                ASSERT_TRUE(a[0] == e[0] && a[1] == e[1] && a[2] == e[2])
                    << "pixel " << x << "," << y << ": " << int(a[0]) << " " << int(a[1]) << " " << int(a[2])
                    << " instead of " << int(e[0]) << " " << int(e[1]) << " " << int(e[2]);
            }
        }
    }

    // Three inputs on a 64x48 canvas: a coded picture inside it, a rotated one reaching past
    // its left and bottom edges, and a grid of four tiles mirrored top to bottom past its right
    // and bottom edges, drawn over the first. The reference takes each input as converted on
    // its own, except that the mirror is made here: the grid's tiles are also kept as a grid
    // without it.
    struct ThreeInputOverlay
    {
        // Holds every item of the file: the inputs, both grids and the overlay.
        HEICWriter writer;
        // Must list the same items and offsets as the AddOverlay call below, in the same order;
        // Reference reads only this copy.
        std::vector<Placement> placements;
        HEIC::ItemID overlay = 0;
        HEIC::ItemID unmirroredGrid = 0;

        // overlayProperties are attached to the overlay item itself, for example an IROTBox that
        // turns the composed picture.
        explicit ThreeInputOverlay(const std::vector<ByteVector>& overlayProperties = {})
        {
            const HEIC::ItemID coded = writer.AddHEVCImage(32, 24, QuadrantPictureHEVC(32, 24));
            const HEIC::ItemID rotated =
                writer.AddHEVCImage(16, 24, QuadrantPictureHEVC(16, 24, {yellow, blue, green, red}), {HEICTest::IROTBox(1)});
            std::vector<HEIC::ItemID> tiles;
            for (const HEICTest::RGBColour colour : {green, red, yellow, blue})
            {
                // Each tile's quadrants are {colour, blue, red, colour}, with a different colour
                // per tile, so a tile in the wrong place or the wrong orientation changes pixels.
                tiles.push_back(writer.AddHEVCImage(16, 16, QuadrantPictureHEVC(16, 16, {colour, blue, red, colour})));
            }
            const HEIC::ItemID grid = writer.AddGrid(2, 2, 32, 32, tiles, {HEICTest::IMIRBox(0)});
            // The same four tiles without the mirror; this grid is not an input of the overlay and
            // is converted only to build the reference.
            unmirroredGrid = writer.AddGrid(2, 2, 32, 32, tiles);
            placements = {{coded, 8, 4}, {rotated, -6, 36}, {grid, 40, 24}};
            overlay = writer.AddOverlay(64, 48, fill,
                                        {{coded, 8, 4}, {rotated, -6, 36}, {grid, 40, 24}}, overlayProperties);
            // Made primary so that converting item 0 gives the composed overlay.
            writer.SetPrimary(overlay);
        }

        DecodedImage Reference(const TemporaryFolder& folder, const std::string& source) const
        {
            std::vector<std::pair<Placement, DecodedImage>> inputs;
            for (const Placement& placement : placements)
            {
                // The grid is recognised as the last placement by its item ID. Its reference is
                // the unmirrored grid mirrored here, so the expectation does not come from the
                // converter's own mirror handling.
                DecodedImage picture = placement.item == placements.back().item
                                           ? MirroredTopToBottom(ConvertedPixels(folder, source, unmirroredGrid))
                                           : ConvertedPixels(folder, source, placement.item);
                inputs.emplace_back(placement, std::move(picture));
            }
            // 64 and 48 must match the canvas size passed to AddOverlay.
            return ComposeByHand(64, 48, inputs);
        }
    };

    TEST(OverlayRecord, ReadsSixteenAndThirtyTwoBitFields)
    {
        // The second argument is the number of offset pairs to read, matching each record's input
        // count. In this first record every value fits 16 bits, and −32768 is the lowest 16-bit
        // signed value.
        const auto narrow = HEIC::ReadOverlayRecord(HEICTest::OverlayRecord(fill, 640, 480, {{-5, 7}, {300, -32768}}), 2);
        EXPECT_EQ(narrow.fillColour, fill);
        EXPECT_EQ(narrow.canvasSize, (HEIC::ImageSize{640, 480}));
        ASSERT_EQ(narrow.offsets.size(), 2u);
        EXPECT_EQ(narrow.offsets[0].horizontal, -5);
        EXPECT_EQ(narrow.offsets[0].vertical, 7);
        EXPECT_EQ(narrow.offsets[1].horizontal, 300);
        EXPECT_EQ(narrow.offsets[1].vertical, -32768);

        // Width 70000 exceeds 65535, and −100000 and 2147483647 (the largest 32-bit signed value)
        // exceed 16 bits, so only 32-bit fields can hold this record.
        const auto wide = HEIC::ReadOverlayRecord(HEICTest::OverlayRecord(fill, 70000, 2, {{-100000, 2147483647}}), 1);
        EXPECT_EQ(wide.canvasSize, (HEIC::ImageSize{70000, 2}));
        EXPECT_EQ(wide.offsets[0].horizontal, -100000);
        EXPECT_EQ(wide.offsets[0].vertical, 2147483647);
    }

    TEST(OverlayRecord, ScalesFillValuesToTheOutputDepth)
    {
        // At 8 bits the expected values are 65535 → 255, and 0x3333 (51 × 257) → 51 = 0x33. At 16
        // bits the sample is kept as it is.
        EXPECT_EQ(HEIC::ScaleFillSample(0, 8), 0);
        EXPECT_EQ(HEIC::ScaleFillSample(0xFFFF, 8), 255);
        EXPECT_EQ(HEIC::ScaleFillSample(0x3333, 8), 0x33);
        EXPECT_EQ(HEIC::ScaleFillSample(0x8080, 8), 0x80);
        EXPECT_EQ(HEIC::ScaleFillSample(0x1234, 16), 0x1234);
    }

    TEST(OverlayConversion, ComposesTheInputsOnTheFilledCanvas)
    {
        TemporaryFolder folder;
        ThreeInputOverlay fixture;
        const std::string source = folder.Write("overlay.heic", fixture.writer.Bytes());

        // Converting item 0 converts the primary, which is the overlay.
        const DecodedImage composed = ConvertedPixels(folder, source, 0);
        const DecodedImage reference = fixture.Reference(folder, source);
        ExpectSamePixels(composed, reference);

        // Spot checks that the reference itself is what the layout says: the fill where no
        // input lies, the rotated input's turned corner, the mirrored grid's first tile.
        ExpectColourAt(composed, 63, 0, {0x33, 0x80, 0xCC}, 0);
        // (10, 6) is the coded input's pixel (2, 2), in its top-left quadrant. The fill checks use
        // tolerance 0 while coded pixels allow 8 for lossy coding.
        ExpectColourAt(composed, 10, 6, red, 8);
        ExpectColourAt(composed, 0, 37, blue, 8);  // rotated: its bottom-left quadrant (blue) turned to the top left
        ExpectColourAt(composed, 41, 25, red, 8);  // the mirrored grid's top left: tile 2's bottom left
    }

    TEST(OverlayConversion, TheOverlaysOwnRotationTurnsTheComposedPicture)
    {
        TemporaryFolder folder;
        // Reference is computed without the overlay's own rotation, so turning it clockwise gives
        // what the test expects IROTBox(3) to produce.
        ThreeInputOverlay fixture({HEICTest::IROTBox(3)});
        const std::string source = folder.Write("overlay.heic", fixture.writer.Bytes());

        const DecodedImage composed = ConvertedPixels(folder, source, 0);
        ExpectSamePixels(composed, TurnedClockwise(fixture.Reference(folder, source)));
    }

    // Converts the primary item to an 8-bit PNG file with Exif left out and returns its
    // samples (with alpha when it has it).
    PNGSamples ConvertedSamples(const TemporaryFolder& folder, const std::string& source, const std::string& name)
    {
        const std::string destination = folder / name;
        std::filesystem::remove(destination);
        EXPECT_EQ(ConvertItem(source, destination, 0).error, "");
        // ReadPNGSamples keeps the channel count and bit depth, which the callers check, unlike
        // DecodePNG's RGB pixels.
        return ReadPNGSamples(ReadFileBytes(destination));
    }

    // An opaque input and, over part of it and part of the canvas, an input with an alpha plane
    // whose alpha varies across it: the canvas is what the "over" rule, written out here in
    // floating point, makes of the inputs as each converts alone. The second input's colour is
    // also kept as an item of its own, without its alpha plane, so that its samples as stored
    // are known whether they are straight or premultiplied.
    TEST(OverlayConversion, InputsWithAlphaArePutOverWhatLiesBelowThem)
    {
        // Alpha varies across the input between 0 and 255; for example, (3, 2) gives 33 + 14 = 47.
        // The same lambda builds the alpha plane and the expectation, and lossless coding keeps
        // the two equal.
        const auto alphaAt = [](uint32_t x, uint32_t y) { return static_cast<uint16_t>((x * 11 + y * 7) % 256); };
        const struct
        {
            const char* name;
            std::array<uint16_t, 4> fillColour;
            bool premultiplied;
        } cases[] = {
            {"opaque fill, straight colour", fill, false},
            {"transparent fill, straight colour", {0x3333, 0x8080, 0xCCCC, 0}, false},
            {"half-transparent fill, premultiplied colour", {0x3333, 0x8080, 0xCCCC, 0x8080}, true},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            TemporaryFolder folder;
            HEICWriter writer;
            const HEIC::ItemID below = writer.AddHEVCImage(24, 16, QuadrantPictureHEVC(24, 16));
            const ByteVector colour = QuadrantPictureHEVC(24, 16, {blue, yellow, green, red});
            const HEIC::ItemID above = writer.AddHEVCImage(24, 16, colour);
            // Same bitstream as above but with no alpha attached, so its conversion gives the
            // colour samples as stored.
            const HEIC::ItemID colourAlone = writer.AddHEVCImage(24, 16, colour);
            HEICTest::HEVCSettings lossless;
            lossless.lossless = true;
            const auto alphaPicture = HEICTest::MakeSamplePicture(
                24, 16, HEIC::ChromaFormat::Monochrome, 8,
                [&](uint32_t x, uint32_t y) { return std::array<uint16_t, 3>{alphaAt(x, y), 0, 0}; });
            // The alpha plane is attached to above, with the case's premultiplied flag.
            writer.AddAlphaImage(24, 16, HEICTest::EncodeHEVC(alphaPicture, lossless), above, c.premultiplied);
            // below covers x 4–27, y 4–19 and above covers x 20–43, y 12–27, so they overlap in x
            // 20–27, y 12–19 and above also reaches bare canvas.
            const HEIC::ItemID overlay = writer.AddOverlay(48, 32, c.fillColour, {{below, 4, 4}, {above, 20, 12}});
            writer.SetPrimary(overlay);
            const std::string source = folder.Write("overlay.heic", writer.Bytes());

            const DecodedImage belowPixels = ConvertedPixels(folder, source, below);
            const DecodedImage abovePixels = ConvertedPixels(folder, source, colourAlone);
            const PNGSamples composed = ConvertedSamples(folder, source, "composed.png");
            // With an opaque fill every output alpha is 1, since outAlpha = a + 1 × (1 − a). A PNG
            // alpha channel is therefore expected only when the fill's alpha is below 0xFFFF.
            const bool transparent = c.fillColour[3] != 0xFFFF;
            ASSERT_EQ(composed.width, 48u);
            ASSERT_EQ(composed.height, 32u);
            ASSERT_EQ(composed.channels, transparent ? 4 : 3);

            for (uint32_t y = 0; y < 32; ++y)
            {
                for (uint32_t x = 0; x < 48; ++x)
                {
                    // The canvas, then the opaque input, then the other one over them.
                    double alpha = c.fillColour[3] / 65535.0;
                    // The fill is taken as straight colour, scaled from 16 bits to the 0–255 range
                    // of the decoded samples.
                    std::array<double, 3> rgb{c.fillColour[0] / 65535.0 * 255, c.fillColour[1] / 65535.0 * 255,
                                              c.fillColour[2] / 65535.0 * 255};
                    if (x >= 4 && x < 28 && y >= 4 && y < 20)
                    {
                        // The opaque input replaces both colour and alpha wherever it lies.
                        alpha = 1;
                        for (int i = 0; i < 3; ++i)
                        {
                            rgb[i] = belowPixels.At(x - 4, y - 4)[i];
                        }
                    }
                    if (x >= 20 && x < 44 && y >= 12 && y < 28)
                    {
                        const double a = alphaAt(x - 20, y - 12) / 255.0;
                        // The over rule, with what lies below at alpha as the backdrop.
                        const double outAlpha = a + alpha * (1 - a);
                        for (int i = 0; i < 3; ++i)
                        {
                            const double stored = abovePixels.At(x - 20, y - 12)[i];
                            // Premultiplied samples already carry the alpha factor; straight ones
                            // are multiplied by it here. For example, a = 0.5 over an opaque
                            // backdrop gives outAlpha 1 and a colour of half the own colour plus
                            // half the backdrop.
                            const double own = c.premultiplied ? stored : stored * a;
                            // A zero outAlpha gives colour 0 instead of dividing by zero. The min
                            // keeps a premultiplied sample larger than its alpha from pushing the
                            // result past 255.
                            rgb[i] = outAlpha > 0 ? std::min(255.0, (own + rgb[i] * alpha * (1 - a)) / outAlpha) : 0;
                        }
                        alpha = outAlpha;
                    }
                    if (transparent)
                    {
                        // Alpha is compared on the 0–255 scale within 1.
                        ASSERT_NEAR(composed.At(x, y, 3), alpha * 255, 1.0) << x << "," << y;
                    }
                    if (alpha * 255 < 8)
                    {
                        continue; // the colour of a nearly transparent pixel is barely defined
                    }
                    for (int i = 0; i < 3; ++i)
                    {
                        // Dividing by a small outAlpha magnifies rounding, hence 4 below alpha 64
                        // and 1.5 above.
                        ASSERT_NEAR(composed.At(x, y, i), rgb[i], alpha * 255 < 64 ? 4.0 : 1.5)
                            << x << "," << y << " channel " << i;
                    }
                }
            }
        }
    }

    // A canvas left partly transparent keeps its alpha where the format holds it; JPEG puts it
    // over the background (white).
    TEST(OverlayConversion, ATransparentCanvasKeepsItsAlphaOrIsPutOverTheBackground)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        const HEIC::ItemID red16 = writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, red));
        // The fill's alpha is 0, so every pixel outside the 16x16 input at (8, 8) is fully
        // transparent.
        writer.SetPrimary(writer.AddOverlay(32, 32, {0, 0, 0xFFFF, 0}, {{red16, 8, 8}}));
        const std::string source = folder.Write("overlay.heic", writer.Bytes());

        const PNGSamples png = ConvertedSamples(folder, source, "transparent.png");
        ASSERT_EQ(png.channels, 4);
        // (0, 0) lies outside the input and (16, 16) inside it.
        EXPECT_EQ(png.At(0, 0, 3), 0);
        EXPECT_EQ(png.At(16, 16, 3), 255);

        const std::string jpeg = folder / "transparent.jpg";
        ASSERT_EQ(Convert({{source, jpeg}}, HEIC::OutputFormat::JPEG, 95, false).error, "");
        const DecodedImage pixels = DecodeJPEG(ReadFileBytes(jpeg));
        // The transparent canvas comes out white in JPEG, within 4 for lossy coding.
        ExpectColourAt(pixels, 1, 1, {255, 255, 255}, 4);
        ExpectColourAt(pixels, 16, 16, red, 10);
    }

    TEST(OverlayConversion, InputsOutsideTheCanvasAreLeftOut)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        const HEIC::ItemID inside = writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, red));
        const HEIC::ItemID outside = writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, green));
        // The same item is placed twice, both times fully off the canvas: (32, −40) starts at the
        // right edge and above it, and (−16, 0) ends at x = −1.
        writer.SetPrimary(writer.AddOverlay(32, 32, fill, {{inside, 16, 16}, {outside, 32, -40}, {outside, -16, 0}}));
        const std::string source = folder.Write("overlay.heic", writer.Bytes());

        const DecodedImage composed = ConvertedPixels(folder, source, 0);
        ASSERT_EQ(composed.width, 32u);
        // Both top corners keep the exact fill, so nothing of the outside input leaked in.
        ExpectColourAt(composed, 0, 0, {0x33, 0x80, 0xCC}, 0);
        ExpectColourAt(composed, 31, 0, {0x33, 0x80, 0xCC}, 0);
        ExpectColourAt(composed, 20, 20, red, 8);
    }

    // A 10-bit input makes the canvas 16-bit, fill included; a monochrome input on a colour
    // canvas gives each pixel its grey in all three samples.
    TEST(OverlayConversion, DeepInputsMakeASixteenBitCanvasAndGreyInputsSpreadToRGB)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        HEICTest::HEVCSettings lossless;
        lossless.lossless = true;
        const auto deepPicture = HEICTest::MakeSamplePicture(
            32, 32, HEIC::ChromaFormat::YUV420, 10, [](uint32_t x, uint32_t y)
            { return std::array<uint16_t, 3>{static_cast<uint16_t>(64 + x * 20 + y * 7), static_cast<uint16_t>(300 + x * 9),
                                             static_cast<uint16_t>(700 - y * 11)}; });
        const auto greyPicture = HEICTest::MakeSamplePicture(
            16, 16, HEIC::ChromaFormat::Monochrome, 8, [](uint32_t x, uint32_t y)
            { return std::array<uint16_t, 3>{static_cast<uint16_t>(10 + x * 13 + y * 2), 0, 0}; });
        const HEIC::ItemID deep = writer.AddHEVCImage(32, 32, HEICTest::EncodeHEVC(deepPicture, lossless));
        const HEIC::ItemID grey = writer.AddHEVCImage(16, 16, HEICTest::EncodeHEVC(greyPicture, lossless));
        // deep covers x 4–35, y 4–35 and grey covers x 36–47, y 30–39 after clipping, so the two
        // never overlap.
        writer.SetPrimary(writer.AddOverlay(48, 40, fill, {{deep, 4, 4}, {grey, 36, 30}}));
        const std::string source = folder.Write("deep.heic", writer.Bytes());

        // All three are converted with a 16-bit limit, so each keeps its own depth: the grey item
        // stays 8-bit with one channel.
        ASSERT_EQ(ConvertItem(source, folder / "overlay.png", 0, 16).error, "");
        ASSERT_EQ(ConvertItem(source, folder / "deep.png", deep, 16).error, "");
        ASSERT_EQ(ConvertItem(source, folder / "grey.png", grey, 16).error, "");
        const PNGSamples composed = ReadPNGSamples(ReadFileBytes(folder / "overlay.png"));
        const PNGSamples deepAlone = ReadPNGSamples(ReadFileBytes(folder / "deep.png"));
        const PNGSamples greyAlone = ReadPNGSamples(ReadFileBytes(folder / "grey.png"));
        ASSERT_EQ(composed.bitDepth, 16);
        ASSERT_EQ(composed.channels, 3);
        ASSERT_EQ(deepAlone.bitDepth, 16);
        ASSERT_EQ(greyAlone.channels, 1);
        ASSERT_EQ(greyAlone.bitDepth, 8);

        for (uint64_t y = 0; y < 40; ++y)
        {
            for (uint64_t x = 0; x < 48; ++x)
            {
                // The 16-bit fill is used unscaled, as ScaleFillSample at depth 16 is shown to do.
                std::array<uint16_t, 3> expected{0x3333, 0x8080, 0xCCCC};
                if (x >= 36 && y >= 30)
                {
                    // An 8-bit grey sample as a 16-bit one: times 65535 / 255.
                    const uint16_t sample = static_cast<uint16_t>(greyAlone.At(x - 36, y - 30, 0) * 257);
                    expected = {sample, sample, sample};
                }
                else if (x >= 4 && x < 36 && y >= 4 && y < 36)
                {
                    for (int channel = 0; channel < 3; ++channel)
                    {
                        expected[static_cast<std::size_t>(channel)] = deepAlone.At(x - 4, y - 4, channel);
                    }
                }
                for (int channel = 0; channel < 3; ++channel)
                {
                    // Exact equality, since both inputs are lossless and the expectation comes
                    // from each input's own conversion.
                    ASSERT_EQ(composed.At(x, y, channel), expected[static_cast<std::size_t>(channel)])
                        << "pixel " << x << "," << y << " channel " << channel;
                }
            }
        }
    }

    // A damaged overlay fails with one line that names what is wrong, before decoding.
    struct DamagedOverlay
    {
        // Also becomes the test's name suffix through the generator in INSTANTIATE_TEST_SUITE_P.
        const char* name;
        std::function<void(HEICWriter&)> build;
        // The exact refusal line expected in run.error.
        std::string error;
    };

    std::vector<DamagedOverlay> DamagedOverlays()
    {
        // A valid 16x16 HEVC item to serve as an input.
        const auto picture = [](HEICWriter& writer) { return writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, red)); };
        // Writes the record bytes as they are into an iovl item stored in idat, with a 32x32 ispe,
        // and makes it primary. The dimg reference is left out when there are no inputs, so
        // NoInputs has none at all.
        const auto rawOverlay = [](HEICWriter& writer, const ByteVector& record, const std::vector<HEIC::ItemID>& inputs)
        {
            const HEIC::ItemID overlay =
                writer.AddItem("iovl", record, {HEICTest::ISPEBox(32, 32)}, {HEICTest::Storage::Idat});
            if (!inputs.empty())
            {
                writer.AddReference("dimg", overlay, inputs);
            }
            writer.SetPrimary(overlay);
            return overlay;
        };
        return {
            {"RecordCutShort", [&](HEICWriter& w) { rawOverlay(w, {0, 0, 0x12, 0x34, 0x56}, {picture(w)}); },
             "Overlay record is too short"},
            {"OffsetsMissing",
             [&](HEICWriter& w)
             {
                 const auto a = picture(w);
                 // The record holds one offset pair while the overlay has two inputs, so it is
                 // short for the input count.
                 rawOverlay(w, HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}}), {a, a});
             },
             "Overlay record is too short"},
            {"LaterVersion",
             [&](HEICWriter& w)
             {
                 ByteVector record = HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}});
                 // Setting the first byte to 1 gives the version the refusal line names.
                 record[0] = 1;
                 rawOverlay(w, record, {picture(w)});
             },
             "Overlay record version 1 is not supported"},
            {"NoInputs", [&](HEICWriter& w) { rawOverlay(w, HEICTest::OverlayRecord(fill, 32, 32, {}), {}); },
             "Overlay has no input images"},
            {"MissingInput",
             [&](HEICWriter& w) { rawOverlay(w, HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}, {0, 0}}), {picture(w), 99}); },
             "Overlay refers to a missing image"},
            {"InputIsItself",
             [&](HEICWriter& w)
             {
                 const auto a = picture(w);
                 const HEIC::ItemID overlay = w.AddItem("iovl", HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}, {0, 0}}),
                                                        {HEICTest::ISPEBox(32, 32)}, {HEICTest::Storage::Idat});
                 // The overlay lists itself as its second input.
                 w.AddReference("dimg", overlay, {a, overlay});
                 w.SetPrimary(overlay);
             },
             "Overlay input is itself an overlay"},
            {"TwoOverlaysInALoop",
             [&](HEICWriter& w)
             {
                 const auto a = picture(w);
                 const ByteVector record = HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}, {0, 0}});
                 const HEIC::ItemID first = w.AddItem("iovl", record, {HEICTest::ISPEBox(32, 32)}, {HEICTest::Storage::Idat});
                 const HEIC::ItemID second = w.AddItem("iovl", record, {HEICTest::ISPEBox(32, 32)}, {HEICTest::Storage::Idat});
                 // Each overlay lists the other, forming a loop; the same refusal as for an
                 // overlay input ends it.
                 w.AddReference("dimg", first, {a, second});
                 w.AddReference("dimg", second, {a, first});
                 w.SetPrimary(first);
             },
             "Overlay input is itself an overlay"},
            {"InputIsNoImage",
             [&](HEICWriter& w)
             {
                 const auto a = picture(w);
                 const auto exif = w.AddItem("Exif", {0, 0, 0, 0});
                 rawOverlay(w, HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}, {0, 0}}), {a, exif});
             },
             "Overlay input of type `Exif` is not supported"},
            {"EmptyCanvas", [&](HEICWriter& w) { rawOverlay(w, HEICTest::OverlayRecord(fill, 0, 32, {{0, 0}}), {picture(w)}); },
             "Overlay canvas has no pixels"},
            {"CanvasBeyondTheLimits",
             [&](HEICWriter& w) { rawOverlay(w, HEICTest::OverlayRecord(fill, 65536, 65536, {{0, 0}}), {picture(w)}); },
             "Image is too large (65536x65536)"},
            {"InputWithoutSize",
             [&](HEICWriter& w)
             {
                 const auto parts = HEICTest::SplitHEVCImage(SolidPictureHEVC(16, 16, red));
                 // An hvc1 item with configuration but no ispe; inputs are counted from 1 in the
                 // line.
                 const auto a = w.AddItem("hvc1", parts.payload, {HEICTest::HVCCBox(parts.parameterSets, parts.header)});
                 rawOverlay(w, HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}}), {a});
             },
             "Overlay input 1 has no size"},
            {"InputWithoutConfiguration",
             [&](HEICWriter& w)
             {
                 const auto parts = HEICTest::SplitHEVCImage(SolidPictureHEVC(16, 16, red));
                 // An ispe but no hvcC, the reverse of the case above.
                 const auto a = w.AddItem("hvc1", parts.payload, {HEICTest::ISPEBox(16, 16)});
                 rawOverlay(w, HEICTest::OverlayRecord(fill, 32, 32, {{0, 0}}), {a});
             },
             "Overlay input 1 has no HEVC data"},
        };
    }

    class DamagedOverlayTest : public testing::TestWithParam<DamagedOverlay>
    {
    };

    TEST_P(DamagedOverlayTest, FailsWithItsLine)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        GetParam().build(writer);
        const std::string source = folder.Write("overlay.heic", writer.Bytes());
        // Item 0, so the damaged overlay is converted as the primary.
        const ConversionRun run = ConvertItem(source, folder / "out.png", 0);
        EXPECT_EQ(run.error, GetParam().error);
        // A refused conversion must leave no output file behind.
        EXPECT_FALSE(std::filesystem::exists(folder / "out.png"));
    }

    INSTANTIATE_TEST_SUITE_P(Overlays, DamagedOverlayTest, testing::ValuesIn(DamagedOverlays()),
                             [](const testing::TestParamInfo<DamagedOverlay>& info) { return info.param.name; });

    TEST(OverlaySample, Converts)
    {
        // The sample is optional: the test is skipped when the file is absent, and only the output
        // size is checked.
        const std::string source = std::string(HEIC_SAMPLES_DIR) + "/overlay_1000x680.heic";
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        const ConversionRun run = ConvertItem(source, folder / "overlay.png", 0);
        ASSERT_EQ(run.error, "");
        const DecodedImage picture = DecodePNG(ReadFileBytes(folder / "overlay.png"));
        EXPECT_EQ(picture.width, 1000u);
        EXPECT_EQ(picture.height, 680u);
    }
}
