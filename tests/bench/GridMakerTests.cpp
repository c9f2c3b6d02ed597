// heic_make_grid as bench/matrix.sh runs it: a photo's PNG made by heicconv, repeated into a grid of
// HEVC tiles, then every conversion of the benchmark table's row (JPEG, PNG, WebP, TIFF and both
// thumbnails), on a grid of 4 x 3 small tiles instead of 32 x 24 large ones.

#include "heic/file/File.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    using ConverterTest::DecodedImage;
    using ConverterTest::ReadFileBytes;
    using HEICTest::TemporaryFolder;

    // A small photo keeps HEVC encoding and the four conversions quick.
    constexpr uint32_t photoWidth = 96;
    constexpr uint32_t photoHeight = 80;

    // Every program is run from the bin folder of the build tree named by HEIC_BINARY_DIR.
    std::string Program(const std::string& name)
    {
        return std::string(HEIC_BINARY_DIR) + "/bin/" + name;
    }

    void ExpectSuccess(const ProcessResult& result)
    {
        // Passes only on a normal exit with status 0; on failure both output streams are printed.
        EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.out << result.err;
    }

    // The benchmark repeats the phone photo's PNG that heicconv writes; this is a small photo's.
    std::string WritePhotoPNG(const TemporaryFolder& folder)
    {
        // The encoder's pixel callback reads the RGB triples row by row, at index 3 * (y * 96 +
        // x).
        const std::vector<uint8_t> pixels = HEICTest::NaturalPicture(photoWidth, photoHeight);
        HEICTest::HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(photoWidth, photoHeight,
                                              HEICTest::EncodeHEVC(photoWidth, photoHeight,
                                                                   [&](uint32_t x, uint32_t y)
                                                                   {
                                                                       const uint8_t* pixel = &pixels[3 * (y * photoWidth + x)];
                                                                       return HEICTest::RGBColour{pixel[0], pixel[1], pixel[2]};
                                                                   })));
        // With -o set to the same folder, heicconv writes photo.png beside photo.heic, and the
        // returned path depends on that name.
        writer.WriteTo(folder / "photo.heic");
        ExpectSuccess(RunProcess(Program("heicconv"),
                                 {"convert", "--quiet", "-f", "png", "--no-exif", "-o", folder.Path(), folder / "photo.heic"}));
        return folder / "photo.png";
    }

    // The picture the grid should show: the source repeated, every other copy mirrored.
    std::vector<uint8_t> MirroredRepeat(const DecodedImage& source, uint64_t width, uint64_t height)
    {
        // Maps a position into a period of twice the length and reflects its second half; for a
        // length of 96, positions 95 and 96 both give 95, and 191 and 192 both give 0.
        const auto mirrored = [](uint64_t position, uint64_t length)
        {
            const uint64_t inPeriod = position % (2 * length);
            return inPeriod < length ? inPeriod : 2 * length - 1 - inPeriod;
        };
        std::vector<uint8_t> pixels;
        for (uint64_t y = 0; y < height; ++y)
        {
            for (uint64_t x = 0; x < width; ++x)
            {
                // Each axis is mirrored on its own, so odd tile columns are flipped left to right
                // and odd tile rows top to bottom.
                const uint8_t* pixel = source.At(mirrored(x, source.width), mirrored(y, source.height));
                pixels.insert(pixels.end(), pixel, pixel + 3);
            }
        }
        return pixels;
    }

    // The only file heicconv wrote into folder.
    std::vector<uint8_t> OnlyOutput(const std::string& folder)
    {
        const std::vector<std::string> names = TemporaryFolder::EntryNames(folder);
        EXPECT_EQ(names.size(), 1U);
        // Empty bytes when nothing was written, after the count check has already reported the
        // failure.
        return names.empty() ? std::vector<uint8_t>{} : ReadFileBytes(folder + "/" + names.front());
    }

    // width and height are the grid's size; fromPhoto chooses the photo's PNG passed with -p over
    // a synthetic picture, and thumbnail says whether the made file should carry one.
    struct GridCase
    {
        const char* name;
        std::vector<std::string> options;
        uint32_t width = 0;
        uint32_t height = 0;
        bool fromPhoto = true;
        bool thumbnail = true;
    };

    // Only the name is printed, so a failure names its case instead of dumping every field.
    void PrintTo(const GridCase& grid, std::ostream* stream)
    {
        *stream << grid.name;
    }

    class GridMakerTest : public testing::TestWithParam<GridCase>
    {
    };

    TEST_P(GridMakerTest, GridConvertsToEveryOutputOfTheBenchmarkRow)
    {
        const GridCase& grid = GetParam();
        const TemporaryFolder folder;
        std::vector<std::string> arguments = grid.options;
        DecodedImage source;
        if (grid.fromPhoto)
        {
            // The expected picture is decoded from the very PNG handed to heic_make_grid, so both
            // sides start from the same pixels.
            const std::string png = WritePhotoPNG(folder);
            source = ConverterTest::DecodePNG(ReadFileBytes(png));
            arguments.insert(arguments.end(), {"-p", png});
        }
        else
        {
            // A synthetic source is already grid-sized, so MirroredRepeat returns it unchanged:
            // every position is below the length and maps to itself.
            source = {grid.width, grid.height, HEICTest::NaturalPicture(grid.width, grid.height)};
        }
        const std::string file = folder / "grid.heic";
        // The grid's width, height and output file follow the options as positional arguments.
        arguments.insert(arguments.end(), {std::to_string(grid.width), std::to_string(grid.height), file});
        ExpectSuccess(RunProcess(Program("heic_make_grid"), arguments));
        {
            // Scoped so the file is closed again before heicconv reads it.
            const HEIC::File made(file);
            EXPECT_EQ(made.GetThumbnailItemID() != 0, grid.thumbnail);
        }

        // The second word of each option list names the conversion: "90" stands for the default
        // JPEG output and also names its output folder and picks the decoder below.
        const std::vector<std::vector<std::string>> conversions = {
            {"-q", "90"}, {"-f", "png"}, {"-f", "webp", "-q", "90"}, {"-f", "tiff"}};
        for (const std::vector<std::string>& options : conversions)
        {
            SCOPED_TRACE(options[1]);
            // Each conversion writes into its own folder, so OnlyOutput finds only that
            // conversion's file.
            const std::string output = folder / ("out-" + options[1]);
            std::filesystem::create_directory(output);
            std::vector<std::string> convert = {"convert", "--quiet", "-o", output};
            convert.insert(convert.end(), options.begin(), options.end());
            convert.push_back(file);
            ExpectSuccess(RunProcess(Program("heicconv"), convert));
            const std::vector<uint8_t> bytes = OnlyOutput(output);
            uint64_t width = 0;
            uint64_t height = 0;
            if (options[1] == "png")
            {
                const DecodedImage image = ConverterTest::DecodePNG(bytes);
                width = image.width;
                height = image.height;
                // Tiles in the wrong place, turned or mirrored the wrong way fall far below this.
                if (image.width == grid.width && image.height == grid.height)
                {
                    // The comparison runs only when the size matches; a wrong size is reported by
                    // the checks after the branches.
                    EXPECT_GT(OutputTest::PSNR(MirroredRepeat(source, grid.width, grid.height), image.pixels), 30.0);
                }
            }
            else if (options[1] == "webp")
            {
                const OutputTest::DecodedWebP image = OutputTest::ReadWebP(bytes);
                width = static_cast<uint64_t>(image.width);
                height = static_cast<uint64_t>(image.height);
            }
            else if (options[1] == "tiff")
            {
                const OutputTest::DecodedTIFF image = OutputTest::ReadTIFF(bytes);
                width = image.width;
                height = image.height;
            }
            else
            {
                const DecodedImage image = ConverterTest::DecodeJPEG(bytes);
                width = image.width;
                height = image.height;
            }
            EXPECT_EQ(width, grid.width);
            EXPECT_EQ(height, grid.height);
        }

        // The smaller thumbnail comes from the embedded one where there is one, the larger from
        // the grid itself.
        for (const uint64_t side : {64U, 200U})
        {
            SCOPED_TRACE(side);
            const std::string thumbnail = folder / ("thumbnail" + std::to_string(side) + ".png");
            ExpectSuccess(RunProcess(Program("heicconv"), {"thumbnail", "-s", std::to_string(side), file, thumbnail}));
            const DecodedImage image = ConverterTest::DecodePNG(ReadFileBytes(thumbnail));
            EXPECT_EQ(std::max(image.width, image.height), side);
        }
    }

    // The cut case's 250 x 180 is not a multiple of the 64-pixel tile, so the edge tiles are cut;
    // the last case gives -n and expects no thumbnail, and each test is named after its case.
    INSTANTIATE_TEST_SUITE_P(
        Grids, GridMakerTest,
        testing::Values(GridCase{"WholeTilesFromAPhoto", {"-t", "64"}, 256, 192},
                        GridCase{"CutTilesFromAPhoto", {"-t", "64", "-j", "1"}, 250, 180},
                        GridCase{"SyntheticWithoutThumbnail", {"-t", "64", "-n"}, 256, 192, false, false}),
        [](const testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });
}
