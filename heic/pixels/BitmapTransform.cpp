/*
 * Crops and reorients bitmaps whose pixels may be any number of bytes, and logs the steps a
 * transform takes. TransformBitmap goes through the crop one row at a time. For each row,
 * OrientedPixelWalk gives the output position of its first pixel and the signed step between
 * neighbours, and WalkRow copies the pixels along that path.
 */
#include "heic/pixels/BitmapTransform.hpp"

#include "heic/Errors.hpp"
#include "heic/runtime/Task.hpp"

#include <cstring>
#include <utility>
#include <vector>

namespace HEIC
{
    namespace
    {
        // Copies one row of count pixels of Bytes bytes to every step-th pixel of out.
        template <uint32_t Bytes>
        void WalkRow(const uint8_t* in, uint8_t* out, int64_t step, uint64_t count)
        {
            for (uint64_t i = 0; i < count; ++i)
            {
                std::memcpy(out, in, Bytes);
                in += Bytes;
                // step may be negative, so out runs backwards through the output for mirrored or
                // turned rows.
                out += step * Bytes;
            }
        }

        void WalkRow(const uint8_t* in, uint8_t* out, int64_t step, uint64_t count, uint32_t bytesPerPixel)
        {
            // Fixed sizes let memcpy become a single move for the common pixel widths, and the
            // default loop handles any other width.
            switch (bytesPerPixel)
            {
            case 1:
                return WalkRow<1>(in, out, step, count);
            case 2:
                return WalkRow<2>(in, out, step, count);
            case 3:
                return WalkRow<3>(in, out, step, count);
            case 6:
                return WalkRow<6>(in, out, step, count);
            default:
                for (uint64_t i = 0; i < count; ++i)
                {
                    std::memcpy(out + static_cast<int64_t>(i) * step * bytesPerPixel, in + i * bytesPerPixel,
                                bytesPerPixel);
                }
            }
        }
    }

    BitmapImage TransformBitmap(BitmapImage picture, const PictureTransform& transform)
    {
        if (picture.GetSize() != transform.sourceSize)
        {
            throw Error(Errors::InvalidDimensions);
        }
        if (transform.IsIdentity())
        {
            // No copy is made; the moved-in picture goes straight back.
            return picture;
        }
        const uint32_t bytesPerPixel = picture.GetBytesPerPixel();
        const PixelRectangle& crop = transform.crop;
        const ImageSize outputSize = transform.OutputSize();
        std::vector<uint8_t> pixels(outputSize.width * outputSize.height * bytesPerPixel);
        const uint8_t* in = picture.GetData().data();
        uint8_t* out = pixels.data();
        // Source rows span the full picture width. For example, width 10 at 3 bytes gives 30 bytes
        // a row, so crop top 2, left 4, row 0 starts at byte 2 * 30 + 4 * 3 = 72.
        const uint64_t rowBytes = transform.sourceSize.width * bytesPerPixel;
        for (uint64_t row = 0; row < crop.height; ++row)
        {
            // The walk is taken in crop coordinates, because the output is the crop reoriented,
            // not the whole picture.
            const PixelWalk walk = OrientedPixelWalk(transform.orientation, 0, row, crop.Size());
            WalkRow(in + (crop.top + row) * rowBytes + crop.left * bytesPerPixel, out + walk.origin * bytesPerPixel,
                    walk.pixelStep, crop.width, bytesPerPixel);
        }
        return BitmapImage(outputSize, bytesPerPixel, std::move(pixels));
    }

    void LogTransform(const PictureTransform& transform)
    {
        if (transform.Crops())
        {
            const PixelRectangle& crop = transform.crop;
            Task::Log("Cropping bitmap data to " + crop.Size().ToString() + " pixels at " + std::to_string(crop.left) +
                      "," + std::to_string(crop.top));
        }
        Turn turn = transform.orientation.turn;
        if (transform.orientation == TopBottomMirror())
        {
            Task::Log("Mirroring bitmap data top to bottom");
            // A top-to-bottom mirror is logged as a single step, and its turn is cleared so that
            // no rotation line follows.
            turn = Turn::None;
        }
        else if (transform.orientation.mirrored)
        {
            Task::Log("Mirroring bitmap data left to right");
        }
        if (turn == Turn::Clockwise180)
        {
            Task::Log("Rotating bitmap data by 180°");
        }
        else if (turn != Turn::None)
        {
            // Either quarter turn is logged as 90°.
            Task::Log("Rotating bitmap data by 90°");
        }
    }
}
