// WebP and TIFF outputs and the maximum size, end to end: pictures shrunk against a downscale
// written out by its definition, destinations that cannot be written, and every sample as the
// image tools users have read it.

#include "heic/conversion/Converter.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::OutputFormat;

    std::string SamplePath(const std::string& name)
    {
        return std::string(HEIC_SAMPLES_DIR) + "/" + name;
    }

    ConversionRun ConvertOne(const std::string& source, const std::string& destination,
                             const HEIC::ConversionOptions& options)
    {
        HEIC::Converter converter;
        return RunConverter(converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
    }

    HEIC::ConversionOptions OptionsFor(Format format, uint64_t maximumSize = 0)
    {
        HEIC::ConversionOptions options;
        options.format = format;
        options.maximumSize = maximumSize;
        return options;
    }

    // The picture shrunk as area averaging defines it, in extended precision: every target
    // pixel is the mean of the source area it covers, a source pixel cut by its edges counted by
    // the part inside.
    DecodedImage AreaAverage(const DecodedImage& source, uint64_t width, uint64_t height)
    {
        // The weights of the source pixels along one side for each target pixel.
        const auto weights = [](uint64_t sourceLength, uint64_t targetLength)
        {
            std::vector<std::vector<std::pair<uint64_t, long double>>> all(targetLength);
            const long double scale = static_cast<long double>(sourceLength) / static_cast<long double>(targetLength);
            for (uint64_t target = 0; target < targetLength; ++target)
            {
                const long double start = target * scale, end = (target + 1) * scale;
                for (auto index = static_cast<uint64_t>(start); static_cast<long double>(index) < end; ++index)
                {
                    const long double overlap =
                        std::min<long double>(end, index + 1) - std::max<long double>(start, index);
                    if (overlap > 0 && index < sourceLength)
                    {
                        all[target].emplace_back(index, overlap / scale);
                    }
                }
            }
            return all;
        };
        const auto across = weights(source.width, width);
        const auto down = weights(source.height, height);
        std::vector<long double> rows(source.height * width * 3, 0);
        for (uint64_t y = 0; y < source.height; ++y)
        {
            for (uint64_t x = 0; x < width; ++x)
            {
                for (const auto& [index, weight] : across[x])
                {
                    for (int channel = 0; channel < 3; ++channel)
                    {
                        rows[(y * width + x) * 3 + channel] += weight * source.At(index, y)[channel];
                    }
                }
            }
        }
        DecodedImage target{width, height, ByteVector(width * height * 3)};
        for (uint64_t y = 0; y < height; ++y)
        {
            for (uint64_t x = 0; x < width; ++x)
            {
                for (int channel = 0; channel < 3; ++channel)
                {
                    long double sum = 0;
                    for (const auto& [index, weight] : down[y])
                    {
                        sum += weight * rows[(index * width + x) * 3 + channel];
                    }
                    target.pixels[(y * width + x) * 3 + channel] = static_cast<uint8_t>(std::lroundl(sum));
                }
            }
        }
        return target;
    }

    // A 4032 x 3024 photo as phones store it, a 3 x 3 grid of one 1344 x 1008 tile of natural
    // content, so that the shrunk pixels' areas straddle the tiles' edges.
    std::string WritePhotoGrid(const TemporaryFolder& folder)
    {
        constexpr uint32_t tileWidth = 1344, tileHeight = 1008;
        const std::vector<uint8_t> picture = HEICTest::NaturalPicture(tileWidth, tileHeight);
        const ByteVector stream = HEICTest::EncodeHEVC(tileWidth, tileHeight,
                                                       [&](uint32_t x, uint32_t y)
                                                       {
                                                           const uint8_t* pixel = &picture[3 * (y * tileWidth + x)];
                                                           return HEICTest::RGBColour{pixel[0], pixel[1], pixel[2]};
                                                       });
        HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (int tile = 0; tile < 9; ++tile)
        {
            tiles.push_back(writer.AddHEVCImage(tileWidth, tileHeight, stream));
        }
        writer.SetPrimary(writer.AddGrid(3, 3, 4032, 3024, tiles));
        writer.WriteTo(folder / "photo.heic");
        return folder / "photo.heic";
    }

    // Shrinks the source's primary image to 1000 pixels across and compares it with the area
    // average of its full-size conversion.
    void ExpectShrunkLikeTheReference(const std::string& source, const TemporaryFolder& folder)
    {
        HEIC::ConversionOptions options = OptionsFor(Format::PNG);
        options.keepEXIF = false;
        ASSERT_EQ(ConvertOne(source, folder / "full.png", options).error, "");
        options.maximumSize = 1000;
        ASSERT_EQ(ConvertOne(source, folder / "small.png", options).error, "");

        const DecodedImage full = DecodePNG(ReadFileBytes(folder / "full.png"));
        const DecodedImage small = DecodePNG(ReadFileBytes(folder / "small.png"));
        ASSERT_EQ(full.width, 4032u);
        ASSERT_EQ(full.height, 3024u);
        EXPECT_EQ(small.width, 1000u);
        EXPECT_EQ(small.height, 750u);
        const DecodedImage reference = AreaAverage(full, 1000, 750);
        EXPECT_GE(OutputTest::PSNR(reference.pixels, small.pixels), 40.0);
    }

    TEST(MaximumSize, APhotoIsShrunkLikeAReferenceDownscale)
    {
        TemporaryFolder folder;
        ExpectShrunkLikeTheReference(WritePhotoGrid(folder), folder);
    }

    TEST(MaximumSize, APhonePhotoIsShrunkLikeAReferenceDownscale)
    {
        const std::string source = SamplePath("iphone7.heic");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ExpectShrunkLikeTheReference(source, folder);
    }

    // A JPEG file under a HEIC name is copied to JPEG only while it fits; otherwise it is decoded,
    // shrunk and encoded like any picture.
    TEST(MaximumSize, AJPEGUnderAHEICNameIsShrunkToo)
    {
        TemporaryFolder folder;
        const DecodedImage picture{40, 20, HEICTest::NaturalPicture(40, 20)};
        const ByteVector jpeg = EncodeJPEG(picture, 95);
        const std::string source = folder.Write("camera.heic", jpeg);

        ASSERT_EQ(ConvertOne(source, folder / "copy.jpg", OptionsFor(Format::JPEG, 40)).error, "");
        EXPECT_EQ(ReadFileBytes(folder / "copy.jpg"), jpeg);

        ASSERT_EQ(ConvertOne(source, folder / "small.jpg", OptionsFor(Format::JPEG, 10)).error, "");
        const DecodedImage small = DecodeJPEG(ReadFileBytes(folder / "small.jpg"));
        EXPECT_EQ(small.width, 10u);
        EXPECT_EQ(small.height, 5u);

        ASSERT_EQ(ConvertOne(source, folder / "small.tiff", OptionsFor(Format::TIFF, 8)).error, "");
        const OutputTest::DecodedTIFF tiff = OutputTest::ReadTIFF(ReadFileBytes(folder / "small.tiff"));
        EXPECT_EQ(tiff.width, 8u);
        EXPECT_EQ(tiff.height, 4u);
    }

    // Limits the size of the files this process writes, and makes going beyond it a failing
    // write (EFBIG) instead of the signal that ends the process.
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            limited.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~FileSizeLimit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        }
        FileSizeLimit(const FileSizeLimit&) = delete;
        FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    private:
        rlimit saved{};
        void (*previousHandler)(int) = nullptr;
    };

    // A disk that fills up part-way through the file: the conversion fails with the writer's
    // message and leaves nothing behind, neither the destination nor a partial file.
    TEST(OutputFailures, AWriteThatFailsLeavesNoFileForAnyFormat)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48)));
        const std::string source = folder / "photo.heic";
        writer.WriteTo(source);
        std::filesystem::create_directory(folder / "out");

        for (const HEIC::OutputFormatEntry& format : HEIC::OutputFormatTable())
        {
            SCOPED_TRACE(format.name);
            const std::string destination = folder / ("out/photo." + format.extension);
            ConversionRun run;
            {
                const FileSizeLimit limit(100);
                run = ConvertOne(source, destination, OptionsFor(format.format));
            }
            EXPECT_EQ(run.error, "Cannot write " + destination + ": File too large");
            EXPECT_EQ(TemporaryFolder::EntryNames(folder / "out"), std::vector<std::string>{});

            // The same conversion with room on the disk succeeds.
            EXPECT_EQ(ConvertOne(source, destination, OptionsFor(format.format)).error, "");
            std::filesystem::remove(destination);
        }
    }

    // WebP refuses pictures with a side beyond 16383 pixels; the conversion says so before it
    // decodes anything (a 200-megapixel picture would take seconds) and writes nothing, and the
    // maximum size makes the same picture convertible.
    TEST(OutputFailures, APictureBeyondWebPsLimitFailsClearlyUnlessShrunk)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        const ByteVector stream = SolidPictureHEVC(512, 16, blue);
        std::vector<HEIC::ItemID> tiles;
        for (int tile = 0; tile < 33; ++tile)
        {
            tiles.push_back(writer.AddHEVCImage(512, 16, stream));
        }
        writer.SetPrimary(writer.AddGrid(1, 33, 16384, 16, tiles));
        const std::string source = folder / "panorama.heic";
        writer.WriteTo(source);

        const ConversionRun refused = ConvertOne(source, folder / "panorama.webp", OptionsFor(Format::WebP));
        EXPECT_EQ(refused.error, "Image is too large for WebP: 16384x16 (at most 16383 pixels a side)");
        EXPECT_FALSE(std::filesystem::exists(folder / "panorama.webp"));
        for (const std::string& line : refused.log)
        {
            EXPECT_EQ(line.find("codec"), std::string::npos) << line;
        }

        const ConversionRun shrinking = ConvertOne(source, folder / "shrunk.webp", OptionsFor(Format::WebP, 16383));
        ASSERT_EQ(shrinking.error, "");
        EXPECT_TRUE(std::any_of(shrinking.log.begin(), shrinking.log.end(),
                                [](const std::string& line) { return line.find("codec") != std::string::npos; }));
        const OutputTest::DecodedWebP shrunk = OutputTest::ReadWebP(ReadFileBytes(folder / "shrunk.webp"));
        EXPECT_EQ(shrunk.width, 16383);
        EXPECT_EQ(shrunk.height, 16);
    }

    // Standard output of a command, empty when it cannot be run.
    std::string Output(const std::string& command)
    {
        std::string output;
        const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        if (!pipe)
        {
            return output;
        }
        char buffer[4096];
        for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        {
            output.append(buffer, count);
        }
        return output;
    }

    bool HasTool(const std::string& name)
    {
        return !Output("command -v " + name + " 2>/dev/null").empty();
    }

    // Phone photos stored sideways come out of WebP and TIFF upright, with their Exif data
    // kept: the size of the PNG file (always upright) and orientation tags that say 1.
    TEST(SampleOutputChoices, RotatedPhonePhotosAreUprightInWebPAndTIFF)
    {
        for (const char* name : {"portrait_rotated.heic", "avif_rotate90.avif"})
        {
            SCOPED_TRACE(name);
            const std::string source = SamplePath(name);
            if (!std::filesystem::exists(source))
            {
                GTEST_SKIP() << source << " is not available";
            }
            TemporaryFolder folder;
            ASSERT_EQ(ConvertOne(source, folder / "photo.png", OptionsFor(Format::PNG)).error, "");
            const DecodedImage png = DecodePNG(ReadFileBytes(folder / "photo.png"));
            ASSERT_EQ(ConvertOne(source, folder / "photo.webp", OptionsFor(Format::WebP)).error, "");
            ASSERT_EQ(ConvertOne(source, folder / "photo.tiff", OptionsFor(Format::TIFF)).error, "");
            const OutputTest::DecodedWebP webp = OutputTest::ReadWebP(ReadFileBytes(folder / "photo.webp"));
            const OutputTest::DecodedTIFF tiff = OutputTest::ReadTIFF(ReadFileBytes(folder / "photo.tiff"));
            EXPECT_NE(png.width, png.height);
            EXPECT_EQ(static_cast<uint64_t>(webp.width), png.width);
            EXPECT_EQ(static_cast<uint64_t>(webp.height), png.height);
            EXPECT_EQ(tiff.width, png.width);
            EXPECT_EQ(tiff.height, png.height);
            EXPECT_TRUE(tiff.orientation == 0 || tiff.orientation == 1) << tiff.orientation;
            for (const char* output : {"photo.webp", "photo.tiff"})
            {
                SCOPED_TRACE(output);
                // A tag left out says nothing; one kept says upright.
                const auto expectUpright = [](const std::map<std::string, std::string>& entries, const std::string& key)
                {
                    const auto found = entries.find(key);
                    if (found != entries.end())
                    {
                        EXPECT_EQ(found->second, "1") << key;
                    }
                };
                expectUpright(HEICTest::ReadExifTags(folder / output), "Exif.Image.Orientation");
                expectUpright(HEICTest::ReadXMPProperties(folder / output), "Xmp.tiff.Orientation");
            }
        }
    }

    // Every sample that converts to JPEG converts to WebP and TIFF as well, and ImageMagick and
    // exiftool read the files as the sizes, depths, alpha and metadata of the JPEG and PNG files
    // of the same sample say they should be: sizes as JPEG's shown as its Exif orientation says
    // (WebP and TIFF are always upright), metadata as JPEG's but for an orientation of 1, depth
    // and alpha of TIFF as PNG's.
    TEST(SampleOutputChoices, EverySampleThatGivesAJPEGGivesAWebPAndATIFF)
    {
        const std::string samples = HEIC_SAMPLES_DIR;
        if (!std::filesystem::is_directory(samples))
        {
            GTEST_SKIP() << samples << " is not available";
        }
        if (!HasTool("identify") || !HasTool("exiftool"))
        {
            GTEST_SKIP() << "ImageMagick's identify or exiftool is not installed";
        }
        TemporaryFolder folder;
        int converted = 0;
        for (const auto& entry : std::filesystem::directory_iterator(samples))
        {
            const std::string name = entry.path().filename().string();
            if (name == "README.md")
            {
                continue;
            }
            SCOPED_TRACE(name);
            const std::string base = folder / name;
            if (!ConvertOne(entry.path().string(), base + ".jpg", OptionsFor(Format::JPEG)).error.empty())
            {
                continue;
            }
            ++converted;
            for (const Format format : {Format::WebP, Format::TIFF})
            {
                const std::string extension = HEIC::OutputFormatEntryOf(format).extension;
                EXPECT_EQ(ConvertOne(entry.path().string(), base + "." + extension, OptionsFor(format)).error, "");
            }
            // Only the depth and alpha of the PNG file matter here: it is compared with a TIFF
            // file made at the same (shrunk) size, which both make 8-bit.
            EXPECT_EQ(ConvertOne(entry.path().string(), base + ".png", OptionsFor(Format::PNG, 64)).error, "");
            EXPECT_EQ(ConvertOne(entry.path().string(), base + "-small.tiff", OptionsFor(Format::TIFF, 64)).error, "");

            // Width, height, depth and alpha as ImageMagick sees them.
            const auto identify = [&](const std::string& extension)
            { return Output("identify -ping -format '%w %h %z %A' '" + base + "." + extension + "' 2>/dev/null"); };
            const std::string jpeg = identify("jpg");
            const std::string png = identify("png");
            ASSERT_FALSE(jpeg.empty());
            // A JPEG with Exif kept may stay as stored, for viewers to turn by its tag; WebP and
            // TIFF are turned upright. The depth and alpha of TIFF follow the source as PNG's
            // do, and WebP has alpha where PNG has it.
            const std::string webp = identify("webp");
            const std::string tiff = identify("tiff");
            const auto sizePart = [](const std::string& fields) { return fields.substr(0, fields.find(' ', fields.find(' ') + 1)); };
            const auto depthAndAlpha = [&](const std::string& fields) { return fields.substr(sizePart(fields).size()); };
            const auto alphaPart = [](const std::string& fields) { return fields.substr(fields.rfind(' ') + 1); };
            const std::string jpegOrientation =
                Output("exiftool -s -s -s -n -Orientation '" + base + ".jpg' 2>/dev/null");
            std::string uprightSize = sizePart(jpeg);
            if (!jpegOrientation.empty() && jpegOrientation[0] >= '5' && jpegOrientation[0] <= '8')
            {
                const std::size_t blank = uprightSize.find(' ');
                uprightSize = uprightSize.substr(blank + 1) + " " + uprightSize.substr(0, blank);
            }
            EXPECT_EQ(sizePart(webp), uprightSize);
            EXPECT_EQ(alphaPart(webp), alphaPart(png));
            EXPECT_EQ(sizePart(tiff), uprightSize);
            // Read whole: with -ping ImageMagick does not look at a TIFF file's extra samples,
            // so it would miss the alpha.
            EXPECT_EQ(depthAndAlpha(Output("identify -format '%w %h %z %A' '" + base + "-small.tiff' 2>/dev/null")),
                      depthAndAlpha(png));

            // The metadata of the JPEG file, as exiftool reads it, in the others too.
            const auto metadata = [&](const std::string& extension)
            {
                return Output("exiftool -s -s -s -f -Make -Model -DateTimeOriginal -ProfileDescription '" + base + "." +
                              extension + "' 2>/dev/null");
            };
            const auto orientation = [&](const std::string& extension)
            { return Output("exiftool -s -s -s -n -EXIF:Orientation -XMP:Orientation '" + base + "." + extension + "' 2>/dev/null"); };
            if (name == "jpeg_named.heic")
            {
                // A JPEG file under a HEIC name is copied to JPEG whole, but decoded for the
                // others, which then carry none of its metadata.
                continue;
            }
            const std::string jpegMetadata = metadata("jpg");
            EXPECT_EQ(metadata("webp"), jpegMetadata);
            EXPECT_EQ(metadata("tiff"), jpegMetadata);
            // Every orientation tag kept says upright.
            for (const char* extension : {"webp", "tiff"})
            {
                const std::string tags = orientation(extension);
                EXPECT_EQ(tags.find_first_not_of("1\n"), std::string::npos) << extension << ": " << tags;
            }
        }
        EXPECT_GT(converted, 0);
    }
}
