#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ConverterTest
{
    // A fresh folder under the system's temporary directory, removed with everything in it.
    class TemporaryFolder
    {
    public:
        TemporaryFolder();
        ~TemporaryFolder();

        TemporaryFolder(const TemporaryFolder&) = delete;
        TemporaryFolder& operator=(const TemporaryFolder&) = delete;

        const std::string& Path() const { return path; }

        // path joined with name.
        std::string operator/(const std::string& name) const { return path + "/" + name; }

        // The names of the entries directly inside folder, hidden ones included, sorted.
        static std::vector<std::string> EntryNames(const std::string& folder);
        std::vector<std::string> EntryNames() const { return EntryNames(path); }

    private:
        std::string path;
    };

    void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
}
