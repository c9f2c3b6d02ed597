#include "tests/robustness/GeneratedFiles.hpp"

#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/SyntheticPictures.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Robustness
{
    std::vector<uint8_t> DetailedImageFile()
    {
        constexpr uint32_t side = 256;
        const std::vector<uint8_t> rgb = HEICTest::NaturalPicture(side, side);
        const auto yuv = HEICTest::MakeYUV420Picture(side, side, [&](uint32_t x, uint32_t y) {
            const std::size_t at = (static_cast<std::size_t>(y) * side + x) * 3;
            return HEICTest::RGBColour{rgb[at], rgb[at + 1], rgb[at + 2]};
        });
        HEICTest::HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(side, side, HEICTest::EncodeHEVC(yuv)));
        return writer.Bytes();
    }

    ScratchFolder::ScratchFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/heic-robustness-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("Cannot create a scratch folder");
        }
        path = pattern;
    }

    ScratchFolder::~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    std::string ScratchFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        const std::string file = path + "/" + name;
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!stream.flush())
        {
            throw std::runtime_error("Cannot write " + file);
        }
        return file;
    }

    std::vector<std::string> ScratchFolder::List(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
}
