#pragma once

#include "heic/File.hpp"
#include "tests/fixtures/HEICWriter.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace HEICTest
{
    // Writes fixture files into a scratch folder that lives as long as the test.
    class ScratchFolder
    {
    public:
        ScratchFolder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "heic-file-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
            {
                throw std::runtime_error("Cannot create a scratch folder");
            }
            folder = pattern;
        }

        ~ScratchFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }

        ScratchFolder(const ScratchFolder&) = delete;
        ScratchFolder& operator=(const ScratchFolder&) = delete;

        std::string Write(const HEICWriter& writer)
        {
            const std::string path = NextPath();
            writer.WriteTo(path);
            return path;
        }

        std::string Write(const ByteVector& bytes)
        {
            const std::string path = NextPath();
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            return path;
        }

        std::string Path(const std::string& name) const { return folder + "/" + name; }

    private:
        std::string NextPath() { return folder + "/fixture-" + std::to_string(++count) + ".heic"; }

        std::string folder;
        int count = 0;
    };

    // The text of the std::runtime_error that action throws; empty when it throws nothing.
    inline std::string ErrorText(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return {};
    }
}
