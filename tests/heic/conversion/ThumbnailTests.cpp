// Thumbnails for file managers: the engine's MakeThumbnailPNG.

#include "heic/conversion/Converter.hpp"
#include "heic/conversion/Thumbnail.hpp"
#include "heic/Path.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/FeatureFiles.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>


namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // A red-green-blue-yellow picture of width x height with, when thumbnailSize is not 0x0, a
    // solid green embedded thumbnail of that size; extra properties go to the primary image.
    void WritePhoto(const std::string& path, uint32_t width, uint32_t height, HEIC::ImageSize thumbnailSize,
                    const std::vector<ByteVector>& properties = {}, bool undecodableThumbnail = false)
    {
        HEICWriter writer;
        const auto image = writer.AddHEVCImage(width, height, QuadrantPictureHEVC(width, height), properties);
        writer.SetPrimary(image);
        if (thumbnailSize.width != 0)
        {
            const auto w = static_cast<uint32_t>(thumbnailSize.width);
            const auto h = static_cast<uint32_t>(thumbnailSize.height);
            if (undecodableThumbnail)
            {
                // Only its size: no "hvcC", so no coded data to decode.
                const auto thumbnail = writer.AddItem("hvc1", {0, 0, 0, 1, 0}, {HEICTest::ISPEBox(w, h)});
                writer.AddReference("thmb", thumbnail, {image});
            }
            else
            {
                writer.AddThumbnail(w, h, SolidPictureHEVC(w, h, green), image);
            }
        }
        writer.WriteTo(path);
    }

    // A 2 x 2 grid of 64 x 64 tiles in the quadrant colours, cropped to 120 x 100.
    void WriteGridPhoto(const std::string& path)
    {
        HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (const HEICTest::RGBColour colour : {red, green, blue, yellow})
        {
            tiles.push_back(writer.AddHEVCImage(64, 64, SolidPictureHEVC(64, 64, colour)));
        }
        writer.SetPrimary(writer.AddGrid(2, 2, 120, 100, tiles));
        writer.WriteTo(path);
    }

    DecodedImage Thumbnail(const std::string& path, uint64_t size)
    {
        return DecodePNG(HEIC::MakeThumbnailPNG(path, size, HEIC::WorkerPool::Shared()));
    }

    std::string ThumbnailError(const std::string& path, uint64_t size)
    {
        try
        {
            Thumbnail(path, size);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "no error";
    }

    class ThumbnailTest : public testing::Test
    {
    protected:
        TemporaryFolder folder;
    };

    TEST_F(ThumbnailTest, TakesTheEmbeddedThumbnailOnlyWhenItIsBigEnough)
    {
        const std::string photo = folder / "photo.heic";
        WritePhoto(photo, 256, 192, {128, 96});
        const struct
        {
            uint64_t size;
            HEIC::ImageSize expected;
            bool fromEmbedded;
        } cases[] = {
            {128, {128, 96}, true},  // exactly the embedded size
            {100, {100, 75}, true},  // the embedded one, shrunk
            {129, {129, 97}, false}, // too small: the primary image, shrunk
            {512, {256, 192}, false}, // the whole picture, never enlarged
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.size);
            const DecodedImage image = Thumbnail(photo, testCase.size);
            EXPECT_EQ(image.width, testCase.expected.width);
            EXPECT_EQ(image.height, testCase.expected.height);
            if (testCase.fromEmbedded)
            {
                ExpectColourAt(image, 0, 0, green);
                ExpectColourAt(image, image.width - 1, image.height - 1, green);
            }
            else
            {
                ExpectQuadrants(image, upright);
            }
        }
    }

    TEST_F(ThumbnailTest, TurnsThePictureUpright)
    {
        // Angle 1 is a counter-clockwise quarter turn: the right column comes to the top.
        const std::string photo = folder / "turned.heic";
        WritePhoto(photo, 200, 100, {}, {HEICTest::IROTBox(1)});
        const DecodedImage image = Thumbnail(photo, 50);
        EXPECT_EQ(image.width, 25U);
        EXPECT_EQ(image.height, 50U);
        ExpectQuadrants(image, {green, yellow, red, blue});
    }

    TEST_F(ThumbnailTest, ShrinksAGridAndFallsBackFromAThumbnailItCannotDecode)
    {
        const std::string grid = folder / "grid.heic";
        WriteGridPhoto(grid);
        const DecodedImage shrunk = Thumbnail(grid, 60);
        EXPECT_EQ(shrunk.width, 60U);
        EXPECT_EQ(shrunk.height, 50U);
        // Tile edges fall at 64 of 120 and 100 pixels: sample well inside each tile.
        ExpectColourAt(shrunk, 10, 10, red);
        ExpectColourAt(shrunk, 50, 10, green);
        ExpectColourAt(shrunk, 10, 45, blue);
        ExpectColourAt(shrunk, 50, 45, yellow);

        const std::string damaged = folder / "damaged-thumbnail.heic";
        WritePhoto(damaged, 64, 48, {64, 48}, {}, true);
        const DecodedImage fallback = Thumbnail(damaged, 32);
        EXPECT_EQ(fallback.width, 32U);
        EXPECT_EQ(fallback.height, 24U);
        ExpectQuadrants(fallback, upright);
    }

    TEST_F(ThumbnailTest, AJPEGUnderAHEICNameIsShrunkToo)
    {
        DecodedImage picture{80, 40, ByteVector(80 * 40 * 3, 0)};
        for (uint64_t i = 0; i < picture.pixels.size(); i += 3)
        {
            picture.pixels[i] = 200;
        }
        HEICTest::WriteFileBytes(folder / "camera.heic", EncodeJPEG(picture, 95));
        const DecodedImage image = Thumbnail(folder / "camera.heic", 20);
        EXPECT_EQ(image.width, 20U);
        EXPECT_EQ(image.height, 10U);
        ExpectColourAt(image, 10, 5, {200, 0, 0});
    }

    // The width and height in a PNG file's header, and its bit depth.
    struct PNGHeader
    {
        uint64_t width = 0;
        uint64_t height = 0;
        int bitDepth = 0;
    };

    PNGHeader ReadPNGHeader(const std::vector<uint8_t>& png)
    {
        if (png.size() < 25)
        {
            return {};
        }
        const auto word = [&](std::size_t at)
        { return uint64_t{png[at]} << 24 | uint64_t{png[at + 1]} << 16 | uint64_t{png[at + 2]} << 8 | png[at + 3]; };
        return {word(16), word(20), png[24]};
    }

    // Every kind of file the converter takes gives a thumbnail of the converted picture's shape:
    // grids, crops, mirrors, turns, overlays, several images, 10-bit and AV1 pictures alike.
    TEST_F(ThumbnailTest, EveryFileTheConverterTakesGivesOne)
    {
        const HEIC::Converter converter;
        HEIC::ConversionOptions options;
        options.format = HEIC::OutputFormat::PNG;
        options.keepEXIF = false;
        for (const HEICTest::NamedFile& feature : HEICTest::ConverterFeatureFiles())
        {
            SCOPED_TRACE(feature.name);
            const std::string source = folder / feature.name;
            HEICTest::WriteFileBytes(source, feature.bytes);
            const PNGHeader full = ReadPNGHeader(converter.Encode(HEIC::Path(source), options));
            ASSERT_NE(full.width, 0U);

            const PNGHeader thumbnail =
                ReadPNGHeader(HEIC::MakeThumbnailPNG(source, 24, HEIC::WorkerPool::Shared()));
            EXPECT_EQ(std::max(thumbnail.width, thumbnail.height),
                      std::min<uint64_t>(24, std::max(full.width, full.height)));
            EXPECT_EQ(thumbnail.width >= thumbnail.height, full.width >= full.height);
            EXPECT_EQ(thumbnail.bitDepth, 8);
        }
    }

    // The peak signal-to-noise ratio of b against a, of the same size, in dB; infinite when
    // they are the same.
    double PSNR(const DecodedImage& a, const DecodedImage& b)
    {
        double squares = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i)
        {
            const double difference = static_cast<double>(a.pixels[i]) - static_cast<double>(b.pixels[i]);
            squares += difference * difference;
        }
        const double mean = squares / static_cast<double>(a.pixels.size());
        return mean == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mean);
    }

    // The converter's PNG of source, shrunk to longestSide, decoded in full.
    DecodedImage FullyDecodedAndShrunk(const std::string& source, uint64_t longestSide)
    {
        HEIC::ConversionOptions options;
        options.format = HEIC::OutputFormat::PNG;
        options.keepEXIF = false;
        options.maximumBitDepth = 8;
        options.maximumSize = longestSide;
        return DecodePNG(HEIC::Converter().Encode(HEIC::Path(source), options));
    }

    // Beyond the embedded thumbnail, a picture shrunk four times or more is decoded without its
    // in-loop filters, which makes a difference that does not show at that scale; a picture
    // shrunk less is decoded in full, as the converter decodes it.
    TEST_F(ThumbnailTest, APictureShrunkFourTimesSkipsItsInLoopFiltersInvisibly)
    {
        // Fine detail, lossily coded, so that the deblocking has edges to smooth.
        const std::string photo = folder / "detail.heic";
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(
            512, 384, HEICTest::EncodeHEVC(512, 384, [](uint32_t x, uint32_t y) {
                return HEICTest::RGBColour{static_cast<uint8_t>((x * x + y * 7) / 5), static_cast<uint8_t>(x ^ y),
                                           static_cast<uint8_t>((x / 9 + y / 5) * 23)};
            })));
        writer.WriteTo(photo);

        const DecodedImage quarter = Thumbnail(photo, 128);
        const DecodedImage quarterInFull = FullyDecodedAndShrunk(photo, 128);
        ASSERT_EQ(quarter.pixels.size(), quarterInFull.pixels.size());
        EXPECT_FALSE(quarter.pixels == quarterInFull.pixels);
        EXPECT_GE(PSNR(quarterInFull, quarter), 40.0);

        const DecodedImage lessShrunk = Thumbnail(photo, 129);
        EXPECT_TRUE(lessShrunk.pixels == FullyDecodedAndShrunk(photo, 129).pixels);

        const std::string sample = std::string(HEIC_SAMPLES_DIR) + "/iphone7.heic";
        if (!std::filesystem::exists(sample))
        {
            GTEST_SKIP() << sample << " is not available";
        }
        const DecodedImage phone = Thumbnail(sample, 512);
        const DecodedImage phoneInFull = FullyDecodedAndShrunk(sample, 512);
        ASSERT_EQ(phone.pixels.size(), phoneInFull.pixels.size());
        EXPECT_GE(PSNR(phoneInFull, phone), 40.0);
    }

    TEST_F(ThumbnailTest, FailuresKeepTheEnginesTexts)
    {
        HEICTest::WriteFileBytes(folder / "notes.heic", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'});
        EXPECT_EQ(ThumbnailError(folder / "notes.heic", 256), "File is not a valid HEIC file");

        HEICWriter noData;
        noData.SetPrimary(noData.AddItem("hvc1", {0, 0, 0, 1, 0}, {HEICTest::ISPEBox(64, 48)}));
        noData.WriteTo(folder / "nodata.heic");
        EXPECT_EQ(ThumbnailError(folder / "nodata.heic", 256), "No HEVC data");

        WritePhoto(folder / "photo.heic", 64, 48, {});
        EXPECT_EQ(ThumbnailError(folder / "photo.heic", 0), "Invalid thumbnail size: 0");
    }
}
