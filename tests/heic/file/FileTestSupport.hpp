#pragma once

#include "heic/file/File.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace HEICTest
{
    // A test of HEIC::File over fixture files, each written under a fresh name into a folder
    // that lives as long as the test, so a file opened earlier in a test is never overwritten.
    class FileTest : public testing::Test
    {
    protected:
        std::string WriteFixture(const ByteVector& bytes)
        {
            return folder.Write("fixture-" + std::to_string(++written) + ".heic", bytes);
        }

        std::string WriteFixture(const HEICWriter& writer) { return WriteFixture(writer.Bytes()); }

        TemporaryFolder folder;

    private:
        int written = 0;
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
