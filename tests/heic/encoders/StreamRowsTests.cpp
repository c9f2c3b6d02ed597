#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/PNGEncoder.hpp"
#include "heic/encoders/TIFFEncoder.hpp"
#include "heic/encoders/WebPEncoder.hpp"
#include "heic/output/OutputFile.hpp"
#include "tests/fixtures/ImageReading.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
    using HEIC::ImageSize;
    using HEIC::PixelLayout;
    using HEICTest::TemporaryFolder;

    // Noise: compresses badly enough that every format's file outgrows what an output
    // file holds back (about a MiB) and goes to the disk in pieces.
    std::vector<uint8_t> NoisyPicture(ImageSize size, const PixelLayout& layout)
    {
        std::mt19937 random(7);
        std::vector<uint8_t> bytes(size.width * size.height * layout.BytesPerPixel());
        for (std::size_t index = 0; index < bytes.size(); ++index)
        {
            bytes[index] = static_cast<uint8_t>(random());
        }
        return bytes;
    }

    HEIC::BitmapRowSource RowsOf(const std::vector<uint8_t>& picture, ImageSize size, const PixelLayout& layout)
    {
        return [&picture, size, layout](uint64_t y) {
            return static_cast<const uint8_t*>(picture.data() + y * size.width * layout.BytesPerPixel());
        };
    }

    HEIC::PictureMetadata FullMetadata()
    {
        HEIC::PictureMetadata metadata;
        metadata.iccProfile.assign(3000, 0x5A);
        metadata.exif = OutputTest::CameraExif(6);
        metadata.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
        return metadata;
    }

    struct FormatCase
    {
        const char* name;
        std::function<std::unique_ptr<HEIC::PictureEncoder>()> make;
        PixelLayout layout;
        bool metadata;
        // Writes its file as it encodes, rather than handing it over whole at the end.
        bool streams = true;
    };

    const PixelLayout rgb8{};
    const PixelLayout rgb16{HEIC::ColourModel::RGB, 16, false};
    const PixelLayout greyAlpha16{HEIC::ColourModel::Grey, 16, true};

    std::vector<FormatCase> Formats()
    {
        auto png = [] { return std::make_unique<HEIC::PNGEncoder>(); };
        auto tiff = [] { return std::make_unique<HEIC::TIFFEncoder>(); };
        return {
            {"PNG 8-bit", png, rgb8, false},
            {"PNG 16-bit with metadata", png, rgb16, true},
            {"PNG grey and alpha", png, greyAlpha16, false},
            {"TIFF 8-bit", tiff, rgb8, false},
            // The Exif directory is added on the disk by exiv2's file I/O, in memory otherwise.
            {"TIFF 16-bit with metadata", tiff, rgb16, true},
            {"TIFF 8-bit with metadata", tiff, rgb8, true},
            {"JPEG", [] { return std::make_unique<HEIC::JPEGEncoder>(95); }, rgb8, true, false},
            {"WebP", [] { return std::make_unique<HEIC::WebPEncoder>(90, true); }, rgb8, true, false},
        };
    }

    // The file an encoder writes to its destination as it encodes is the one it returns in memory.
    TEST(StreamRows, TheStreamedFileIsTheFileEncodedInMemory)
    {
        const ImageSize size{800, 600};
        for (const FormatCase& format : Formats())
        {
            SCOPED_TRACE(format.name);
            const std::vector<uint8_t> picture = NoisyPicture(size, format.layout);
            const HEIC::BitmapRowSource rows = RowsOf(picture, size, format.layout);
            const HEIC::PictureMetadata metadata = format.metadata ? FullMetadata() : HEIC::PictureMetadata{};

            std::vector<uint8_t> inMemory;
            const auto memoryEncoder = format.make();
            memoryEncoder->SetMetadata(metadata);
            memoryEncoder->EncodeRows(size, format.layout, rows, inMemory);
            if (format.streams)
            {
                ASSERT_GT(inMemory.size(), std::size_t{1} << 20);
            }

            TemporaryFolder folder;
            const auto streamingEncoder = format.make();
            streamingEncoder->SetMetadata(metadata);
            HEIC::NewFileOutput output(folder / "out");
            streamingEncoder->StreamRows(size, format.layout, rows, output);
            output.Commit();
            EXPECT_EQ(ConverterTest::ReadFileBytes(folder / "out"), inMemory);
        }
    }

    // An encoder that fails half way, after a part of its file is on the disk, leaves no file
    // once its output is given up.
    TEST(StreamRows, AnEncoderFailingHalfWayLeavesNoFile)
    {
        const ImageSize size{700, 1500};
        for (const FormatCase& format : Formats())
        {
            SCOPED_TRACE(format.name);
            const std::vector<uint8_t> picture = NoisyPicture(size, format.layout);
            const HEIC::BitmapRowSource pictureRows = RowsOf(picture, size, format.layout);
            const HEIC::BitmapRowSource rows = [&](uint64_t y) {
                if (y == size.height - 10)
                {
                    throw std::runtime_error("row unavailable");
                }
                return pictureRows(y);
            };
            TemporaryFolder folder;
            std::string error;
            try
            {
                HEIC::NewFileOutput output(folder / "out");
                format.make()->StreamRows(size, format.layout, rows, output);
                output.Commit();
            }
            catch (const std::runtime_error& failure)
            {
                error = failure.what();
            }
            EXPECT_EQ(error, "row unavailable");
            EXPECT_TRUE(folder.EntryNames().empty());
        }
    }

    // A full disk, played by a file size limit with SIGXFSZ ignored: the write that fails in
    // the middle of the file (for TIFF inside libtiff's callbacks) ends the encoding with the
    // output file's own failure, and no file is left.
    [[noreturn]] void StreamBeyondFileSizeLimit(const TemporaryFolder& folder, const FormatCase& format)
    {
        const ImageSize size{800, 600};
        const std::vector<uint8_t> picture = NoisyPicture(size, format.layout);
        const rlimit limit{1536 << 10, 1536 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);
        std::string error;
        try
        {
            HEIC::NewFileOutput output(folder / "out");
            format.make()->StreamRows(size, format.layout, RowsOf(picture, size, format.layout), output);
            output.Commit();
        }
        catch (const std::runtime_error& failure)
        {
            error = failure.what();
        }
        _exit(error == "Cannot write " + (folder / "out") + ": File too large" && folder.EntryNames().empty() ? 0 : 1);
    }

    TEST(StreamRowsDeathTest, AWriteFailingHalfWayEndsTheEncodingAndLeavesNoFile)
    {
        for (const FormatCase& format : Formats())
        {
            if (!format.streams || format.layout.bitDepth != 16)
            {
                continue;
            }
            SCOPED_TRACE(format.name);
            TemporaryFolder folder;
            EXPECT_EXIT(StreamBeyondFileSizeLimit(folder, format), testing::ExitedWithCode(0), "");
        }
    }
}
