// The stages of the row chain on their own: each hands the next the rows, size and layout it
// promises, so a chain assembled from them gives the encoder what the plan says.

#include "heic/conversion/RowStages.hpp"
#include "heic/pixels/Downscale.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
    using HEIC::ImageSize;
    using HEIC::PixelLayout;

    // An encoder that keeps what it was given instead of making a file.
    class RecordingEncoder : public HEIC::PictureEncoder
    {
    public:
        void SetMetadata(const HEIC::PictureMetadata&) override {}

        void EncodeRows(ImageSize encodedSize, const PixelLayout& encodedLayout, const HEIC::BitmapRowSource& rows,
                        std::vector<uint8_t>& out) override
        {
            size = encodedSize;
            layout = encodedLayout;
            out.clear();
            for (uint64_t y = 0; y < size.height; ++y)
            {
                const uint8_t* row = rows(y);
                out.insert(out.end(), row, row + size.width * layout.BytesPerPixel());
            }
        }

        ImageSize size;
        PixelLayout layout;
    };

    // A picture whose every byte tells its place: row * 16 + byte of the row.
    std::vector<uint8_t> CountingPicture(ImageSize size, uint32_t bytesPerPixel)
    {
        std::vector<uint8_t> pixels;
        for (uint64_t y = 0; y < size.height; ++y)
        {
            for (uint64_t x = 0; x < size.width * bytesPerPixel; ++x)
            {
                pixels.push_back(static_cast<uint8_t>(y * 16 + x));
            }
        }
        return pixels;
    }

    HEIC::BitmapRowSource RowsOf(const std::vector<uint8_t>& pixels, uint64_t rowBytes)
    {
        return [&pixels, rowBytes](uint64_t y) { return pixels.data() + y * rowBytes; };
    }

    // The window starts at its row and byte, and the encoder gets the window's size as given.
    TEST(RowStages, TheCropHandsOnTheWindowOfTheRows)
    {
        const ImageSize oriented{5, 4};
        const PixelLayout greyAlpha{HEIC::ColourModel::Grey, 8, true};
        const std::vector<uint8_t> picture = CountingPicture(oriented, greyAlpha.BytesPerPixel());
        RecordingEncoder encoder;
        std::vector<uint8_t> out;
        HEIC::EncoderStage encoding(encoder, out);
        HEIC::CropStage crop(1, 2 * greyAlpha.BytesPerPixel(), encoding);
        crop.Take({3, 2}, greyAlpha, RowsOf(picture, oriented.width * greyAlpha.BytesPerPixel()));

        EXPECT_EQ(encoder.size, (ImageSize{3, 2}));
        EXPECT_EQ(encoder.layout, greyAlpha);
        EXPECT_EQ(out, (std::vector<uint8_t>{20, 21, 22, 23, 24, 25, 36, 37, 38, 39, 40, 41}));
    }

    // The shrinking averages every channel of the layout, alpha included, and hands on the
    // target size in the same layout.
    TEST(RowStages, TheShrinkingKeepsTheLayoutsChannels)
    {
        const ImageSize size{8, 6};
        const ImageSize target{4, 3};
        for (const PixelLayout layout : {PixelLayout{}, PixelLayout{HEIC::ColourModel::RGB, 8, true},
                                         PixelLayout{HEIC::ColourModel::Grey, 8, false}})
        {
            SCOPED_TRACE(layout.Channels());
            const std::vector<uint8_t> picture = CountingPicture(size, layout.BytesPerPixel());
            const uint64_t rowBytes = size.width * layout.BytesPerPixel();
            RecordingEncoder encoder;
            std::vector<uint8_t> out;
            HEIC::EncoderStage encoding(encoder, out);
            HEIC::ShrinkStage shrink(target, encoding);
            shrink.Take(size, layout, RowsOf(picture, rowBytes));

            HEIC::Downscaler downscaler(size, target, RowsOf(picture, rowBytes), layout.Channels());
            std::vector<uint8_t> expected;
            for (uint64_t y = 0; y < target.height; ++y)
            {
                const uint8_t* row = downscaler.Row(y);
                expected.insert(expected.end(), row, row + target.width * layout.BytesPerPixel());
            }
            EXPECT_EQ(encoder.size, target);
            EXPECT_EQ(encoder.layout, layout);
            EXPECT_EQ(out, expected);
        }
    }
}
