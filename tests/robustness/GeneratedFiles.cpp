#include "tests/robustness/GeneratedFiles.hpp"

#include "heic/JPEGEncoder.hpp"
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
    namespace
    {
        using HEICTest::ByteVector;
        using HEICTest::HEICWriter;
        using HEICTest::Storage;

        ByteVector Picture(uint32_t width, uint32_t height)
        {
            return HEICTest::EncodeHEVC(width, height, [](uint32_t x, uint32_t y) {
                return HEICTest::RGBColour{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 3),
                                           static_cast<uint8_t>(255 - x * 2)};
            });
        }

        ByteVector ExifData()
        {
            return HEICTest::ByteWriter()
                .FourCC("Exif").UInt16(0)
                .UInt16(0x4D4D).UInt16(0x002A).UInt32(8)
                .UInt16(1).UInt16(0x0112).UInt16(3).UInt32(1).UInt16(6).UInt16(0)
                .UInt32(0)
                .Data();
        }

        ByteVector SingleImage()
        {
            HEICWriter writer;
            writer.SetPrimary(writer.AddHEVCImage(64, 48, Picture(64, 48)));
            return writer.Bytes();
        }

        ByteVector Grid()
        {
            HEICWriter writer;
            const ByteVector tile = Picture(32, 32);
            std::vector<HEIC::ItemID> tiles;
            for (int index = 0; index < 4; ++index)
            {
                tiles.push_back(writer.AddHEVCImage(32, 32, tile));
            }
            writer.SetPrimary(writer.AddGrid(2, 2, 60, 50, tiles));
            return writer.Bytes();
        }

        ByteVector ScatteredIdatAndMdat()
        {
            HEICWriter writer;
            const HEIC::ItemID image =
                writer.AddHEVCImage(32, 32, Picture(32, 32), {}, {Storage::Mdat, 3, true, true});
            writer.SetPrimary(image);
            writer.AddThumbnail(16, 16, Picture(16, 16), image);
            writer.AddExif(ExifData(), image, 6);
            return writer.Bytes();
        }

        ByteVector ProfileAndRotation()
        {
            HEICWriter writer;
            writer.SetPrimary(writer.AddHEVCImage(32, 64, Picture(32, 64),
                                                  {HEICTest::COLRProfileBox(ByteVector(200, 0x42)),
                                                   HEICTest::IROTBox(1)},
                                                  {Storage::Idat, 2, true, false}));
            return writer.Bytes();
        }

        ByteVector JPEGFile()
        {
            std::vector<uint8_t> pixels(24 * 16 * 3);
            for (std::size_t index = 0; index < pixels.size(); ++index)
            {
                pixels[index] = static_cast<uint8_t>(index * 3);
            }
            std::vector<uint8_t> jpeg;
            HEIC::JPEGEncoder(75).Encode(pixels, {24, 16}, 0, jpeg);
            return jpeg;
        }
    }

    std::vector<NamedFile> GeneratedInputFiles()
    {
        return {
            {"single.heic", SingleImage()},
            {"grid.heic", Grid()},
            {"scattered-exif-thumbnail.heic", ScatteredIdatAndMdat()},
            {"profile-rotation-idat.heic", ProfileAndRotation()},
            {"jpeg-named.heic", JPEGFile()},
        };
    }

    std::vector<uint8_t> DetailedImageFile()
    {
        constexpr uint32_t side = 256;
        const std::vector<uint8_t> rgb = HEICTest::NaturalPicture(side, side);
        const auto yuv = HEICTest::MakeYUV420Picture(side, side, [&](uint32_t x, uint32_t y) {
            const std::size_t at = (static_cast<std::size_t>(y) * side + x) * 3;
            return HEICTest::RGBColour{rgb[at], rgb[at + 1], rgb[at + 2]};
        });
        HEICWriter writer;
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
