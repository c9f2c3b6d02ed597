// Damaged coded data through the built heicconv: zeros, random bytes, a cut and flipped bits in
// the coded data of generated photos, and damaged copies of the sample photos in one folder with
// the whole ones. Every damaged photo fails (its "PATH: MESSAGE" line, exit status 1, no output);
// every whole one converts.

#include "heic/file/File.hpp"
#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/ChildProcess.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/GeneratedFiles.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using HEICTest::TemporaryFolder;
    using Robustness::ProcessResult;
    using Robustness::RunProcess;

    const std::string heicconv = HEIC_BINARY_DIR "/bin/heicconv";

    using Bytes = std::vector<uint8_t>;

    // The coded item a picture is decoded from first: the item itself, or the first input of a
    // grid, an identity or an overlay.
    HEIC::ItemID FirstCodedItem(const HEIC::File& file, HEIC::ItemID item)
    {
        for (int depth = 0; depth < 4; ++depth)
        {
            const std::string type = file.GetItemType(item);
            if (type == "hvc1" || type == "av01")
            {
                return item;
            }
            const auto inputs = HEIC::TargetsOf(file.GetItemReferences({.type = "dimg", .from = item}));
            if (inputs.empty())
            {
                return 0;
            }
            item = inputs.front();
        }
        return 0;
    }

    // Where the payload of the photo's first coded item lies in the file: [begin, end).
    struct Span
    {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool hevc = false;
    };

    Span CodedDataOf(const std::string& path, const Bytes& bytes)
    {
        const HEIC::File file(path);
        const HEIC::ItemID item = FirstCodedItem(file, file.GetPrimaryItemID());
        if (item == 0)
        {
            return {};
        }
        Bytes payload;
        file.GetItemData(item, payload);
        const auto found = std::search(bytes.begin(), bytes.end(), payload.begin(), payload.end());
        if (payload.empty() || found == bytes.end())
        {
            return {};
        }
        const auto begin = static_cast<std::size_t>(found - bytes.begin());
        return {begin, begin + payload.size(), file.GetItemType(item) == "hvc1"};
    }

    // The kinds of damage, each applied to the coded data span of a photo.
    enum class Damage
    {
        Zeros,  // 24 zero bytes a third into the coded data
        Random, // 64 random bytes a third into it
        Cut,    // the file ends in its middle
        Flips,  // eight bits flipped across it
    };

    const char* NameOf(Damage damage)
    {
        switch (damage)
        {
        case Damage::Zeros:
            return "zeros";
        case Damage::Random:
            return "random";
        case Damage::Cut:
            return "cut";
        case Damage::Flips:
            return "flips";
        }
        return "";
    }

    Bytes Damaged(const Bytes& bytes, const Span& span, Damage damage)
    {
        // The first bytes hold the unit's length, its header and the slice header.
        const std::size_t start = span.begin + std::min<std::size_t>(16, (span.end - span.begin) / 4);
        const std::size_t length = span.end - start;
        const std::size_t third = start + length / 3;
        Bytes copy = bytes;
        switch (damage)
        {
        case Damage::Zeros:
            std::fill(copy.begin() + static_cast<std::ptrdiff_t>(third),
                      copy.begin() + static_cast<std::ptrdiff_t>(std::min(third + 24, span.end)), 0);
            break;
        case Damage::Random:
        {
            std::mt19937 random(static_cast<uint32_t>(length));
            for (std::size_t at = third; at < std::min(third + 64, span.end); ++at)
            {
                copy[at] = static_cast<uint8_t>(random());
            }
            break;
        }
        case Damage::Cut:
            copy.resize(start + length / 2);
            break;
        case Damage::Flips:
            for (std::size_t index = 0; index < 8; ++index)
            {
                copy[start + length * (2 * index + 1) / 16] ^= static_cast<uint8_t>(1u << index);
            }
            break;
        }
        return copy;
    }

    struct Outcome
    {
        ProcessResult run;
        std::set<std::string> written;            // standard output
        std::map<std::string, std::string> failed; // path to message, from standard error
    };

    // heicconv convert of a folder, with the written files and the failures read back.
    Outcome ConvertFolder(const std::string& folder, const std::string& output)
    {
        Outcome outcome;
        outcome.run = RunProcess({heicconv, "convert", "--quiet", "-o", output, folder});
        for (const std::string& line : TextLines(outcome.run.output))
        {
            outcome.written.insert(line.substr(output.size() + 1));
        }
        for (const std::string& line : TextLines(outcome.run.errors))
        {
            const auto colon = line.find(": ");
            if (colon != std::string::npos)
            {
                outcome.failed[std::filesystem::path(line.substr(0, colon)).filename().string()] =
                    line.substr(colon + 2);
            }
        }
        return outcome;
    }

    struct GeneratedPhoto
    {
        std::string name;
        Bytes bytes;
        // Its HEVC streams carry an MD5 decoded picture hash.
        bool pictureHash = false;
    };

    Bytes GridPhoto(bool pictureHash)
    {
        constexpr uint32_t side = 128;
        const Bytes rgb = HEICTest::NaturalPicture(2 * side, 2 * side);
        HEICTest::HEVCSettings settings;
        settings.pictureHash = pictureHash;
        HEICTest::HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (uint32_t tile = 0; tile < 4; ++tile)
        {
            const uint32_t left = (tile % 2) * side;
            const uint32_t top = (tile / 2) * side;
            tiles.push_back(writer.AddHEVCImage(
                side, side,
                HEICTest::EncodeHEVC(
                    side, side,
                    [&](uint32_t x, uint32_t y)
                    {
                        const std::size_t at = ((top + y) * 2 * side + left + x) * 3;
                        return HEICTest::RGBColour{rgb[at], rgb[at + 1], rgb[at + 2]};
                    },
                    settings)));
        }
        writer.SetPrimary(writer.AddGrid(2, 2, 2 * side, 2 * side, tiles));
        return writer.Bytes();
    }

    // Generated photos: a lossy picture, a lossless one and a grid of four lossy tiles, and
    // the grid again with picture hashes.
    std::vector<GeneratedPhoto> GeneratedPhotos()
    {
        std::vector<GeneratedPhoto> photos;
        photos.push_back({"detailed", Robustness::DetailedImageFile()});
        HEICTest::HEICWriter lossless;
        lossless.SetPrimary(lossless.AddHEVCImage(128, 96, ConverterTest::QuadrantPictureHEVC(128, 96)));
        photos.push_back({"lossless", lossless.Bytes()});
        photos.push_back({"grid", GridPhoto(false)});
        photos.push_back({"hashed-grid", GridPhoto(true), true});
        return photos;
    }

    // The table: each generated photo with each damage that is told from a picture, in one
    // folder beside the whole photos. Zeros written over coded data and a cut inside it are told
    // apart in every stream. Random bytes and flipped bits mostly leave the coded data's syntax
    // whole, and neither libavcodec's HEVC decoder nor libdav1d then notices them; they are
    // told apart where the stream carries a picture hash to check the picture against.
    TEST(DamagedData, NoDamagedFixtureConverts)
    {
        ASSERT_TRUE(std::filesystem::exists(heicconv)) << heicconv;
        const TemporaryFolder inputs;
        const TemporaryFolder outputs;
        std::set<std::string> damagedNames;
        std::vector<std::string> wholeOutputs;
        for (const GeneratedPhoto& photo : GeneratedPhotos())
        {
            const std::string whole = inputs.Write(photo.name + ".heic", photo.bytes);
            wholeOutputs.push_back(photo.name + ".jpg");
            const Span span = CodedDataOf(whole, photo.bytes);
            ASSERT_GT(span.end, span.begin) << photo.name;
            std::vector<Damage> damages = {Damage::Zeros, Damage::Cut};
            if (photo.pictureHash)
            {
                damages.insert(damages.end(), {Damage::Random, Damage::Flips});
            }
            for (const Damage damage : damages)
            {
                const std::string damagedName = photo.name + "." + NameOf(damage) + ".heic";
                inputs.Write(damagedName, Damaged(photo.bytes, span, damage));
                damagedNames.insert(damagedName);
            }
        }
        std::sort(wholeOutputs.begin(), wholeOutputs.end());

        const Outcome outcome = ConvertFolder(inputs.Path(), outputs.Path());
        ASSERT_TRUE(outcome.run.exited) << outcome.run.Describe();
        EXPECT_EQ(outcome.run.exitCode, 1);
        EXPECT_EQ(outcome.written, std::set<std::string>(wholeOutputs.begin(), wholeOutputs.end()));
        for (const std::string& name : damagedNames)
        {
            EXPECT_TRUE(outcome.failed.contains(name)) << name << " converted:\n" << outcome.run.errors;
        }
        EXPECT_EQ(outcome.failed.size(), damagedNames.size()) << outcome.run.errors;
        EXPECT_EQ(outputs.EntryNames(), wholeOutputs);
    }

    std::map<std::string, Bytes> SamplePhotos()
    {
        std::map<std::string, Bytes> samples;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(HEIC_SAMPLES_DIR, error))
        {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() &&
                (extension == ".heic" || extension == ".heif" || extension == ".avif" || extension == ".hif"))
            {
                std::ifstream stream(entry.path(), std::ios::binary);
                samples[entry.path().filename().string()] = {std::istreambuf_iterator<char>(stream),
                                                              std::istreambuf_iterator<char>()};
            }
        }
        return samples;
    }

    // Every sample that converts, with damaged copies beside it in one folder: each copy cut
    // short inside the coded data of its picture, and each HEVC one with zeros written over that
    // data. The copies all fail, the samples all convert. (Random bytes and flipped bits that
    // leave the coded data's syntax valid are not always told apart from a picture by the
    // decoders; the generated table above holds such cases that are.)
    TEST(DamagedData, DamagedSampleCopiesFailAndTheSamplesConvert)
    {
        ASSERT_TRUE(std::filesystem::exists(heicconv)) << heicconv;
        const auto samples = SamplePhotos();
        if (samples.empty())
        {
            GTEST_SKIP() << "no sample files in " << HEIC_SAMPLES_DIR;
        }
        const TemporaryFolder inputs;
        const TemporaryFolder outputs;
        std::set<std::string> good;
        std::set<std::string> damaged;
        for (const auto& [name, bytes] : samples)
        {
            // Only the samples that convert on their own take part.
            const std::string path = inputs.Write(name, bytes);
            {
                const TemporaryFolder alone;
                const ProcessResult run = RunProcess({heicconv, "convert", "--quiet", "-o", alone.Path(), path});
                if (!run.exited || run.exitCode != 0)
                {
                    std::filesystem::remove(path);
                    continue;
                }
            }
            Span span;
            try
            {
                span = CodedDataOf(path, bytes);
            }
            catch (const std::exception&)
            {
            }
            good.insert(name);
            if (span.end <= span.begin)
            {
                continue; // a JPEG file under a photo's name
            }
            const auto dot = name.rfind('.');
            std::vector<Damage> damages = {Damage::Cut};
            if (span.hevc)
            {
                damages.push_back(Damage::Zeros);
            }
            for (const Damage damage : damages)
            {
                const std::string copy = name.substr(0, dot) + "." + NameOf(damage) + name.substr(dot);
                inputs.Write(copy, Damaged(bytes, span, damage));
                damaged.insert(copy);
            }
        }
        ASSERT_FALSE(good.empty());

        const Outcome outcome = ConvertFolder(inputs.Path(), outputs.Path());
        ASSERT_TRUE(outcome.run.exited) << outcome.run.Describe();
        EXPECT_EQ(outcome.run.exitCode, damaged.empty() ? 0 : 1);
        std::set<std::string> failed;
        for (const auto& [name, message] : outcome.failed)
        {
            failed.insert(name);
        }
        EXPECT_EQ(failed, damaged) << outcome.run.errors;
        EXPECT_EQ(outcome.written.size(), good.size()) << outcome.run.output;
        for (const std::string& name : good)
        {
            const std::string stem = name.substr(0, name.rfind('.'));
            EXPECT_TRUE(std::any_of(outcome.written.begin(), outcome.written.end(),
                                    [&](const std::string& written) { return written.rfind(stem + ".", 0) == 0; }))
                << name << " did not convert";
        }
    }
}
