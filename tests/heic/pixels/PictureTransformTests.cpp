#include "heic/PictureTransform.hpp"
#include "heic/pixels/BitmapImage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
    using HEIC::ImageSize;
    using HEIC::Turn;

    // A picture whose pixels are numbered in reading order (three bytes alike, modulo 256).
    HEIC::BitmapImage NumberedBitmap(ImageSize size)
    {
        HEIC::InterleavedPixels tile{size, std::vector<uint8_t>(size.width * size.height * 3)};
        for (std::size_t i = 0; i < tile.pixels.size(); ++i)
        {
            tile.pixels[i] = static_cast<uint8_t>(i / 3);
        }
        HEIC::BitmapImage bitmap(size);
        bitmap.WriteTiles({tile});
        return bitmap;
    }

    // The walks, the sizes and the bitmaps' rotations are three views of one transform: every
    // pixel the walk sends somewhere is the one the rotation puts there, and the steps lead to
    // the walks of the neighbours.
    TEST(PictureTransform, WalksSizesAndRotationsAgree)
    {
        for (const ImageSize size : {ImageSize{5, 3}, ImageSize{1, 4}, ImageSize{7, 1}, ImageSize{6, 6}})
        {
            for (const Turn turn : {Turn::None, Turn::Clockwise90, Turn::Clockwise180, Turn::Clockwise270})
            {
                SCOPED_TRACE(size.ToString() + " turn " + std::to_string(static_cast<int>(turn)));
                HEIC::BitmapImage turned = NumberedBitmap(size);
                turned.Rotate(turn);
                ASSERT_EQ(turned.GetSize(), HEIC::TurnedSize(size, turn));
                EXPECT_EQ(HEIC::TurnedSize(turned.GetSize(), turn), size);

                for (uint64_t y = 0; y < size.height; ++y)
                {
                    for (uint64_t x = 0; x < size.width; ++x)
                    {
                        const HEIC::PixelWalk walk = HEIC::TurnedPixelWalk(turn, x, y, size);
                        ASSERT_GE(walk.origin, 0);
                        EXPECT_EQ(turned.GetData()[static_cast<std::size_t>(walk.origin) * 3],
                                  static_cast<uint8_t>(y * size.width + x));
                        if (x + 1 < size.width)
                        {
                            EXPECT_EQ(HEIC::TurnedPixelWalk(turn, x + 1, y, size).origin, walk.origin + walk.pixelStep);
                        }
                        if (y + 1 < size.height)
                        {
                            EXPECT_EQ(HEIC::TurnedPixelWalk(turn, x, y + 1, size).origin, walk.origin + walk.rowStep);
                        }
                    }
                }
            }
        }
    }
}
