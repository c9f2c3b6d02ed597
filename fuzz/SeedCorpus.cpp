// Writes the seed corpora of the fuzz targets, one folder per target, from the fixture
// writer's small but complete files and metadata blocks (see FeatureFiles.hpp), so the corpora
// hold nothing taken from elsewhere:
//
//   FOLDER/box_parser, FOLDER/heic_file   every feature file
//   FOLDER/conversion                     every feature file, each as it is (the usual
//                                         conversions) and with choice bytes for each of a
//                                         set of choices (ConversionChoices.hpp)
//   FOLDER/metadata                       Exif items, XMP packets, ICC profiles, "nclx" code
//                                         points and a JPEG file, behind the selector of each
//                                         operation that takes them (MetadataOperations.hpp)
//
//   fuzz_seeds FOLDER

#include "fuzz/ConversionChoices.hpp"
#include "fuzz/MetadataOperations.hpp"
#include "tests/fixtures/FeatureFiles.hpp"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using HEICTest::NamedFile;
    using Fuzz::MetadataOperation;

    void WriteSeed(const std::filesystem::path& folder, const std::string& name, const HEICTest::ByteVector& bytes)
    {
        std::filesystem::create_directories(folder);
        const std::filesystem::path path = folder / name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file.flush())
        {
            throw std::runtime_error(path.string() + ": cannot write");
        }
    }

    std::vector<NamedFile> Joined(std::vector<NamedFile> first, const std::vector<NamedFile>& second)
    {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    // Choice sets that together ask for every choice at least twice: each format, the tiny
    // and the extreme shrinks, the colour, metadata and picture choices.
    std::vector<std::pair<std::string, Fuzz::ChoiceBytes>> ChoiceSets()
    {
        using Fuzz::MakeChoiceBytes;
        return {
            {"webp-q50-strip", MakeChoiceBytes({{"format", 2}, {"quality", 51}, {"strip location", 1}})},
            {"webp-lossless-srgb", MakeChoiceBytes({{"format", 2}, {"lossless", 1}, {"srgb", 1}})},
            {"tiff-srgb-depth8-time", MakeChoiceBytes({{"format", 3}, {"srgb", 1}, {"depth 8", 1}, {"time from exif", 1}})},
            {"tiff-strip-size20", MakeChoiceBytes({{"format", 3}, {"strip location", 1}, {"maximum size", 20}})},
            {"png-size8-background", MakeChoiceBytes({{"format", 1}, {"maximum size", 8}, {"background red", 200},
                                                      {"background blue", 90}})},
            {"jpeg-size1-srgb-time", MakeChoiceBytes({{"maximum size", 1}, {"srgb", 1}, {"time from exif", 1}})},
            {"jpeg-size2-q0-noexif", MakeChoiceBytes({{"maximum size", 2}, {"quality", 1}, {"no exif", 1}})},
            {"png-all-images-memory", MakeChoiceBytes({{"format", 1}, {"pictures", 2}, {"in memory", 1}})},
            {"webp-thumbnail", MakeChoiceBytes({{"format", 2}, {"pictures", 1}})},
            {"tiff-item3", MakeChoiceBytes({{"format", 3}, {"pictures", 3}, {"item index", 3}})},
        };
    }

    void WriteConversionSeeds(const std::filesystem::path& folder, const std::vector<NamedFile>& files)
    {
        for (const NamedFile& file : files)
        {
            WriteSeed(folder, file.name, file.bytes);
            for (const auto& [name, choices] : ChoiceSets())
            {
                WriteSeed(folder, file.name + "." + name, Fuzz::AppendChoices(file.bytes, choices));
            }
        }
    }

    void WriteMetadataSeed(const std::filesystem::path& folder, const NamedFile& block, MetadataOperation operation,
                           uint8_t variant)
    {
        HEICTest::ByteVector bytes = {Fuzz::MetadataSelector(operation, variant)};
        bytes.insert(bytes.end(), block.bytes.begin(), block.bytes.end());
        WriteSeed(folder, block.name + "." + std::to_string(bytes.front()), bytes);
    }

    void WriteMetadataSeeds(const std::filesystem::path& folder)
    {
        const HEICTest::MetadataBlocks blocks = HEICTest::MetadataFeatureBlocks();
        for (const NamedFile& item : blocks.exifItems)
        {
            for (uint8_t changes = 0; changes < 4; ++changes)
            {
                WriteMetadataSeed(folder, item, MetadataOperation::ExifItem, changes);
            }
            WriteMetadataSeed(folder, item, MetadataOperation::IntoOutput, 3); // into TIFF
        }
        for (const NamedFile& jpeg : blocks.jpegFiles)
        {
            WriteMetadataSeed(folder, jpeg, MetadataOperation::JPEGCaptureTime, 0);
        }
        for (const NamedFile& packet : blocks.xmpPackets)
        {
            for (uint8_t variant = 0; variant < 16; variant += 5) // each change and each limit
            {
                WriteMetadataSeed(folder, packet, MetadataOperation::XMPPacket, variant);
            }
            WriteMetadataSeed(folder, packet, MetadataOperation::IntoOutput, 8); // into JPEG
        }
        for (const NamedFile& profile : blocks.iccProfiles)
        {
            WriteMetadataSeed(folder, profile, MetadataOperation::ICCProfile, 0);
            WriteMetadataSeed(folder, profile, MetadataOperation::IntoOutput, 4 + 1); // into PNG
        }
        // Code points of each kind: Display P3, BT.2020 with BT.709 transfer, BT.601 with gamma
        // 2.2, and an HDR transfer that no display profile expresses.
        const std::vector<NamedFile> codePoints = {
            {"nclx-p3", {0, 12, 0, 13}},
            {"nclx-bt2020", {0, 9, 0, 1}},
            {"nclx-bt601", {0, 6, 0, 4}},
            {"nclx-pq", {0, 9, 0, 16}},
        };
        for (const NamedFile& description : codePoints)
        {
            WriteMetadataSeed(folder, description, MetadataOperation::ColourDescription, 0);
        }
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    try
    {
        const std::filesystem::path folder = argv[1];
        const std::vector<NamedFile> converted = HEICTest::ConverterFeatureFiles();
        const std::vector<NamedFile> everyFile =
            Joined(Joined(converted, HEICTest::ParserFeatureFiles()), HEICTest::MetadataFeatureFiles());
        for (const char* target : {"box_parser", "heic_file"})
        {
            for (const NamedFile& seed : everyFile)
            {
                WriteSeed(folder / target, seed.name, seed.bytes);
            }
        }
        WriteConversionSeeds(folder / "conversion", everyFile);
        WriteMetadataSeeds(folder / "metadata");
    }
    catch (const std::exception& error)
    {
        std::cerr << "fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
