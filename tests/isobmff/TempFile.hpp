#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

// A file in the temporary folder holding the given bytes, removed when the object goes.
class TempFile
{
public:
    explicit TempFile(const std::vector<uint8_t>& bytes)
    {
        static std::atomic<int> counter{0};
        path = std::filesystem::temp_directory_path() /
               ("isobmff_tests_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".bin");
        Write(bytes);
    }

    ~TempFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }

    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Replaces the content, as another program changing the file would.
    void Write(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string Path() const { return path.string(); }

private:
    std::filesystem::path path;
};
