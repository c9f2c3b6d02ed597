// Damaged files through the built heicconv: each generated file and each sample file, cut at
// many lengths and with bytes flipped at many positions. Whatever the damage, the process ends
// by itself (no signal, no sanitizer report, no hang), every file that fails is named in a
// "PATH: MESSAGE" line, and only the files that converted have an output file.
//
// The variants of one source go through a single heicconv run; when a run dies, each of its
// variants is run alone to name the culprits.

#include "tests/fixtures/ProcessRunner.hpp"
#include "tests/fixtures/ChildProcess.hpp"
#include "tests/fixtures/FeatureFiles.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    using HEICTest::NamedFile;
    using HEICTest::TemporaryFolder;
    using Robustness::ProcessResult;
    using Robustness::RunProcess;

    const std::string heicconv = HEIC_BINARY_DIR "/bin/heicconv";

    // Cuts and flips per region of a source: the box structure before the media data, where
    // damage changes what is parsed, and the media data, where it changes what is decoded.
    constexpr std::size_t structureCuts = 6;
    constexpr std::size_t mediaCuts = 3;
    constexpr std::size_t structureFlips = 10;
    constexpr std::size_t mediaFlips = 4;
    constexpr uint8_t flipMasks[] = {0xFF, 0x80, 0x01, 0x7F};

    struct Variant
    {
        std::string stem; // file name without extension, unique in a run
        std::vector<uint8_t> bytes;
    };

    uint32_t BigEndian32(const std::vector<uint8_t>& bytes, std::size_t at)
    {
        return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) |
               uint32_t{bytes[at + 3]};
    }

    // Where the first top-level "mdat" payload starts, or the file size when there is none
    // (or the top-level boxes cannot be followed that far).
    std::size_t MediaDataStart(const std::vector<uint8_t>& bytes)
    {
        std::size_t position = 0;
        while (bytes.size() - position >= 8)
        {
            const uint64_t size = BigEndian32(bytes, position);
            const std::string type(bytes.begin() + static_cast<std::ptrdiff_t>(position + 4),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(position + 8));
            if (type == "mdat")
            {
                return position + 8;
            }
            if (size < 8 || size > bytes.size() - position)
            {
                break;
            }
            position += size;
        }
        return bytes.size();
    }

    // count positions spread evenly over [begin, end), each in the middle of its share.
    std::vector<std::size_t> Spread(std::size_t begin, std::size_t end, std::size_t count)
    {
        std::vector<std::size_t> positions;
        if (end <= begin)
        {
            return positions;
        }
        for (std::size_t index = 0; index < count; ++index)
        {
            positions.push_back(begin + (end - begin) * (2 * index + 1) / (2 * count));
        }
        return positions;
    }

    std::string StemOf(const std::string& name)
    {
        const auto dot = name.rfind('.');
        return dot == std::string::npos ? name : name.substr(0, dot);
    }

    // The source itself, cut short, and with single bytes changed.
    std::vector<Variant> VariantsOf(const NamedFile& source)
    {
        const std::string stem = StemOf(source.name);
        const std::vector<uint8_t>& bytes = source.bytes;
        const std::size_t media = MediaDataStart(bytes);

        std::vector<Variant> variants{{stem, bytes}};

        std::set<std::size_t> cuts = {1, 3, 8, 16, bytes.size() - 1};
        for (const std::size_t cut : Spread(17, media, structureCuts))
        {
            cuts.insert(cut);
        }
        for (const std::size_t cut : Spread(media, bytes.size(), mediaCuts))
        {
            cuts.insert(cut);
        }
        for (const std::size_t cut : cuts)
        {
            if (cut > 0 && cut < bytes.size())
            {
                variants.push_back({stem + ".cut-" + std::to_string(cut), {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}});
            }
        }

        std::vector<std::size_t> flips = Spread(0, media, structureFlips);
        const std::vector<std::size_t> mediaPositions = Spread(media, bytes.size(), mediaFlips);
        flips.insert(flips.end(), mediaPositions.begin(), mediaPositions.end());
        // A short region gives some positions twice; each is flipped once.
        flips.erase(std::unique(flips.begin(), flips.end()), flips.end());
        for (std::size_t index = 0; index < flips.size(); ++index)
        {
            const uint8_t mask = flipMasks[index % std::size(flipMasks)];
            std::vector<uint8_t> flipped = bytes;
            flipped[flips[index]] ^= mask;
            variants.push_back({stem + ".flip-" + std::to_string(flips[index]) + "-" + std::to_string(mask), flipped});
        }
        return variants;
    }

    bool StartsWith(const std::string& text, const std::string& prefix)
    {
        return text.rfind(prefix, 0) == 0;
    }

    ProcessResult Convert(const std::vector<std::string>& inputs, const std::string& outputFolder,
                          const std::string& format)
    {
        std::vector<std::string> arguments = {heicconv, "convert", "--quiet", "-o", outputFolder, "-f", format};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        return RunProcess(arguments);
    }

    // Runs the variants of one source through heicconv in one run and checks every outcome.
    void ExpectEveryVariantHandled(const std::vector<Variant>& variants, const std::string& format)
    {
        const TemporaryFolder inputs;
        const TemporaryFolder outputs;
        const std::string extension = format == "png" ? ".png" : ".jpg";

        std::vector<std::string> paths;
        for (const Variant& variant : variants)
        {
            paths.push_back(inputs.Write(variant.stem + ".heic", variant.bytes));
        }

        const ProcessResult run = Convert(paths, outputs.Path(), format);
        if (!run.exited)
        {
            // Name the variants that end the process on their own.
            std::vector<std::string> culprits;
            for (const std::string& path : paths)
            {
                const TemporaryFolder alone;
                const ProcessResult single = Convert({path}, alone.Path(), format);
                if (!single.exited)
                {
                    culprits.push_back(path.substr(path.rfind('/') + 1) + " (" + single.Describe() + ")");
                }
            }
            std::string names;
            for (const std::string& culprit : culprits)
            {
                names += "\n  " + culprit;
            }
            ADD_FAILURE() << "heicconv ended by " << run.Describe() << "; alone:" << names << "\n"
                          << run.errors.substr(0, 4000);
            return;
        }

        // Standard output lists the files written; standard error names each failed file.
        std::set<std::string> converted;
        for (const std::string& line : TextLines(run.output))
        {
            EXPECT_TRUE(std::filesystem::exists(line)) << line;
            converted.insert(line);
        }
        std::map<std::string, std::string> messages;
        for (const std::string& line : TextLines(run.errors))
        {
            if (StartsWith(line, "Converted ") || StartsWith(line, "Skipped "))
            {
                continue;
            }
            const auto named = std::find_if(paths.begin(), paths.end(), [&](const std::string& path) {
                return StartsWith(line, path + ": ") && line.size() > path.size() + 2;
            });
            if (named == paths.end())
            {
                ADD_FAILURE() << "not a PATH: MESSAGE line: " << line;
                continue;
            }
            EXPECT_TRUE(messages.emplace(*named, line.substr(named->size() + 2)).second) << "twice: " << line;
        }

        std::set<std::string> expectedOutputs;
        for (std::size_t index = 0; index < variants.size(); ++index)
        {
            const std::string destination = outputs / (variants[index].stem + extension);
            const bool wasConverted = converted.count(destination) != 0;
            const bool failed = messages.count(paths[index]) != 0;
            EXPECT_NE(wasConverted, failed) << variants[index].stem << ": converted " << wasConverted
                                            << ", message " << failed;
            if (wasConverted)
            {
                expectedOutputs.insert(variants[index].stem + extension);
            }
        }
        const auto listed = outputs.EntryNames();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expectedOutputs)
            << "only converted files may leave an output, and no temporary file may stay";
        EXPECT_EQ(run.exitCode, messages.empty() ? 0 : 1);
    }

    std::vector<NamedFile> SampleFiles()
    {
        std::vector<NamedFile> samples;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(HEIC_SAMPLES_DIR, error))
        {
            const std::string name = entry.path().filename().string();
            if (!entry.is_regular_file() || StemOf(name) == name || name == "README.md")
            {
                continue;
            }
            std::ifstream stream(entry.path(), std::ios::binary);
            samples.push_back({name, {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()}});
        }
        std::sort(samples.begin(), samples.end(), [](const NamedFile& a, const NamedFile& b) { return a.name < b.name; });
        return samples;
    }

    bool IsJPEG(const std::vector<uint8_t>& bytes)
    {
        return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
    }

    TEST(HostileInput, DamagedGeneratedFilesFailWithAMessageAndLeaveNoOutput)
    {
        ASSERT_TRUE(std::filesystem::exists(heicconv)) << heicconv;
        for (const NamedFile& source : HEICTest::ConverterFeatureFiles())
        {
            SCOPED_TRACE(source.name);
            const auto variants = VariantsOf(source);
            ExpectEveryVariantHandled(variants, "jpeg");
            ExpectEveryVariantHandled(variants, "png");
        }
    }

    TEST(HostileInput, DamagedSampleFilesFailWithAMessageAndLeaveNoOutput)
    {
        ASSERT_TRUE(std::filesystem::exists(heicconv)) << heicconv;
        const std::vector<NamedFile> samples = SampleFiles();
        if (samples.empty())
        {
            GTEST_SKIP() << "no sample files in " << HEIC_SAMPLES_DIR;
        }
        for (const NamedFile& sample : samples)
        {
            SCOPED_TRACE(sample.name);
            const auto variants = VariantsOf(sample);
            ExpectEveryVariantHandled(variants, "jpeg");
            // A JPEG file under a HEIC name is copied for JPEG output, but decoded for PNG.
            if (IsJPEG(sample.bytes))
            {
                ExpectEveryVariantHandled(variants, "png");
            }
        }
    }
}
