// The feature files are the fuzzers' seeds and the hostile-input tests' originals, so each must
// be whole and carry the boxes it was made to carry: a file the parser refuses, or one that lost
// its feature, would leave those forms untried.

#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"
#include "tests/fixtures/FeatureFiles.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
    TEST(FeatureFiles, EveryBoxFileParsesAndCarriesItsFeature)
    {
        // A line of each file's description that only its feature gives.
        const std::map<std::string, std::vector<std::string>> features = {
            {"single.heic", {"[ iloc ]", "[ hvcC ]"}},
            {"grid.heic", {"Item type:             grid", "[ dimg ]"}},
            {"scattered-exif-thumbnail.heic", {"Item type:             Exif", "[ thmb ]", "[ cdsc ]"}},
            {"profile-rotation-idat.heic", {"[ idat ]", "Colour type: prof", "[ irot ]"}},
            {"nclx-pixi-rotation.heic", {"Colour type:              nclx", "[ pixi ]", "[ irot ]"}},
            {"wide-item-ids.heic", {"Item ID:              70000"}},
            {"movie.mov", {"[ moov ]", "[ trak ]", "[ sinf ]", "[ schm ]"}},
        };
        std::vector<HEICTest::NamedFile> files = HEICTest::ConverterFeatureFiles();
        for (HEICTest::NamedFile& file : HEICTest::ParserFeatureFiles())
        {
            files.push_back(std::move(file));
        }
        std::size_t checked = 0;
        for (const HEICTest::NamedFile& file : files)
        {
            const auto expected = features.find(file.name);
            if (expected == features.end())
            {
                continue; // the JPEG file, which the converter tests cover
            }
            SCOPED_TRACE(file.name);
            ISOBMFF::BinaryDataStream stream(file.bytes);
            ISOBMFF::Parser parser;
            ASSERT_NO_THROW(parser.Parse(stream));
            const std::string description = parser.GetFile()->ToString();
            for (const std::string& line : expected->second)
            {
                EXPECT_NE(description.find(line), std::string::npos) << line;
            }
            ++checked;
        }
        EXPECT_EQ(checked, features.size());
    }
}
