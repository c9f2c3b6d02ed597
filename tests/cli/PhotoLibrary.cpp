/*
 * Builds the photo library that the recipe tests run on: one small HEIC and one small AVIF model
 * are encoded, and every other path of each kind is a byte copy of its model. Two files that are
 * not photos are added beside them. The returned list holds only the HEIC and AVIF paths, relative
 * to the folder and sorted, so the tests can compare it with what a conversion produced.
 */
#include "tests/cli/PhotoLibrary.hpp"

#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace RecipeTest
{
    namespace
    {
        void WriteHEIC(const std::string& path)
        {
            HEICTest::HEICWriter writer;
            // The HEIC model is a single 32 x 24 HEVC image, used as the primary item.
            writer.SetPrimary(writer.AddHEVCImage(32, 24, ConverterTest::QuadrantPictureHEVC(32, 24)));
            writer.WriteTo(path);
        }

        void WriteAVIF(const std::string& path)
        {
            const HEICTest::SamplePicture picture = HEICTest::MakeSamplePicture(
                32, 16, HEIC::ChromaFormat::YUV420, 8, [](uint32_t x, uint32_t y)
                { return std::array<uint16_t, 3>{static_cast<uint16_t>(x * 8), static_cast<uint16_t>(y * 16), 128}; });
            HEICTest::HEICWriter writer;
            writer.SetBrands("avif", {"mif1", "avif"});
            writer.SetPrimary(HEICTest::AddAV1Image(writer, 32, 16, HEICTest::EncodeAV1(picture)));
            writer.WriteTo(path);
        }
    }

    std::vector<std::string> WritePhotoLibrary(const std::string& folder)
    {
        const std::vector<std::string> heic = {
            "2023/01/IMG_0.HEIC", "2023/01/IMG_0.heif", "2023/01/IMG_1.HEIC", "2023/01/IMG_2.heic",
            "2023/02/IMG_3.hif",  "2023/02/IMG_4.HIF",  "2024/IMG_5.heic",    "2024/05/IMG_6.heic",
            "2024/05/IMG_7.heic", "2024/05/IMG_8.heic", "2024/06/IMG_9.heic", "with space/IMG_10.heic",
        };
        const std::vector<std::string> avif = {
            "2023/02/IMG_11.avif", "2023/02/IMG_3.AVIF", "2024/06/IMG_12.avif", "with space/IMG_13.avif",
        };
        // Only the first path of a list is encoded and the rest are copied from it; copy_file with
        // default options throws when the target already exists, so each list must hold distinct
        // paths.
        const auto write = [&](const std::vector<std::string>& paths, void (*writeModel)(const std::string&))
        {
            const std::string model = folder + "/" + paths.front();
            std::filesystem::create_directories(std::filesystem::path(model).parent_path());
            writeModel(model);
            for (std::size_t index = 1; index < paths.size(); ++index)
            {
                const std::string copy = folder + "/" + paths[index];
                std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
                std::filesystem::copy_file(model, copy);
            }
        };
        write(heic, WriteHEIC);
        write(avif, WriteAVIF);
        // The .MOV and .txt files are written but left out of the returned list, since they are
        // not photos.
        HEICTest::WriteFileBytes(folder + "/2023/01/IMG_0.MOV", {1});
        HEICTest::WriteFileBytes(folder + "/with space/notes.txt", {'h', 'i'});

        std::vector<std::string> photos = heic;
        photos.insert(photos.end(), avif.begin(), avif.end());
        // Sorting is byte order, so uppercase comes before lowercase: "2023/01/IMG_0.HEIC" sorts
        // before "2023/01/IMG_0.heif".
        std::sort(photos.begin(), photos.end());
        return photos;
    }
}
