// Writes the seed corpus of the fuzz targets into a folder: the fixture writer's small but
// complete files for every feature the readers and the converter handle (see FeatureFiles.hpp),
// so the corpus holds nothing taken from elsewhere.
//
//   fuzz_seeds FOLDER

#include "tests/fixtures/FeatureFiles.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    bool WriteSeed(const std::string& folder, const HEICTest::NamedFile& seed)
    {
        const std::string path = folder + "/" + seed.name;
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
        if (!file.flush())
        {
            std::cerr << path << ": cannot write\n";
            return false;
        }
        return true;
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
        for (const auto& files : {HEICTest::ConverterFeatureFiles(), HEICTest::ParserFeatureFiles()})
        {
            for (const HEICTest::NamedFile& seed : files)
            {
                if (!WriteSeed(argv[1], seed))
                {
                    return 1;
                }
            }
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
