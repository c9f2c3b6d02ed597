#pragma once

// A detailed input file made with the test-fixture writer, and a scratch folder.

#include <cstdint>
#include <string>
#include <vector>

namespace Robustness
{
    // A 256 x 256 photograph-like HEIC image whose JPEG and PNG outputs are tens of kilobytes.
    std::vector<uint8_t> DetailedImageFile();

    // A new empty folder under TMPDIR (or /tmp), removed with everything in it at the end.
    class ScratchFolder
    {
    public:
        ScratchFolder();
        ~ScratchFolder();

        ScratchFolder(const ScratchFolder&) = delete;
        ScratchFolder& operator=(const ScratchFolder&) = delete;

        const std::string& GetPath() const { return path; }

        // Writes bytes to a file named name in the folder and returns its path.
        std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

        // The names of the entries in a folder, sorted.
        static std::vector<std::string> List(const std::string& folder);

    private:
        std::string path;
    };
}
