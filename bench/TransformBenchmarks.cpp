// Time and peak memory of heicconv converting pictures that are turned, mirrored and cropped,
// against the same pictures upright: a photograph-sized grid (4032 x 3024) and a 200-megapixel
// one (16384 x 12288), each repeating one 512 x 512 coded tile, so that the fixtures stay small
// and quick to make. Every conversion runs heicconv in a child process (JPEG quality 90,
// --no-exif so that the pixels are transformed, the default worker pool) and is measured by its
// wall time and by the peak resident memory wait4 reports for it. Prints, per picture, the
// median time of the runs, the largest peak memory, and the ratio of the time to the upright
// picture's.
//
// Run from a Release build: bin/heic_transform_bench [RUNS] [HEICCONV]
//   RUNS      runs per picture (default 5)
//   HEICCONV  the heicconv binary (default: the one next to this program), for example an
//             earlier build to compare with

#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    constexpr uint32_t tileSide = 512;

    struct Picture
    {
        std::string name;
        uint32_t columns = 0;
        uint32_t rows = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<HEICTest::ByteVector> properties;
    };

    // A grid of columns x rows references to one coded tile, cut to width x height.
    void WriteGrid(const std::string& path, const HEICTest::ByteVector& tile, const Picture& picture)
    {
        HEICTest::HEICWriter writer;
        const HEIC::ItemID coded = writer.AddHEVCImage(tileSide, tileSide, tile);
        const std::vector<HEIC::ItemID> tiles(std::size_t{picture.columns} * picture.rows, coded);
        writer.SetPrimary(
            writer.AddGrid(picture.rows, picture.columns, picture.width, picture.height, tiles, picture.properties));
        writer.WriteTo(path);
    }

    struct Run
    {
        double seconds = 0;
        long peakKilobytes = 0;
    };

    // One conversion in a child process.
    Run Convert(const std::string& heicconv, const std::string& source, const std::string& outputFolder)
    {
        const std::vector<std::string> arguments = {heicconv, "convert", "--quiet", "--no-exif", "-q",
                                                    "90",     "-o",      outputFolder, source};
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
        {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // Nothing this program buffered may reach the child.
        std::fflush(stdout);
        std::cout.flush();
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child < 0)
        {
            throw std::runtime_error("cannot start heicconv");
        }
        if (child == 0)
        {
            // The output paths heicconv prints are of no interest.
            if (std::freopen("/dev/null", "w", stdout) == nullptr)
            {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            throw std::runtime_error("heicconv failed on " + source);
        }
        const auto end = std::chrono::steady_clock::now();
        return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
    }

    std::string DefaultHeicconv()
    {
        return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "heicconv").string();
    }
}

int main(int argc, char** argv)
{
    try
    {
        const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
        const std::string heicconv = argc > 2 ? argv[2] : DefaultHeicconv();
        if (access(heicconv.c_str(), X_OK) != 0)
        {
            std::cerr << "heic_transform_bench: no heicconv at " << heicconv << '\n';
            return 2;
        }

        const HEICTest::TemporaryFolder folder;
        const std::vector<uint8_t> pixels = HEICTest::NaturalPicture(tileSide, tileSide);
        const HEICTest::ByteVector tile = HEICTest::EncodeHEVC(
            tileSide, tileSide,
            [&](uint32_t x, uint32_t y)
            {
                const uint8_t* pixel = &pixels[3 * (std::size_t{y} * tileSide + x)];
                return HEICTest::RGBColour{pixel[0], pixel[1], pixel[2]};
            });

        const auto photo = [](const std::string& name, std::vector<HEICTest::ByteVector> properties)
        { return Picture{"12 MP " + name, 8, 6, 4032, 3024, std::move(properties)}; };
        const auto large = [](const std::string& name, std::vector<HEICTest::ByteVector> properties)
        { return Picture{"200 MP " + name, 32, 24, 16384, 12288, std::move(properties)}; };
        const std::vector<Picture> pictures = {
            photo("upright", {}),
            photo("turned 90 (irot 3)", {HEICTest::IROTBox(3)}),
            photo("turned 270 (irot 1)", {HEICTest::IROTBox(1)}),
            photo("mirrored (imir 0)", {HEICTest::IMIRBox(0)}),
            photo("cropped, turned (clap, irot 1)", {HEICTest::CLAPBox(4000, 3000, 2, 0), HEICTest::IROTBox(1)}),
            large("upright", {}),
            large("turned 90 (irot 3)", {HEICTest::IROTBox(3)}),
            large("turned 180 (irot 2)", {HEICTest::IROTBox(2)}),
            large("mirrored, turned (imir 1, irot 1)", {HEICTest::IMIRBox(1), HEICTest::IROTBox(1)}),
        };

        std::cout << "heicconv: " << heicconv << "\nruns per picture: " << runs << "\n";
        double uprightSeconds = 0;
        for (std::size_t index = 0; index < pictures.size(); ++index)
        {
            const Picture& picture = pictures[index];
            const std::string source = folder / ("picture" + std::to_string(index) + ".heic");
            WriteGrid(source, tile, picture);
            const std::string output = folder / "out";
            std::vector<double> seconds;
            long peak = 0;
            for (int run = 0; run < runs; ++run)
            {
                std::filesystem::remove_all(output);
                std::filesystem::create_directory(output);
                const Run measured = Convert(heicconv, source, output);
                seconds.push_back(measured.seconds);
                peak = std::max(peak, measured.peakKilobytes);
            }
            std::sort(seconds.begin(), seconds.end());
            const double median = seconds[seconds.size() / 2];
            if (picture.properties.empty())
            {
                uprightSeconds = median;
            }
            std::printf("%-44s %8.3f s   peak memory %7.1f MB   %.2f x upright\n", picture.name.c_str(), median,
                        static_cast<double>(peak) / 1024.0, median / uprightSeconds);
            std::filesystem::remove(source);
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "heic_transform_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
