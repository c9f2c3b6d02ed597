/*
 * Makes a uniquely named folder under the system temporary directory and deletes it with all its
 * contents on destruction; it also lists a folder's entries in sorted order and writes byte
 * vectors to files, throwing std::runtime_error when creation or writing fails.
 */
#include "tests/converter/TemporaryFolder.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace ConverterTest
{
    TemporaryFolder::TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "heic-converter-test-XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in place, so pattern already holds the created
        // folder's name when it succeeds.
        if (mkdtemp(pattern.data()) == nullptr)
        {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }

    TemporaryFolder::~TemporaryFolder()
    {
        std::error_code error;
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(path, error);
    }

    std::vector<std::string> TemporaryFolder::EntryNames(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
        {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A failed open also leaves the stream failed, so this one check covers both opening and
        // writing.
        if (!stream)
        {
            throw std::runtime_error("cannot write " + path);
        }
    }
}
