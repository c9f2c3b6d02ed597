// Pictures cropped, mirrored and turned by their "clap", "imir" and "irot" properties in the
// order the item lists them, coded and grid images alike, checked pixel for pixel against the
// upright picture transformed by index arithmetic; and the rule that decides, with Exif data
// kept, whether the pixels stay as stored or are transformed with the orientation tags set to 1.

#include "heic/conversion/Converter.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"
#include "tests/fixtures/TransformSteps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::Crop;
    using HEICTest::HEICWriter;
    using HEICTest::Mirror;
    using HEICTest::Rotation;
    using HEICTest::StepPicture;
    using HEICTest::TemporaryFolder;
    using Step = HEICTest::TransformStep;
    using Format = HEIC::OutputFormat;

    // Every pixel different from its neighbours, so that a pixel out of place shows.
    HEICTest::RGBColour PatternAt(uint32_t x, uint32_t y)
    {
        return {static_cast<uint8_t>(x * 5 + y), static_cast<uint8_t>(y * 7 + x / 3), static_cast<uint8_t>(x * y)};
    }

    HEICTest::HEVCSettings Lossless()
    {
        HEICTest::HEVCSettings settings;
        settings.lossless = true;
        return settings;
    }

    enum class Layout
    {
        Coded, // one 64x48 coded image
        Grid,  // 2 rows of 3 tiles of 32x24, an output of 90x44
    };

    std::string LayoutName(Layout layout)
    {
        return layout == Layout::Coded ? "coded" : "grid";
    }

    // The layout's picture with the given properties after its size, and Exif data when given.
    std::string WritePicture(const std::string& path, Layout layout, const std::vector<ByteVector>& properties,
                             const ByteVector& exifTIFF = {}, const std::string& xmp = {})
    {
        HEICWriter writer;
        HEIC::ItemID image = 0;
        if (layout == Layout::Coded)
        {
            image = writer.AddHEVCImage(64, 48, HEICTest::EncodeHEVC(64, 48, PatternAt, Lossless()), properties);
        }
        else
        {
            std::vector<HEIC::ItemID> tiles;
            for (uint32_t row = 0; row < 2; ++row)
            {
                for (uint32_t column = 0; column < 3; ++column)
                {
                    const auto tile = [=](uint32_t x, uint32_t y) { return PatternAt(column * 32 + x, row * 24 + y); };
                    tiles.push_back(writer.AddHEVCImage(32, 24, HEICTest::EncodeHEVC(32, 24, tile, Lossless())));
                }
            }
            image = writer.AddGrid(2, 3, 90, 44, tiles, properties);
        }
        if (!exifTIFF.empty())
        {
            writer.AddExif(exifTIFF, image);
        }
        if (!xmp.empty())
        {
            const auto xmpItem = writer.AddItem("mime", ByteVector(xmp.begin(), xmp.end()));
            writer.AddReference("cdsc", xmpItem, {image});
            writer.SetItemInfo(xmpItem, HEICTest::ItemInfo{2, "", "application/rdf+xml", "", 2});
        }
        writer.SetPrimary(image);
        writer.WriteTo(path);
        return path;
    }

    ConversionRun ConvertWith(const std::string& source, const std::string& destination, Format format,
                              bool keepEXIF, uint64_t maximumSize = 0)
    {
        HEIC::Converter converter;
        HEIC::ConversionOptions options;
        options.format = format;
        options.keepEXIF = keepEXIF;
        options.maximumSize = maximumSize;
        options.quality = 100;
        std::filesystem::remove(destination);
        return RunConverter(converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
    }

    StepPicture PictureOf(const DecodedImage& image)
    {
        return StepPicture{image.width, image.height, 3, image.pixels};
    }

    class TransformConversionTest : public testing::Test
    {
    protected:
        TemporaryFolder folder;

        // The layout's picture converted to PNG as it is stored.
        StepPicture Upright(Layout layout)
        {
            const std::string source = WritePicture(folder / "upright.heic", layout, {});
            const std::string output = folder / "upright.png";
            EXPECT_EQ(ConvertWith(source, output, Format::PNG, false).error, "");
            return PictureOf(DecodePNG(ReadFileBytes(output)));
        }
    };

    // Off centre, so that a crop in the wrong place or of the wrong orientation shows; the
    // smaller fits inside the larger wherever it comes, the larger never inside the smaller.
    const Step everyStep[] = {
        Rotation{1}, Rotation{2}, Rotation{3}, Mirror{0}, Mirror{1}, Crop{36, 28, 3, -2}, Crop{20, 14, -1, 1},
    };

    TEST_F(TransformConversionTest, EveryStepAndEveryOrderOfTwoStepsGiveTheStepByStepPixels)
    {
        std::vector<std::vector<Step>> sequences;
        for (const Step& first : everyStep)
        {
            sequences.push_back({first});
            for (const Step& second : everyStep)
            {
                sequences.push_back({first, second});
            }
        }
        sequences.push_back({Mirror{1}, Rotation{3}, Crop{20, 14, -1, 1}, Rotation{2}});

        for (const Layout layout : {Layout::Coded, Layout::Grid})
        {
            SCOPED_TRACE(LayoutName(layout));
            const StepPicture upright = Upright(layout);
            for (const auto& steps : sequences)
            {
                SCOPED_TRACE(HEICTest::NameOf(steps));
                std::vector<ByteVector> properties;
                for (const Step& step : steps)
                {
                    properties.push_back(HEICTest::PropertyOf(step));
                }
                const std::string source = WritePicture(folder / "steps.heic", layout, properties);
                const std::string output = folder / "steps.png";
                // Exif data or not: nothing turns a PNG for its viewer.
                const ConversionRun run = ConvertWith(source, output, Format::PNG, true);
                const std::optional<StepPicture> expected = HEICTest::ApplySteps(upright, steps);
                if (!expected)
                {
                    EXPECT_EQ(run.error, "Clean aperture lies outside the image");
                    EXPECT_FALSE(std::filesystem::exists(output));
                    continue;
                }
                ASSERT_EQ(run.error, "");
                const DecodedImage image = DecodePNG(ReadFileBytes(output));
                ASSERT_EQ(image.width, expected->width);
                ASSERT_EQ(image.height, expected->height);
                EXPECT_TRUE(image.pixels == expected->bytes) << "pixels differ";
                std::filesystem::remove(output);
            }
        }
    }

    TEST_F(TransformConversionTest, MalformedCleanAperturesFailBeforeDecoding)
    {
        HEICTest::CleanAperture zeroDenominator;
        zeroDenominator.widthN = 10;
        zeroDenominator.widthD = 0;
        zeroDenominator.heightN = 10;
        const struct
        {
            const char* name;
            ByteVector clap;
            std::string error;
        } cases[] = {
            {"zero denominator", HEICTest::CLAPBox(zeroDenominator), "Clean aperture has a zero denominator"},
            {"empty", HEICTest::CLAPBox(0, 10), "Clean aperture is empty"},
            {"outside", HEICTest::CLAPBox(64, 48, 1, 0), "Clean aperture lies outside the image"},
            {"too short", HEICTest::MakeBox("clap", ByteVector(31, 1)), ""},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::string source = WritePicture(folder / "bad.heic", Layout::Coded, {c.clap});
            const std::string output = folder / "bad.jpg";
            const ConversionRun run = ConvertWith(source, output, Format::JPEG, false);
            if (c.error.empty())
            {
                // A box too short for its fields makes the file unreadable.
                EXPECT_EQ(run.error, "File is not a valid HEIC file");
                continue;
            }
            EXPECT_EQ(run.error, c.error);
            EXPECT_FALSE(std::filesystem::exists(output));
            for (const std::string& line : run.log)
            {
                EXPECT_EQ(line.find("Initializing the H265 codec"), std::string::npos) << "decoded first";
            }
        }
    }

    // With Exif kept for JPEG, pixels stay as stored only when the transform is a turn that the
    // Exif orientation tag names; otherwise they are transformed and both orientation tags say
    // 1. Nothing is kept when Exif is not, and PNG output is always transformed.
    TEST_F(TransformConversionTest, KeptExifLeavesThePixelsAsStoredOnlyWhenItsTagNamesTheirTurn)
    {
        const struct
        {
            const char* name;
            std::vector<Step> steps;
            uint16_t tag; // 0: no orientation tag
            bool keptAsStored;
        } cases[] = {
            {"quarter turn anticlockwise, tag 8", {Rotation{1}}, 8, true},
            {"half turn, tag 3", {Rotation{2}}, 3, true},
            {"quarter turn clockwise, tag 6", {Rotation{3}}, 6, true},
            {"no transform, tag 1", {}, 1, true},
            {"turn with a disagreeing tag", {Rotation{1}}, 6, false},
            {"turn without a tag", {Rotation{3}}, 0, false},
            {"no transform with a turning tag", {}, 6, false},
            {"mirror", {Mirror{0}}, 1, false},
            {"mirror and the turn its tag names", {Rotation{3}, Mirror{1}}, 6, false},
            {"crop", {Crop{36, 28, 3, -2}}, 1, false},
            {"crop and the turn its tag names", {Crop{36, 28, 3, -2}, Rotation{1}}, 8, false},
        };
        const StepPicture upright = Upright(Layout::Coded);
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            HEICTest::ExifFields exifFields;
            exifFields.orientation = c.tag;
            HEICTest::XMPFields xmpFields;
            xmpFields.orientation = c.tag;
            std::vector<ByteVector> properties;
            for (const Step& step : c.steps)
            {
                properties.push_back(HEICTest::PropertyOf(step));
            }
            const ByteVector tiff = HEICTest::MakeExifTIFF(exifFields);
            const std::string source = WritePicture(folder / "photo.heic", Layout::Coded, properties, tiff,
                                                    HEICTest::MakeXMPPacket(xmpFields));
            const std::string output = folder / "photo.jpg";
            ASSERT_EQ(ConvertWith(source, output, Format::JPEG, true).error, "");

            const DecodedImage image = DecodeJPEG(ReadFileBytes(output));
            const StepPicture expected = c.keptAsStored ? upright : *HEICTest::ApplySteps(upright, c.steps);
            ASSERT_EQ(image.width, expected.width);
            ASSERT_EQ(image.height, expected.height);
            // JPEG blurs the fine pattern, but far less than a picture transformed otherwise
            // differs from it.
            const double psnr = OutputTest::PSNR(image.pixels, expected.bytes);
            EXPECT_GT(psnr, 20.0);
            const StepPicture other = c.keptAsStored ? *HEICTest::ApplySteps(upright, c.steps) : upright;
            if (other.width == image.width && other.height == image.height && other.bytes != expected.bytes)
            {
                EXPECT_LT(OutputTest::PSNR(image.pixels, other.bytes), psnr - 5.0);
            }

            const auto tags = HEICTest::ReadExifTags(output);
            const auto xmpProperties = HEICTest::ReadXMPProperties(output);
            EXPECT_EQ(tags.at("Exif.Image.Model"), "Test Camera");
            if (c.tag == 0)
            {
                EXPECT_EQ(tags.count("Exif.Image.Orientation"), 0u);
                EXPECT_EQ(xmpProperties.count("Xmp.tiff.Orientation"), 0u);
                continue;
            }
            const std::string tag = c.keptAsStored ? std::to_string(c.tag) : "1";
            EXPECT_EQ(tags.at("Exif.Image.Orientation"), tag);
            EXPECT_EQ(xmpProperties.at("Xmp.tiff.Orientation"), tag);
        }
    }

    // A phone photo's kept Exif data goes out byte for byte with its pixels as stored.
    TEST_F(TransformConversionTest, AnAgreeingTagKeepsTheExifDataByteForByte)
    {
        HEICTest::ExifFields exifFields;
        exifFields.orientation = 6;
        const ByteVector tiff = HEICTest::MakeExifTIFF(exifFields);
        const std::string source =
            WritePicture(folder / "phone.heic", Layout::Grid, {HEICTest::IROTBox(3)}, tiff);
        const std::string output = folder / "phone.jpg";
        ASSERT_EQ(ConvertWith(source, output, Format::JPEG, true).error, "");
        ByteVector exifSegment = {'E', 'x', 'i', 'f', 0, 0};
        exifSegment.insert(exifSegment.end(), tiff.begin(), tiff.end());
        bool found = false;
        for (const JPEGSegment& segment : ReadJPEGSegments(ReadFileBytes(output)))
        {
            if (segment.marker == 0xE1 && segment.payload == exifSegment)
            {
                found = true;
            }
        }
        EXPECT_TRUE(found);
        const DecodedImage image = DecodeJPEG(ReadFileBytes(output));
        EXPECT_EQ(image.width, 90u);
        EXPECT_EQ(image.height, 44u);
    }

    // A picture of YCbCr samples with a profile of its own goes to the JPEG encoder in planes,
    // and a picture to be shrunk is shrunk in its planes. Turned, mirrored or cropped on whole
    // 2x2 blocks, its planes must give exactly the file of the same picture stored that way:
    // every chroma sample is the average of the same four pixels.
    TEST_F(TransformConversionTest, TransformedPlanesEncodeLikeAPictureStoredTransformed)
    {
        ByteVector profile(500);
        for (std::size_t index = 0; index < profile.size(); ++index)
        {
            profile[index] = static_cast<uint8_t>(index * 13);
        }
        const ByteVector colour = HEICTest::COLRProfileBox(profile);

        for (const Layout layout : {Layout::Coded, Layout::Grid})
        {
            SCOPED_TRACE(LayoutName(layout));
            // The pattern as RGB pixels, before the 4:2:0 averaging.
            const uint64_t width = layout == Layout::Coded ? 64 : 90;
            const uint64_t height = layout == Layout::Coded ? 48 : 44;
            StepPicture pattern{width, height, 3, {}};
            for (uint32_t y = 0; y < height; ++y)
            {
                for (uint32_t x = 0; x < width; ++x)
                {
                    const HEICTest::RGBColour pixel = PatternAt(x, y);
                    pattern.bytes.insert(pattern.bytes.end(), {pixel.red, pixel.green, pixel.blue});
                }
            }
            // Crops on even columns and rows of the picture they cut.
            const bool coded = layout == Layout::Coded;
            const Step crop = coded ? Crop{36, 28, 2, -2} : Crop{36, 28, 1, -2};
            const Step cropTurned = coded ? Crop{20, 16, 0, 0} : Crop{20, 18, 0, 0};
            const std::vector<std::vector<Step>> sequences = {
                {Rotation{1}}, {Rotation{2}}, {Rotation{3}}, {Mirror{0}}, {Mirror{1}}, {Rotation{1}, Mirror{0}},
                {crop}, {Rotation{3}, cropTurned}, {crop, Mirror{1}, Rotation{1}},
            };
            for (const auto& steps : sequences)
            {
                SCOPED_TRACE(HEICTest::NameOf(steps));
                std::vector<ByteVector> properties = {colour};
                for (const Step& step : steps)
                {
                    properties.push_back(HEICTest::PropertyOf(step));
                }
                const std::string source = WritePicture(folder / "turned.heic", layout, properties);
                const std::string output = folder / "turned.jpg";
                const ConversionRun run = ConvertWith(source, output, Format::JPEG, false);
                ASSERT_EQ(run.error, "");
                EXPECT_TRUE(std::any_of(run.progress.begin(), run.progress.end(),
                                        [](const ProgressReport& report)
                                        { return report.text.find("Converting pixels to YCbCr") != std::string::npos; }));

                const std::optional<StepPicture> stored = HEICTest::ApplySteps(pattern, steps);
                ASSERT_TRUE(stored);
                HEICWriter writer;
                const auto fill = [&](uint32_t x, uint32_t y)
                {
                    const uint8_t* pixel = stored->At(x, y);
                    return HEICTest::RGBColour{pixel[0], pixel[1], pixel[2]};
                };
                const auto storedWidth = static_cast<uint32_t>(stored->width);
                const auto storedHeight = static_cast<uint32_t>(stored->height);
                writer.SetPrimary(writer.AddHEVCImage(
                    storedWidth, storedHeight, HEICTest::EncodeHEVC(storedWidth, storedHeight, fill, Lossless()),
                    {colour}));
                writer.WriteTo(folder / "stored.heic");
                const std::string reference = folder / "stored.jpg";
                ASSERT_EQ(ConvertWith(folder / "stored.heic", reference, Format::JPEG, false).error, "");
                EXPECT_TRUE(ReadFileBytes(output) == ReadFileBytes(reference)) << "JPEG files differ";

                // Shrunk, in planes too, to JPEG and to PNG.
                for (const Format format : {Format::JPEG, Format::PNG})
                {
                    const std::string extension = format == Format::JPEG ? ".jpg" : ".png";
                    const std::string shrunk = folder / ("shrunk" + extension);
                    const std::string shrunkReference = folder / ("shrunk-stored" + extension);
                    ASSERT_EQ(ConvertWith(source, shrunk, format, false, 24).error, "");
                    ASSERT_EQ(ConvertWith(folder / "stored.heic", shrunkReference, format, false, 24).error, "");
                    EXPECT_TRUE(ReadFileBytes(shrunk) == ReadFileBytes(shrunkReference)) << extension << " files differ";
                }
            }
        }
    }

    // A grid without a size property has nothing to place its tiles in, with or without
    // transforms: it fails with a message instead of reading anything.
    TEST_F(TransformConversionTest, AGridWithoutASizeFailsWithAMessage)
    {
        for (const bool transformed : {false, true})
        {
            SCOPED_TRACE(transformed ? "mirrored and turned" : "upright");
            HEICWriter writer;
            const auto tile = writer.AddHEVCImage(32, 24, HEICTest::EncodeHEVC(32, 24, PatternAt, Lossless()));
            std::vector<ByteVector> properties;
            if (transformed)
            {
                properties = {HEICTest::IMIRBox(0), HEICTest::IROTBox(1)};
            }
            const auto grid =
                writer.AddItem("grid", HEICTest::GridRecord(1, 2, 64, 24), properties, {HEICTest::Storage::Idat});
            writer.AddReference("dimg", grid, {tile, tile});
            writer.SetPrimary(grid);
            writer.WriteTo(folder / "sizeless.heic");
            const ConversionRun run = ConvertWith(folder / "sizeless.heic", folder / "sizeless.png", Format::PNG, false);
            EXPECT_NE(run.error, "");
            EXPECT_FALSE(std::filesystem::exists(folder / "sizeless.png"));
        }
    }
}
