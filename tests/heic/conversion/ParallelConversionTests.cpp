// The converter spreads its work over a worker pool. Whatever the pool, everything a caller can
// observe must be what converting on one thread, one step for all tiles after the other, gives:
// the same output bytes, log lines, progress reports and first error.

#include "heic/codecs/CodedImageDecoder.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/PNGEncoder.hpp"
#include "heic/file/File.hpp"
#include "heic/metadata/ExifPayload.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/runtime/Task.hpp"
#include "heic/runtime/WorkerPool.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/ImageRotation.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::Converter::OutputFormat;

    // A picture from integer arithmetic only, so that its bytes are the same on every machine:
    // gradients, a few edges and grain, enough to make every tile and the encoders work.
    HEICTest::RGBColour PatternAt(uint32_t x, uint32_t y)
    {
        const uint32_t grain = ((x * 7919u) ^ (y * 104729u)) % 13u;
        const int dx = static_cast<int>(x) - 70;
        const int dy = static_cast<int>(y) - 40;
        const bool disc = dx * dx + dy * dy < 900;
        return HEICTest::RGBColour{static_cast<uint8_t>((x * 255) / 200 + grain),
                                   static_cast<uint8_t>(disc ? 230 : (y * 2 + grain) % 256),
                                   static_cast<uint8_t>((x + y) % 256)};
    }

    struct GridFile
    {
        uint32_t columns = 3;
        uint32_t rows = 2;
        uint32_t tileWidth = 64;
        uint32_t tileHeight = 48;
        uint32_t width = 170; // clipped: the last column keeps 42 of 64
        uint32_t height = 90; // clipped: the last row keeps 42 of 48
        bool lossless = false;
        std::optional<uint8_t> rotation;
        bool iccProfile = false;
        bool exif = false;
        // Tiles whose stream is replaced: by a 10-bit picture, or by one without a picture.
        std::vector<std::size_t> tenBitTiles;
        std::vector<std::size_t> brokenTiles;
        // A last tile of another size.
        bool oddLastTile = false;
    };

    ByteVector TileStream(const GridFile& grid, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
    {
        HEICTest::HEVCSettings settings;
        settings.lossless = grid.lossless;
        return HEICTest::EncodeHEVC(
            width, height, [&](uint32_t x, uint32_t y) { return PatternAt(left + x, top + y); }, settings);
    }

    // A stream whose parameter sets announce the picture but which carries no coded slice, so
    // that the decoder gives no picture back.
    ByteVector WithoutSlices(const ByteVector& stream)
    {
        ByteVector broken;
        for (ByteVector unit : HEICTest::SplitAnnexBIntoNALUnits(stream))
        {
            const uint8_t type = HEICTest::NALUnitType(unit);
            if (type != HEICTest::NALType::VPS && type != HEICTest::NALType::SPS && type != HEICTest::NALType::PPS)
            {
                unit = HEICTest::MakeNALUnit(HEICTest::NALType::PrefixSEI, {0x05, 0x01, 0x00, 0x80});
            }
            broken.insert(broken.end(), {0, 0, 0, 1});
            broken.insert(broken.end(), unit.begin(), unit.end());
        }
        return broken;
    }

    std::string WriteGrid(const std::string& path, const GridFile& grid)
    {
        HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        const std::size_t count = std::size_t{grid.columns} * grid.rows;
        for (std::size_t index = 0; index < count; ++index)
        {
            const uint32_t left = static_cast<uint32_t>(index % grid.columns) * grid.tileWidth;
            const uint32_t top = static_cast<uint32_t>(index / grid.columns) * grid.tileHeight;
            const bool odd = grid.oddLastTile && index + 1 == count;
            const uint32_t width = odd ? grid.tileWidth / 2 : grid.tileWidth;
            ByteVector stream = TileStream(grid, left, top, width, grid.tileHeight);
            if (std::find(grid.tenBitTiles.begin(), grid.tenBitTiles.end(), index) != grid.tenBitTiles.end())
            {
                HEICTest::HEVCSettings tenBit;
                tenBit.bitDepth = 10;
                stream = HEICTest::EncodeHEVC(
                    width, grid.tileHeight, [](uint32_t, uint32_t) { return red; }, tenBit);
            }
            if (std::find(grid.brokenTiles.begin(), grid.brokenTiles.end(), index) != grid.brokenTiles.end())
            {
                stream = WithoutSlices(stream);
            }
            tiles.push_back(writer.AddHEVCImage(width, grid.tileHeight, stream));
        }
        std::vector<ByteVector> properties;
        if (grid.iccProfile)
        {
            ByteVector profile(3000);
            for (std::size_t index = 0; index < profile.size(); ++index)
            {
                profile[index] = static_cast<uint8_t>(index * 7);
            }
            properties.push_back(HEICTest::COLRProfileBox(profile));
        }
        if (grid.rotation)
        {
            properties.push_back(HEICTest::IROTBox(*grid.rotation));
        }
        const HEIC::ItemID image = writer.AddGrid(grid.rows, grid.columns, grid.width, grid.height, tiles, properties);
        writer.SetPrimary(image);
        if (grid.exif)
        {
            // An orientation tag that names the rotation, as a phone writes it, so that the
            // pixels stay as stored.
            constexpr uint8_t tagOfRotation[] = {1, 8, 3, 6};
            writer.AddExif(TIFFWithOrientation(tagOfRotation[grid.rotation.value_or(0)]), image);
        }
        writer.AddThumbnail(32, 16, SolidPictureHEVC(32, 16, green), image);
        writer.WriteTo(path);
        return path;
    }

    struct Conversion
    {
        Format format = Format::JPEG;
        bool keepEXIF = false;
        bool thumbnail = false;
        unsigned quality = 90;
    };

    // Everything a caller sees of one conversion: progress reports and log lines in the order
    // they came (both arrive on the task's thread), the error, and the output file.
    struct Outcome
    {
        std::vector<std::string> events;
        std::string error;
        ByteVector output; // empty when nothing was written
    };

    std::string ProgressEvent(double fraction, const std::string& text)
    {
        return "progress " + std::to_string(fraction) + " " + text;
    }

    // Runs work in a task, recording its log lines in outcome.events.
    void RunInTask(Outcome& outcome, const std::function<void()>& work)
    {
        HEIC::Task task(
            [&]
            {
                try
                {
                    work();
                }
                catch (const std::exception& error)
                {
                    outcome.error = error.what();
                }
            });
        task.SetLogCallback([&](const std::string& line) { outcome.events.push_back("log " + line); });
        task.Start();
        task.Wait();
    }

    Outcome ConvertWith(HEIC::WorkerPool& pool, const std::string& source, const std::string& destination,
                        const Conversion& conversion)
    {
        HEIC::Converter converter(pool);
        Outcome outcome;
        converter.SetProgressCallback([&](double fraction, const std::string& text)
                                      { outcome.events.push_back(ProgressEvent(fraction, text)); });
        RunInTask(outcome,
                  [&]
                  {
                      if (conversion.thumbnail)
                      {
                          converter.ExtractThumbnail(HEIC::Path(source), HEIC::Path(destination), conversion.format,
                                                     conversion.quality);
                          return;
                      }
                      std::map<HEIC::Path, HEIC::Path> files;
                      files.emplace(HEIC::Path(source), HEIC::Path(destination));
                      converter.Convert(files, conversion.format, conversion.quality, conversion.keepEXIF);
                  });
        if (std::filesystem::exists(destination))
        {
            outcome.output = ReadFileBytes(destination);
            std::filesystem::remove(destination);
        }
        return outcome;
    }

    // The conversion done the long way with the engine's parts, on one thread, one step for all
    // tiles after the other, as the converter did before it used a pool: decode every tile,
    // convert every tile, place them, take the Exif data or rotate, encode a copy of the bitmap,
    // reporting progress and logging at the same points.
    Outcome ConvertStepByStep(const std::string& source, const Conversion& conversion)
    {
        Outcome outcome;
        const std::string name = std::filesystem::path(source).filename();
        const auto report = [&](int step, const std::string& text)
        { outcome.events.push_back(ProgressEvent(static_cast<double>(step) / 6.0, name + text)); };
        RunInTask(
            outcome,
            [&]
            {
                report(0, " - Reading HEIC file");
                const HEIC::File file(source);
                const HEIC::ItemID id = conversion.thumbnail ? file.GetThumbnailItemID() : file.GetPrimaryItemID();
                const std::string type = file.GetItemType(id);
                HEIC::Task::Log(name + " - extracting item ID " + std::to_string(id) + " of type `" + type + "`");
                HEIC::BitmapImage bitmap(file.GetImageSize(id));
                std::vector<uint8_t> iccProfile;
                if (const auto colour = file.GetColourInformation(id))
                {
                    iccProfile = colour->GetICCProfile();
                }
                HEIC::Task::Log("Image size is " + bitmap.GetSize().ToString() + " pixels");
                std::vector<HEIC::CodedStream> streams;
                file.GetCodedData(id, streams);
                if (type == "grid")
                {
                    HEIC::Task::Log("Grid is composed of " + std::to_string(streams.size()) + " tiles of " +
                                    streams.front().size.ToString() + " pixels");
                }

                report(1, " - Decoding HEVC data");
                std::vector<HEIC::DecodedPicture> decoded;
                for (const auto& stream : streams)
                {
                    decoded.emplace_back();
                    HEIC::CodedImageDecoder().Decode(stream, decoded.back());
                }
                const bool ycbcr = conversion.format == Format::JPEG && !iccProfile.empty();
                report(2, ycbcr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB");
                std::vector<HEIC::InterleavedPixels> converted;
                for (const auto& tile : decoded)
                {
                    converted.emplace_back();
                    if (ycbcr)
                    {
                        HEIC::BitmapImage::ConvertYUV420pToYCbCr(tile, converted.back());
                    }
                    else
                    {
                        HEIC::BitmapImage::ConvertYUV420pToRGB(tile, converted.back());
                    }
                }
                report(3, " - Writing bitmap image");
                bitmap.WriteTiles(converted);

                std::vector<uint8_t> exif;
                if (conversion.format == Format::JPEG && conversion.keepEXIF && !conversion.thumbnail)
                {
                    for (const HEIC::ItemID item : file.GetItemIDs())
                    {
                        if (file.GetItemType(item) == "Exif")
                        {
                            std::vector<uint8_t> data;
                            file.GetItemData(item, data);
                            exif = HEIC::MakeExifSegmentPayload(data);
                        }
                    }
                }
                if (exif.empty())
                {
                    if (const auto rotation = HEICTest::RotationOf(file, id))
                    {
                        HEICTest::ApplyRotation(bitmap, rotation->GetAngle());
                    }
                }

                if (conversion.format == Format::JPEG)
                {
                    HEIC::JPEGEncoder encoder(conversion.quality);
                    encoder.SetExifData(exif);
                    encoder.SetICCProfile(iccProfile);
                    report(4, " - Converting bitmap image to JPEG");
                    encoder.EncodeRows(bitmap.GetSize(),
                                       HEIC::PixelLayout{ycbcr ? HEIC::ColourModel::YCbCr : HEIC::ColourModel::RGB},
                                       HEIC::RowsOfBitmap(bitmap.GetData(), bitmap.GetSize()), outcome.output);
                }
                else
                {
                    // PNG carries the profile too (it has no Exif data in these cases).
                    HEIC::PNGEncoder encoder;
                    HEIC::PictureMetadata metadata;
                    metadata.iccProfile = iccProfile;
                    encoder.SetMetadata(metadata);
                    report(4, " - Converting bitmap image to PNG");
                    encoder.EncodeRows(bitmap.GetSize(), HEIC::PixelLayout{},
                                       HEIC::RowsOfBitmap(bitmap.GetData(), bitmap.GetSize()), outcome.output);
                }
                report(5, " - Writing destination file");
                report(6, " - Conversion successfull");
            });
        return outcome;
    }

    std::vector<std::string> EventsOfKind(const Outcome& outcome, const std::string& kind)
    {
        std::vector<std::string> events;
        for (const std::string& event : outcome.events)
        {
            if (event.rfind(kind, 0) == 0)
            {
                events.push_back(event);
            }
        }
        return events;
    }

    // "progress FRACTION TEXT" split up.
    std::pair<double, std::string> ProgressOf(const std::string& event)
    {
        const std::size_t space = event.find(' ', 9);
        return {std::stod(event.substr(9, space - 9)), event.substr(space + 1)};
    }

    // The texts of the reports, each once where it first came.
    std::vector<std::string> StepTexts(const std::vector<std::string>& progress)
    {
        std::vector<std::string> texts;
        for (const std::string& event : progress)
        {
            const std::string text = ProgressOf(event).second;
            if (texts.empty() || texts.back() != text)
            {
                texts.push_back(text);
            }
        }
        return texts;
    }

    bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    // Log lines come in exactly the step-by-step order. Progress comes as the work happens: on
    // the converting thread, but between the decoding and the writing steps as tiles finish,
    // so how many reports there are depends on the pool. What holds: the step texts in the
    // same order (a failed conversion may have begun steps the step-by-step one never
    // reached), fractions that never go back, and the reading, decoding, writing and done
    // steps at the fractions of the step-by-step conversion.
    void ExpectSameOutcome(const Outcome& actual, const Outcome& expected)
    {
        EXPECT_EQ(actual.error, expected.error);
        EXPECT_TRUE(actual.output == expected.output) << "output bytes differ";
        EXPECT_EQ(EventsOfKind(actual, "log "), EventsOfKind(expected, "log "));

        const std::vector<std::string> actualProgress = EventsOfKind(actual, "progress ");
        const std::vector<std::string> expectedProgress = EventsOfKind(expected, "progress ");
        const std::vector<std::string> actualSteps = StepTexts(actualProgress);
        const std::vector<std::string> expectedSteps = StepTexts(expectedProgress);
        if (expected.error.empty())
        {
            EXPECT_EQ(actualSteps, expectedSteps);
        }
        else
        {
            ASSERT_GE(actualSteps.size(), expectedSteps.size());
            EXPECT_EQ(std::vector<std::string>(actualSteps.begin(), actualSteps.begin() + expectedSteps.size()),
                      expectedSteps);
        }
        double previous = 0;
        for (const std::string& event : actualProgress)
        {
            EXPECT_GE(ProgressOf(event).first, previous) << event;
            previous = ProgressOf(event).first;
        }
        for (const std::string& event : expectedProgress)
        {
            const std::string text = ProgressOf(event).second;
            if (EndsWith(text, " - Reading HEIC file") || EndsWith(text, " - Decoding HEVC data") ||
                EndsWith(text, " - Writing destination file") || EndsWith(text, " - Conversion successfull"))
            {
                EXPECT_NE(std::find(actualProgress.begin(), actualProgress.end(), event), actualProgress.end()) << event;
            }
        }
    }

    // The conversion on one thread (a pool without threads), on one pool thread and on several,
    // each expected to give exactly what the step-by-step conversion gives.
    void ExpectEveryPoolToConvertStepByStep(const std::string& source, const Conversion& conversion)
    {
        const Outcome expected = ConvertStepByStep(source, conversion);
        const std::string destination = source + (conversion.format == Format::PNG ? ".png" : ".jpg");
        for (const unsigned threads : {0u, 1u, 3u})
        {
            SCOPED_TRACE(std::to_string(threads) + " pool threads");
            HEIC::WorkerPool pool(threads);
            ExpectSameOutcome(ConvertWith(pool, source, destination, conversion), expected);
        }
    }

    // FNV-1a: enough to notice any change of an output file's bytes.
    uint64_t Fingerprint(const ByteVector& bytes)
    {
        uint64_t hash = 14695981039346656037ull;
        for (const uint8_t byte : bytes)
        {
            hash = (hash ^ byte) * 1099511628211ull;
        }
        return hash;
    }

    class ParallelConversionTest : public testing::Test
    {
    protected:
        TemporaryFolder folder;
    };

    TEST_F(ParallelConversionTest, EveryPoolGivesTheBytesLinesAndProgressOfTheStepByStepConversion)
    {
        GridFile rotated90;
        rotated90.rotation = 3;
        GridFile rotated180;
        rotated180.rotation = 2;
        GridFile withProfileRotated270;
        withProfileRotated270.rotation = 1;
        withProfileRotated270.iccProfile = true;
        GridFile withExif;
        withExif.rotation = 1;
        withExif.exif = true;
        withExif.iccProfile = true;
        GridFile oneTile;
        oneTile.columns = 1;
        oneTile.rows = 1;
        oneTile.width = 64;
        oneTile.height = 48;
        oneTile.rotation = 3;
        GridFile belowTheTiles; // rows below the last row of tiles stay black
        belowTheTiles.height = 120;
        // With a profile, upright pictures go to the JPEG encoder in planes.
        GridFile oddWithProfile; // the last column and row have chroma blocks of their own
        oddWithProfile.width = 171;
        oddWithProfile.height = 91;
        oddWithProfile.iccProfile = true;
        GridFile belowTheTilesWithProfile = belowTheTiles;
        belowTheTilesWithProfile.iccProfile = true;

        const struct
        {
            const char* name;
            GridFile grid;
            Conversion conversion;
        } cases[] = {
            {"upright grid to JPEG, encoded while decoding", GridFile{}, {Format::JPEG}},
            {"upright grid to PNG, encoded while decoding", GridFile{}, {Format::PNG}},
            {"grid with rows below its tiles", belowTheTiles, {Format::JPEG}},
            {"odd size with a profile, in planes", oddWithProfile, {Format::JPEG, true, false, 85}},
            {"rows below the tiles, in planes", belowTheTilesWithProfile, {Format::JPEG}},
            {"odd size with a profile to PNG", oddWithProfile, {Format::PNG}},
            {"Exif kept, so not rotated", withExif, {Format::JPEG, true}},
            {"turned by 90 while placed, JPEG", rotated90, {Format::JPEG}},
            {"turned by 180 while placed, PNG", rotated180, {Format::PNG}},
            {"turned by 270, YCbCr for the ICC profile", withProfileRotated270, {Format::JPEG, false, false, 75}},
            {"a grid of one tile", oneTile, {Format::PNG}},
            {"thumbnail", withExif, {Format::JPEG, false, true, 100}},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.name);
            const std::string source = WriteGrid(folder / "grid.heic", testCase.grid);
            const Outcome expected = ConvertStepByStep(source, testCase.conversion);
            ASSERT_EQ(expected.error, "");
            ExpectEveryPoolToConvertStepByStep(source, testCase.conversion);
        }
    }

    TEST_F(ParallelConversionTest, OutputsOfAFixedPictureKeepTheirBytes)
    {
        // Lossless tiles decode to exactly the pattern, whatever the HEVC encoder chose, so these
        // files depend only on the converter and on libjpeg-turbo and libdeflate, whose versions
        // (Debian 12's) fix their bytes. The fingerprints are those the converter gave when it
        // still worked on one thread, step after step (the PNG's taken anew when its image data
        // came to be compressed in bands and when 8-bit data came to be deflated at a faster
        // level, its samples the same each time); a change means its output changed.
        GridFile upright;
        upright.lossless = true;
        GridFile turned = upright;
        turned.rotation = 1;
        turned.iccProfile = true;
        GridFile uprightWithProfile = upright;
        uprightWithProfile.iccProfile = true;
        const struct
        {
            const char* name;
            GridFile grid;
            Format format;
            uint64_t fingerprint;
        } cases[] = {
            {"JPEG from RGB, encoded while decoding", upright, Format::JPEG, 0x580d5ecc406d832eull},
            {"JPEG from YCbCr, turned while placed", turned, Format::JPEG, 0x7068b793ec71a4ecull},
            {"JPEG from YCbCr planes, encoded while decoding", uprightWithProfile, Format::JPEG, 0xdb3f09a24a15d3adull},
            {"PNG, turned while placed", turned, Format::PNG, 0x503e95068b3de5baull},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.name);
            const std::string source = WriteGrid(folder / "fixed.heic", testCase.grid);
            HEIC::WorkerPool pool(2);
            const Outcome outcome = ConvertWith(pool, source, folder / "fixed.out", {testCase.format});
            ASSERT_EQ(outcome.error, "");
            EXPECT_EQ(Fingerprint(outcome.output), testCase.fingerprint)
                << std::hex << "0x" << Fingerprint(outcome.output);
        }
    }

    TEST_F(ParallelConversionTest, TheEarliestFailingTileGivesTheError)
    {
        // Tile 1 and tile 4 fail, each in its own way; whichever comes first in tile order wins,
        // after the lines of the tiles before it, however the pool's threads finish them.
        GridFile tenBitFirst;
        tenBitFirst.tenBitTiles = {1};
        tenBitFirst.brokenTiles = {4};
        GridFile brokenFirst;
        brokenFirst.brokenTiles = {1};
        brokenFirst.tenBitTiles = {4};
        GridFile brokenFirstInPlanes = brokenFirst;
        brokenFirstInPlanes.iccProfile = true;
        const struct
        {
            const char* name;
            GridFile grid;
            bool tenBitError;
        } cases[] = {
            {"10-bit tile first", tenBitFirst, true},
            {"tile without a picture first", brokenFirst, false},
            {"tile without a picture first, YCbCr kept in planes", brokenFirstInPlanes, false},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.name);
            const std::string source = WriteGrid(folder / "failing.heic", testCase.grid);
            for (const Format format : {Format::JPEG, Format::PNG})
            {
                const Outcome expected = ConvertStepByStep(source, {format});
                if (testCase.tenBitError)
                {
                    EXPECT_EQ(expected.error, "Invalid data size");
                }
                else
                {
                    // A tile without a slice is damaged before it reaches the decoder.
                    EXPECT_EQ(expected.error, "Coded image data is damaged");
                }
                EXPECT_EQ(expected.events.back().rfind("log Initializing the H265 codec", 0) == 0 ||
                              expected.events.back().rfind("log Decoded size is", 0) == 0,
                          true)
                    << expected.events.back();
                ExpectEveryPoolToConvertStepByStep(source, {format});
            }
        }
    }

    TEST_F(ParallelConversionTest, TilesOfDifferentSizesFailAfterEveryTileIsConverted)
    {
        GridFile grid;
        grid.oddLastTile = true;
        const std::string source = WriteGrid(folder / "uneven.heic", grid);
        for (const Format format : {Format::JPEG, Format::PNG})
        {
            EXPECT_EQ(ConvertStepByStep(source, {format}).error, "Invalid tile size");
            ExpectEveryPoolToConvertStepByStep(source, {format});
        }
        GridFile turned = grid;
        turned.rotation = 3;
        ExpectEveryPoolToConvertStepByStep(WriteGrid(folder / "uneven.heic", turned), {Format::JPEG});
    }

    TEST_F(ParallelConversionTest, ConvertersSharingAPoolGiveWhatEachGivesAlone)
    {
        // As heicconv -j 2: two conversions at once, both feeding one pool.
        GridFile turned;
        turned.rotation = 3;
        const std::string sources[] = {WriteGrid(folder / "a.heic", GridFile{}), WriteGrid(folder / "b.heic", turned)};
        const Outcome expected[] = {ConvertStepByStep(sources[0], {}), ConvertStepByStep(sources[1], {})};

        HEIC::WorkerPool shared(2);
        for (int round = 0; round < 3; ++round)
        {
            Outcome first;
            std::thread other([&] { first = ConvertWith(shared, sources[0], folder / "a.jpg", {}); });
            const Outcome second = ConvertWith(shared, sources[1], folder / "b.jpg", {});
            other.join();
            ExpectSameOutcome(first, expected[0]);
            ExpectSameOutcome(second, expected[1]);
        }
    }

    TEST_F(ParallelConversionTest, PhotoSamplesConvertAsStepByStep)
    {
        const struct
        {
            const char* file;
            Conversion conversion;
        } samples[] = {
            {"iphone7.heic", {Format::JPEG, true}},           // 48 tiles, Exif kept: encoded while decoding
            {"portrait_rotated.heic", {Format::JPEG, false}}, // turned by 90 while placed
        };
        for (const auto& sample : samples)
        {
            const std::string source = std::string(HEIC_SAMPLES_DIR) + "/" + sample.file;
            if (!std::filesystem::exists(source))
            {
                GTEST_SKIP() << source << " is not available";
            }
            SCOPED_TRACE(sample.file);
            const Outcome expected = ConvertStepByStep(source, sample.conversion);
            ASSERT_EQ(expected.error, "");
            HEIC::WorkerPool pool(2);
            ExpectSameOutcome(ConvertWith(pool, source, folder / "photo.jpg", sample.conversion), expected);
        }
    }
}
