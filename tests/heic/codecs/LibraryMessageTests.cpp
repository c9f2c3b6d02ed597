// The libraries' own messages (libjpeg's warnings about damaged data that it works around, as a
// JPEG file cut short that decodes with its missing part filled in, and libpng's warnings and
// errors) reach the engine log of the task, never the standard error stream, where they would
// break into heicconv's "PATH: MESSAGE" lines.

#include "heic/codecs/JPEGDecoder.hpp"
#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/PNGEncoder.hpp"
#include "heic/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    std::vector<uint8_t> JPEGFile()
    {
        std::vector<uint8_t> pixels(64 * 64 * 3);
        for (std::size_t index = 0; index < pixels.size(); ++index)
        {
            pixels[index] = static_cast<uint8_t>(index * 7 + index / 192);
        }
        std::vector<uint8_t> jpeg;
        HEIC::JPEGEncoder(90).EncodeRows({64, 64}, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, {64, 64}), jpeg);
        return jpeg;
    }

    // What work wrote to the standard error stream and logged, run inside a task.
    struct TaskOutput
    {
        std::string standardError;
        std::vector<std::string> log;

        bool Logged(const std::string& line) const
        {
            return std::find(log.begin(), log.end(), line) != log.end();
        }
    };

    TaskOutput RunInTask(const std::function<void()>& work)
    {
        TaskOutput output;
        HEIC::Task task(work);
        task.SetLogCallback([&](const std::string& line) { output.log.push_back(line); });
        testing::internal::CaptureStderr();
        task.Start();
        task.Wait();
        output.standardError = testing::internal::GetCapturedStderr();
        return output;
    }

    TEST(LibraryMessages, JPEGWarningsGoToTheTaskLogInsteadOfStandardError)
    {
        std::vector<uint8_t> truncated = JPEGFile();
        truncated.resize(truncated.size() * 2 / 3);

        HEIC::ImageSize decodedSize;
        const TaskOutput output = RunInTask([&] { decodedSize = HEIC::JPEGDecoder::Decode(truncated).size; });

        EXPECT_EQ(decodedSize, (HEIC::ImageSize{64, 64}));
        EXPECT_EQ(output.standardError, "");
        EXPECT_TRUE(output.Logged("Premature end of JPEG file")) << testing::PrintToString(output.log);
    }

    TEST(LibraryMessages, PNGErrorsAndWarningsGoToTheTaskLogInsteadOfStandardError)
    {
        // Wider than libpng's limit of a million pixels: it warns about the width, then refuses
        // the header.
        const HEIC::ImageSize size{1'000'001, 1};
        const std::vector<uint8_t> row(size.width * 3, 0x80);
        std::vector<uint8_t> png;
        std::string error;
        const TaskOutput output = RunInTask(
            [&]
            {
                try
                {
                    HEIC::PNGEncoder().EncodeRows(
                        size, HEIC::PixelLayout{}, [&](uint64_t) { return row.data(); }, png);
                }
                catch (const std::runtime_error& failure)
                {
                    error = failure.what();
                }
            });

        EXPECT_EQ(error, "Unknown PNG error");
        EXPECT_TRUE(png.empty());
        EXPECT_EQ(output.standardError, "");
        EXPECT_TRUE(output.Logged("Invalid IHDR data")) << testing::PrintToString(output.log);
    }
}
