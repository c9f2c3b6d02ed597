// The pieces every conversion goes through: the options of one file, the table of output
// formats and the limits that bound what a source may demand.

#include "heic/conversion/Converter.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // Reads a file of the format back into pixels; every format of the table needs one here.
    DecodedImage DecodeAs(HEIC::OutputFormat format, const ByteVector& bytes)
    {
        switch (format)
        {
        case HEIC::OutputFormat::JPEG:
            return DecodeJPEG(bytes);
        case HEIC::OutputFormat::PNG:
            return DecodePNG(bytes);
        case HEIC::OutputFormat::WebP:
        {
            const OutputTest::DecodedWebP webp = OutputTest::ReadWebP(bytes);
            DecodedImage image{static_cast<uint64_t>(webp.width), static_cast<uint64_t>(webp.height), {}};
            for (std::size_t index = 0; index < webp.rgba.size(); index += 4)
            {
                image.pixels.insert(image.pixels.end(), {webp.rgba[index], webp.rgba[index + 1], webp.rgba[index + 2]});
            }
            return image;
        }
        case HEIC::OutputFormat::TIFF:
        {
            OutputTest::DecodedTIFF tiff = OutputTest::ReadTIFF(bytes);
            EXPECT_EQ(tiff.samplesPerPixel, 3);
            EXPECT_EQ(tiff.bitsPerSample, 8);
            return {tiff.width, tiff.height, std::move(tiff.samples)};
        }
        }
        ADD_FAILURE() << "No reader for output format " << static_cast<int>(format);
        return {};
    }

    std::string UpperCase(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    }

    // Whether the file carries the source's Exif data, in the place its format keeps it.
    bool HasExif(HEIC::OutputFormat format, const ByteVector& bytes)
    {
        switch (format)
        {
        case HEIC::OutputFormat::JPEG:
        {
            const auto segments = ReadJPEGSegments(bytes);
            return std::any_of(segments.begin(), segments.end(),
                               [](const JPEGSegment& segment) { return segment.marker == 0xE1; });
        }
        case HEIC::OutputFormat::WebP:
            return OutputTest::ReadWebP(bytes).chunks.count("EXIF") == 1;
        case HEIC::OutputFormat::TIFF:
            return OutputTest::ReadTIFF(bytes).make == "Brivant";
        case HEIC::OutputFormat::PNG:
            break;
        }
        return false;
    }

    TEST(OutputFormatTable, NamesAreUniqueAndFoundInAnyCase)
    {
        std::set<std::string> names;
        std::set<std::string> extensions;
        for (const HEIC::OutputFormatEntry& entry : HEIC::OutputFormatTable())
        {
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(&HEIC::OutputFormatEntryOf(entry.format), &entry);
            EXPECT_TRUE(extensions.insert(entry.extension).second);
            EXPECT_FALSE(entry.title.empty());
            ASSERT_NE(entry.makeEncoder, nullptr);
            std::vector<std::string> all = entry.aliases;
            all.push_back(entry.name);
            for (const std::string& name : all)
            {
                EXPECT_TRUE(names.insert(name).second) << name << " names two formats";
                EXPECT_EQ(HEIC::FindOutputFormat(name), &entry);
                EXPECT_EQ(HEIC::FindOutputFormat(UpperCase(name)), &entry);
            }
        }
        EXPECT_EQ(HEIC::FindOutputFormat("gif"), nullptr);
        EXPECT_EQ(HEIC::FindOutputFormat(""), nullptr);
    }

    // Whatever a row says its format carries, its encoder turns a picture into a file that
    // reads back as that picture, whole or row by row.
    TEST(OutputFormatTable, EveryEncoderWritesAFileThatReadsBack)
    {
        const HEIC::ImageSize size{5, 3};
        ByteVector pixels;
        for (uint64_t i = 0; i < size.width * size.height; ++i)
        {
            pixels.insert(pixels.end(), {200, 40, 40});
        }
        HEIC::WorkerPool pool(2);
        for (const HEIC::OutputFormatEntry& entry : HEIC::OutputFormatTable())
        {
            SCOPED_TRACE(entry.name);
            HEIC::ConversionOptions options;
            options.format = entry.format;
            options.quality = 100;

            // The converter plans the planes route from the table row, then asks the encoder for it.
            EXPECT_EQ(entry.makeEncoder(options, pool)->Planes() != nullptr, entry.carries.planes);

            ByteVector whole;
            entry.makeEncoder(options, pool)->EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size), whole);
            ByteVector byRows;
            entry.makeEncoder(options, pool)->EncodeRows(
                size, HEIC::PixelLayout{}, [&](uint64_t row) { return pixels.data() + row * size.width * 3; }, byRows);
            EXPECT_EQ(whole, byRows);

            const DecodedImage decoded = DecodeAs(entry.format, whole);
            EXPECT_EQ(decoded.width, size.width);
            EXPECT_EQ(decoded.height, size.height);
            ExpectColourAt(decoded, 2, 1, {200, 40, 40}, 8);
        }
    }

    class ConversionOptionsTest : public testing::Test
    {
    protected:
        TemporaryFolder folder;

        // A turned 64x48 quadrant photo with Exif data and a 32x16 green thumbnail.
        std::string WritePhoto()
        {
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {HEICTest::IROTBox(1)});
            const ByteVector exif = OutputTest::CameraExif(8);
            writer.AddExif(ByteVector(exif.begin() + 6, exif.end()), image);
            writer.AddThumbnail(32, 16, SolidPictureHEVC(32, 16, green), image);
            writer.SetPrimary(image);
            writer.WriteTo(folder / "photo.heic");
            return folder / "photo.heic";
        }

        ConversionRun ConvertOne(const std::string& source, const std::string& destination,
                                 const HEIC::ConversionOptions& options)
        {
            HEIC::Converter converter;
            return RunConverter(converter,
                                [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
        }
    };

    // Each field of the options has its effect through the one-file entry point, which reports
    // its progress as a batch of one.
    TEST_F(ConversionOptionsTest, EachOptionTakesEffectThroughTheOneFileEntryPoint)
    {
        const std::string source = WritePhoto();
        const struct
        {
            const char* name;
            HEIC::OutputFormat format;
            bool keepEXIF;
            HEIC::ImageChoice image;
            uint64_t width, height;
            bool exif;
            uint64_t maximumSize = 0;
        } cases[] = {
            // Kept Exif leaves the pixels as stored for the viewer to turn.
            {"JPEGWithExif", HEIC::OutputFormat::JPEG, true, HEIC::ImageChoice::Primary, 64, 48, true},
            {"JPEGWithoutExif", HEIC::OutputFormat::JPEG, false, HEIC::ImageChoice::Primary, 48, 64, false},
            // PNG viewers do not turn pictures by the Exif orientation, so its pixels are always turned.
            {"PNG", HEIC::OutputFormat::PNG, true, HEIC::ImageChoice::Primary, 48, 64, false},
            // A thumbnail never carries the photo's Exif data.
            {"Thumbnail", HEIC::OutputFormat::JPEG, true, HEIC::ImageChoice::Thumbnail, 32, 16, false},
            // WebP and TIFF keep Exif data but are always turned upright, as many of their
            // viewers ignore the orientation tag.
            {"WebPWithExif", HEIC::OutputFormat::WebP, true, HEIC::ImageChoice::Primary, 48, 64, true},
            {"WebPWithoutExif", HEIC::OutputFormat::WebP, false, HEIC::ImageChoice::Primary, 48, 64, false},
            {"TIFFWithExif", HEIC::OutputFormat::TIFF, true, HEIC::ImageChoice::Primary, 48, 64, true},
            {"TIFFWithoutExif", HEIC::OutputFormat::TIFF, false, HEIC::ImageChoice::Primary, 48, 64, false},
            {"TIFFThumbnail", HEIC::OutputFormat::TIFF, true, HEIC::ImageChoice::Thumbnail, 32, 16, false},
            // The longer side is shrunk to the maximum size after the picture is turned, keeping
            // its shape, for every format and for thumbnails; nothing is enlarged.
            {"JPEGShrunk", HEIC::OutputFormat::JPEG, true, HEIC::ImageChoice::Primary, 16, 12, true, 16},
            {"PNGShrunk", HEIC::OutputFormat::PNG, true, HEIC::ImageChoice::Primary, 15, 20, false, 20},
            {"WebPShrunk", HEIC::OutputFormat::WebP, false, HEIC::ImageChoice::Primary, 24, 32, false, 32},
            {"TIFFShrunk", HEIC::OutputFormat::TIFF, true, HEIC::ImageChoice::Primary, 30, 40, true, 40},
            {"ThumbnailShrunk", HEIC::OutputFormat::PNG, true, HEIC::ImageChoice::Thumbnail, 8, 4, false, 8},
            {"NeverEnlarged", HEIC::OutputFormat::PNG, true, HEIC::ImageChoice::Primary, 48, 64, false, 1000},
            {"ExactlyTheMaximum", HEIC::OutputFormat::JPEG, false, HEIC::ImageChoice::Primary, 48, 64, false, 64},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            HEIC::ConversionOptions options;
            options.format = c.format;
            options.keepEXIF = c.keepEXIF;
            options.image = c.image;
            options.maximumSize = c.maximumSize;
            const std::string output = folder / (std::string(c.name) + "." + HEIC::OutputFormatEntryOf(c.format).extension);
            const ConversionRun run = ConvertOne(source, output, options);
            ASSERT_EQ(run.error, "");
            ASSERT_FALSE(run.progress.empty());
            EXPECT_EQ(run.progress.front(), (ProgressReport{0.0, "photo.heic - Reading HEIC file"}));
            EXPECT_EQ(run.progress.back(), (ProgressReport{1.0, "photo.heic - Conversion successfull"}));

            const ByteVector bytes = ReadFileBytes(output);
            const DecodedImage decoded = DecodeAs(c.format, bytes);
            EXPECT_EQ(decoded.width, c.width);
            EXPECT_EQ(decoded.height, c.height);
            EXPECT_EQ(HasExif(c.format, bytes), c.exif);
            // Shrinking keeps the colours of the quadrants: red at the top left as stored, green
            // once turned a quarter anticlockwise, as is the whole thumbnail.
            const bool asStored = c.image == HEIC::ImageChoice::Primary && c.width > c.height;
            const HEICTest::RGBColour corner = asStored ? red : green;
            ExpectColourAt(decoded, 1, 1, corner, 24);
        }
    }

    // Every bound of the limits is taken from the options, so lowering one makes an ordinary
    // file fail with that bound's message.
    TEST_F(ConversionOptionsTest, LoweredLimitsRefuseWhatTheyNoLongerAllow)
    {
        const std::string source = WritePhoto();
        const auto lowered = [](auto change) {
            HEIC::ConversionOptions options;
            change(options.limits);
            return options;
        };
        const struct
        {
            const char* name;
            HEIC::ConversionOptions options;
            const char* error;
        } cases[] = {
            {"Defaults", HEIC::ConversionOptions{}, ""},
            {"Pixels", lowered([](ISOBMFF::SecurityLimits& limits) { limits.maximumPixelCount = 64 * 48 - 1; }),
             "Image is too large (64x48)"},
            {"CodedData", lowered([](ISOBMFF::SecurityLimits& limits) {
                 limits.codedBytesPerPixel = 0;
                 limits.codedHeaderRoom = 16;
             }),
             "HEVC data is too large for a 64x48 image"},
            // Nesting too deep makes the file unreadable, which reads like any damaged file.
            {"Nesting", lowered([](ISOBMFF::SecurityLimits& limits) { limits.maximumNestingDepth = 2; }),
             "File is not a valid HEIC file"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            const std::string output = folder / (std::string(c.name) + ".jpg");
            EXPECT_EQ(ConvertOne(source, output, c.options).error, c.error);
            EXPECT_EQ(std::filesystem::exists(output), std::string(c.error).empty());
        }
    }
}
