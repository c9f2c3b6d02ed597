/*
 * Holds a picture as one contiguous buffer of interleaved pixels and moves decoded tiles into it.
 * Tiles arrive in one of two ways. WriteTiles copies already-converted tiles at the positions
 * PlanTiles computes. ConvertTileInPlace instead converts a decoded tile directly into the window
 * that WindowFor derives from a placement and an orientation. Rotations allocate a second buffer,
 * fill it through a per-pixel-size mover chosen by MoverFor, and swap it in. The pixel data lives
 * behind the Impl pointer, so copies duplicate the buffer and moves only exchange pointers.
 */
#include "heic/pixels/BitmapImage.hpp"

#include "heic/codecs/DecodedTileChecks.hpp"
#include "heic/Errors.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/pixels/ColourConversion.hpp"
#include "heic/pixels/SampleConversion.hpp"
#include "heic/runtime/PageRelease.hpp"
#include "heic/runtime/Task.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

namespace HEIC
{
    // The bitmap's whole state; every constructor leaves data at exactly width * height *
    // bytesPerPixel bytes.
    struct BitmapImage::Impl
    {
        ImageSize size;
        // Three bytes a pixel until a constructor chooses otherwise, which is also what the
        // default 0x0 bitmap reports.
        uint32_t bytesPerPixel = 3;
        std::vector<uint8_t> data;
    };

    namespace
    {
        using PlaneConverter = void (*)(const uint8_t*, uint64_t, uint64_t, uint8_t*);

        void ConvertYUV420p(const DecodedPicture& yuv, InterleavedPixels& out, const std::string& targetName,
                            PlaneConverter convert)
        {
            // out is cleared before any check, so a throw from PrepareTileConversion leaves it
            // empty rather than holding an earlier tile.
            out.size = ImageSize{};
            out.pixels.clear();

            PrepareTileConversion(yuv, targetName);

            // The planes hold w * h * 3 / 2 bytes, so doubling gives three bytes a pixel: a 4x2
            // tile has 12 plane bytes and needs 24 output bytes, which is 8 pixels of 3 bytes.
            std::vector<uint8_t> pixelBytes(yuv.planes.size() * 2);
            convert(yuv.planes.data(), yuv.size.width, yuv.size.height, pixelBytes.data());
            // out is filled only after the conversion returns, so a failure cannot leave a size
            // paired with partial pixels.
            out.pixels = std::move(pixelBytes);
            out.size = yuv.size;
        }

        // Rotations visit the picture in square blocks, so that both the rows read and the rows
        // written stay in the cache while a block is moved.
        constexpr uint64_t rotationBlock = 32;

        template <std::size_t PixelBytes, typename DestinationIndex>
        void MovePixelsInBlocks(const uint8_t* source, uint8_t* destination, uint64_t width, uint64_t height,
                                DestinationIndex destinationIndex)
        {
            // The picture is walked in 32x32 blocks whose last row and column are clipped: a width
            // of 70 gives blocks starting at 0, 32 and 64, the last covering only 6 columns.
            for (uint64_t top = 0; top < height; top += rotationBlock)
            {
                const uint64_t bottom = std::min(height, top + rotationBlock);
                for (uint64_t left = 0; left < width; left += rotationBlock)
                {
                    const uint64_t right = std::min(width, left + rotationBlock);
                    for (uint64_t y = top; y < bottom; ++y)
                    {
                        // Reads are contiguous along each source row; only the destination index
                        // jumps, and it is a pixel index that is scaled by PixelBytes here.
                        const uint8_t* from = source + (y * width + left) * PixelBytes;
                        for (uint64_t x = left; x < right; ++x, from += PixelBytes)
                        {
                            std::memcpy(destination + destinationIndex(x, y) * PixelBytes, from, PixelBytes);
                        }
                    }
                }
            }
        }

        // (x, y) goes to (height - 1 - y, x) of a picture height pixels wide.
        template <std::size_t PixelBytes>
        void MovePixels90DegreesCW(const uint8_t* source, uint8_t* destination, uint64_t width, uint64_t height)
        {
            MovePixelsInBlocks<PixelBytes>(source, destination, width, height, [width, height](uint64_t x, uint64_t y) {
                // The destination index is the origin of TurnedPixelWalk, the same mapping that
                // ConvertTileInPlace uses, so a whole-picture rotation and an in-place turned
                // conversion place each pixel identically.
                return static_cast<uint64_t>(TurnedPixelWalk(Turn::Clockwise90, x, y, {width, height}).origin);
            });
        }

        // (x, y) goes to (width - 1 - x, height - 1 - y): rows reversed in both directions.
        template <std::size_t PixelBytes>
        void MovePixels180DegreesCW(const uint8_t* source, uint8_t* destination, uint64_t width, uint64_t height)
        {
            for (uint64_t y = 0; y < height; ++y)
            {
                const uint8_t* from = source + y * width * PixelBytes;
                // to starts just past the end of the mirrored destination row and steps back one
                // pixel before each copy: with width 4 and height 2, source row 0 fills
                // destination row 1 from its last pixel to its first.
                uint8_t* to = destination + ((height - 1 - y) * width + width) * PixelBytes;
                for (uint64_t x = 0; x < width; ++x, from += PixelBytes)
                {
                    to -= PixelBytes;
                    std::memcpy(to, from, PixelBytes);
                }
            }
        }



        // (x, y) goes to (y, width - 1 - x) of a picture height pixels wide.
        template <std::size_t PixelBytes>
        void MovePixels270DegreesCW(const uint8_t* source, uint8_t* destination, uint64_t width, uint64_t height)
        {
            MovePixelsInBlocks<PixelBytes>(source, destination, width, height, [width, height](uint64_t x, uint64_t y) {
                return static_cast<uint64_t>(TurnedPixelWalk(Turn::Clockwise270, x, y, {width, height}).origin);
            });
        }

        using PixelMover = void (*)(const uint8_t*, uint8_t*, uint64_t, uint64_t);

        // The mover for pixels of bytesPerPixel bytes (1, 2, 3 or 6).
        template <template <std::size_t> class Mover>
        PixelMover MoverFor(uint32_t bytesPerPixel)
        {
            // The constructors refuse every count except 1, 2, 3 and 6, so the default case only
            // ever serves 3.
            switch (bytesPerPixel)
            {
                case 1:
                    return Mover<1>::Move;
                case 2:
                    return Mover<2>::Move;
                case 6:
                    return Mover<6>::Move;
                default:
                    return Mover<3>::Move;
            }
        }

        template <std::size_t PixelBytes>
        struct Mover90
        {
            static void Move(const uint8_t* s, uint8_t* d, uint64_t w, uint64_t h)
            {
                MovePixels90DegreesCW<PixelBytes>(s, d, w, h);
            }
        };
        template <std::size_t PixelBytes>
        struct Mover180
        {
            static void Move(const uint8_t* s, uint8_t* d, uint64_t w, uint64_t h)
            {
                MovePixels180DegreesCW<PixelBytes>(s, d, w, h);
            }
        };
        template <std::size_t PixelBytes>
        struct Mover270
        {
            static void Move(const uint8_t* s, uint8_t* d, uint64_t w, uint64_t h)
            {
                MovePixels270DegreesCW<PixelBytes>(s, d, w, h);
            }
        };
    }

    BitmapImage::BitmapImage() : impl(std::make_unique<Impl>()) {}

    BitmapImage::BitmapImage(ImageSize size) : BitmapImage(size, 3) {}

    BitmapImage::BitmapImage(ImageSize size, uint32_t bytesPerPixel) : impl(std::make_unique<Impl>())
    {
        // bytesPerPixel is validated before any size arithmetic, which also keeps zero from
        // reaching the division in the constructor below.
        if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 3 && bytesPerPixel != 6)
        {
            throw Error(Errors::InvalidPixelSize);
        }
        const uint64_t pixels = CheckedPixelCount(size);
        // CheckedPixelCount throws for oversized pictures before this multiplication, and the size
        // is stored only after the allocation succeeds.
        impl->data.resize(pixels * bytesPerPixel);
        impl->size = size;
        impl->bytesPerPixel = bytesPerPixel;
    }

    BitmapImage::BitmapImage(ImageSize size, uint32_t bytesPerPixel, std::vector<uint8_t> data)
        : BitmapImage(ImageSize{}, bytesPerPixel)
    {
        // Both the quotient and the remainder are checked: a 2x2 picture of 3-byte pixels needs 12
        // bytes, and 13 bytes would still divide to 4 but leaves a remainder of 1.
        if (data.size() / bytesPerPixel != CheckedPixelCount(size) || data.size() % bytesPerPixel != 0)
        {
            throw Error(Errors::InvalidDimensions);
        }
        impl->data = std::move(data);
        impl->size = size;
    }

    BitmapImage::~BitmapImage() = default;

    BitmapImage::BitmapImage(const BitmapImage& other) : impl(std::make_unique<Impl>(*other.impl)) {}

    BitmapImage& BitmapImage::operator=(const BitmapImage& other)
    {
        // Copies into the existing Impl, so the target keeps its own allocation and
        // self-assignment is skipped.
        if (this != &other)
        {
            *impl = *other.impl;
        }
        return *this;
    }

    BitmapImage::BitmapImage(BitmapImage&& other) : impl(std::make_unique<Impl>())
    {
        // The source receives the freshly made empty Impl, leaving it a valid 0x0 bitmap.
        std::swap(impl, other.impl);
    }

    BitmapImage& BitmapImage::operator=(BitmapImage&& other)
    {
        // Swapping hands the target's former picture to the source instead of freeing it here.
        std::swap(impl, other.impl);
        return *this;
    }

    ImageSize BitmapImage::GetSize() const
    {
        return impl->size;
    }

    uint32_t BitmapImage::GetBytesPerPixel() const
    {
        return impl->bytesPerPixel;
    }

    const std::vector<uint8_t>& BitmapImage::GetData() const
    {
        return impl->data;
    }

    void BitmapImage::ReleaseRows(uint64_t first, uint64_t count)
    {
        const uint64_t rowBytes = impl->size.width * impl->bytesPerPixel;
        if (first >= impl->size.height || count == 0)
        {
            return;
        }
        // The range is clipped to the remaining rows: with a height of 10, first 8 and count 5
        // releases only rows 8 and 9.
        count = std::min(count, impl->size.height - first);
        ReleasePages(impl->data.data() + first * rowBytes, count * rowBytes);
    }

    std::vector<uint8_t> BitmapImage::TakeData()
    {
        std::vector<uint8_t> data = std::move(impl->data);
        // A moved-from vector is only valid, not guaranteed empty, so it is cleared explicitly,
        // and the size is reset to 0x0 to match; bytesPerPixel is kept.
        impl->data.clear();
        impl->size = ImageSize{};
        return data;
    }

    void BitmapImage::ConvertYUV420pToYCbCr(const DecodedPicture& yuv, InterleavedPixels& out)
    {
        ConvertYUV420p(yuv, out, "YCbCr", ColourConversion::YUV420pToYCbCr);
    }

    void BitmapImage::ConvertYUV420pToRGB(const DecodedPicture& yuv, InterleavedPixels& out)
    {
        ConvertYUV420p(yuv, out, "RGB", ColourConversion::YUV420pToRGB);
    }

    void BitmapImage::WriteTiles(const std::vector<InterleavedPixels>& tiles)
    {
        if (tiles.empty())
        {
            return;
        }

        // Everything is checked before the first byte is copied, so a refused list leaves the
        // bitmap as it was. A tile whose bytes do not match its size would be read past its end.
        const ImageSize tileSize = tiles.front().size;
        uint64_t tileBytes = 0;
        // The tile byte count is computed with overflow checks, so a huge declared tile size is
        // refused instead of wrapping to a small count that happens to match.
        if (__builtin_mul_overflow(tileSize.width, tileSize.height, &tileBytes) ||
            __builtin_mul_overflow(tileBytes, uint64_t{impl->bytesPerPixel}, &tileBytes))
        {
            throw Error(Errors::InvalidTileSize);
        }
        for (const InterleavedPixels& tile : tiles)
        {
            if (tile.size != tileSize || tile.pixels.size() != tileBytes)
            {
                throw Error(Errors::InvalidTileSize);
            }
        }

        const uint64_t pixelBytes = impl->bytesPerPixel;
        const uint64_t tileRowBytes = tileSize.width * pixelBytes;
        const std::vector<TilePlacement> placements = PlanTiles(impl->size, tileSize, tiles.size());
        for (std::size_t index = 0; index < tiles.size(); ++index)
        {
            const TilePlacement& placement = placements[index];
            LogTilePlacement(tileSize, placement);
            const uint64_t copiedBytes = placement.columns * pixelBytes;
            // A tile planned entirely beyond the right edge copies nothing; tiles past the bottom
            // edge get zero rows, so their loop below does not run.
            if (copiedBytes == 0)
            {
                continue;
            }
            for (uint64_t r = 0; r < placement.rows; ++r)
            {
                // Each tile row is copied into the bitmap row placement.row + r starting at
                // placement.column; only placement.columns pixels are taken, which drops any part
                // beyond the right edge.
                std::memcpy(impl->data.data() + ((placement.row + r) * impl->size.width + placement.column) * pixelBytes,
                            tiles[index].pixels.data() + r * tileRowBytes, copiedBytes);
            }
        }
    }

    std::vector<BitmapImage::TilePlacement> BitmapImage::PlanTiles(ImageSize bitmapSize, ImageSize tileSize,
                                                                   std::size_t count)
    {
        const uint64_t width = bitmapSize.width;
        const uint64_t height = bitmapSize.height;
        std::vector<TilePlacement> placements;
        placements.reserve(count);
        uint64_t column = 0;
        uint64_t row = 0;
        for (std::size_t index = 0; index < count; ++index)
        {
            // A tile that reaches or passes the right edge ends the tile row. For a 100x50 bitmap
            // and 64x32 tiles, the placements are (0,0) with 64x32, (64,0) with 36x32, (0,32) with
            // 64x18 and (64,32) with 36x18.
            const bool reachesRightEdge = column + tileSize.width >= width;
            TilePlacement& placement = placements.emplace_back();
            placement.column = column;
            placement.row = row;
            placement.columns = reachesRightEdge ? width - column : tileSize.width;
            // Tiles beyond the requested count's fit, at or below the bottom edge, get zero rows
            // rather than an underflowing subtraction.
            placement.rows = row < height ? std::min(tileSize.height, height - row) : 0;

            if (reachesRightEdge)
            {
                column = 0;
                row += tileSize.height;
            }
            else
            {
                column += tileSize.width;
            }
        }
        return placements;
    }

    void BitmapImage::LogTilePlacement(ImageSize tileSize, const TilePlacement& placement)
    {
        Task::Log("Writing tile (" + tileSize.ToString() + ") at " + std::to_string(placement.column) + "," +
                  std::to_string(placement.row));
    }

    ColourConversion::PixelWindow BitmapImage::WindowFor(const ImageSize& tileSize, const TilePlacement& placement,
                                                          Orientation orientation)
    {
        // The unturned picture, in which the placement lies.
        const ImageSize unturned = OrientedSize(impl->size, orientation);
        const uint64_t width = unturned.width;
        const uint64_t height = unturned.height;
        const bool fitsTile = placement.columns <= tileSize.width && placement.rows <= tileSize.height;
        // Each bound is compared before it is subtracted, so width - column cannot wrap when
        // column is past the edge.
        const bool fitsPicture = placement.column <= width && placement.columns <= width - placement.column &&
                                 placement.row <= height && placement.rows <= height - placement.row;
        if (!fitsTile || !fitsPicture)
        {
            throw Error(Errors::InvalidTileSize);
        }
        // An empty placement yields a null window, which the ConvertTileInPlace overloads treat as
        // having nothing to convert.
        if (placement.columns == 0 || placement.rows == 0)
        {
            return ColourConversion::PixelWindow{};
        }

        // Where the tile's top-left pixel lands, and how far its right and lower neighbours
        // land from it, in pixels of this bitmap.
        const PixelWalk walk = OrientedPixelWalk(orientation, placement.column, placement.row, unturned);
        const auto pixelBytes = static_cast<int64_t>(impl->bytesPerPixel);
        // The walk's origin and steps are counted in pixels and are scaled here to bytes. The
        // strides are signed because a turned or mirrored layout can step backwards through the
        // buffer, as a 180-degree turn does for both neighbours.
        return ColourConversion::PixelWindow{impl->data.data() + walk.origin * pixelBytes, walk.rowStep * pixelBytes,
                                             walk.pixelStep * pixelBytes, placement.columns, placement.rows};
    }

    void BitmapImage::ConvertTileInPlace(const DecodedPicture& yuv, PixelFormat format, const TilePlacement& placement,
                                         Turn turn)
    {
        ConvertTileInPlace(yuv, format, placement, TurnOrientation(turn));
    }

    void BitmapImage::ConvertTileInPlace(const DecodedPicture& yuv, PixelFormat format, const TilePlacement& placement,
                                         Orientation orientation)
    {
        const bool rgb = format == PixelFormat::RGB;
        PrepareTileConversion(yuv, rgb ? "RGB" : "YCbCr");
        // The decoded picture's own size is the tile size, and WindowFor checks the placement
        // against it.
        const ImageSize& tileSize = yuv.size;
        const ColourConversion::PixelWindow window = WindowFor(tileSize, placement, orientation);
        if (window.pixels == nullptr)
        {
            return;
        }
        if (rgb)
        {
            ColourConversion::YUV420pToRGB(yuv.planes.data(), tileSize.width, tileSize.height, window);
        }
        else
        {
            ColourConversion::YUV420pToYCbCr(yuv.planes.data(), tileSize.width, tileSize.height, window);
        }
    }

    void BitmapImage::ConvertTileInPlace(const DecodedPicture& decoded, const SampleConversion::SampleConverter& converter,
                                         const PictureFormat& format, const PixelLayout& layout,
                                         const TilePlacement& placement, Turn turn)
    {
        ConvertTileInPlace(decoded, converter, format, layout, placement, TurnOrientation(turn));
    }

    void BitmapImage::ConvertTileInPlace(const DecodedPicture& decoded, const SampleConversion::SampleConverter& converter,
                                         const PictureFormat& format, const PixelLayout& layout,
                                         const TilePlacement& placement, Orientation orientation)
    {
        PrepareTileConversion(decoded, format, layout.Channels(), layout.bitDepth);
        // The layout's pixel size must match this bitmap's, or the window strides computed from
        // impl->bytesPerPixel would not fit the converter's output.
        if (layout.BytesPerPixel() != impl->bytesPerPixel)
        {
            throw Error(Errors::InvalidTileSize);
        }
        const ImageSize& tileSize = decoded.size;
        const ColourConversion::PixelWindow window = WindowFor(tileSize, placement, orientation);
        if (window.pixels == nullptr)
        {
            return;
        }
        converter.Convert(decoded.planes.data(), tileSize.width, tileSize.height, window);
    }

    void BitmapImage::ConvertTileInPlace(const DecodedPlanesView& decoded,
                                         const SampleConversion::SampleConverter& converter,
                                         const PictureFormat& format, const PixelLayout& layout,
                                         const TilePlacement& placement, Orientation orientation)
    {
        PrepareTileConversion(decoded, format, layout.Channels(), layout.bitDepth);
        if (layout.BytesPerPixel() != impl->bytesPerPixel)
        {
            throw Error(Errors::InvalidTileSize);
        }
        const ColourConversion::PixelWindow window = WindowFor(decoded.size, placement, orientation);
        if (window.pixels == nullptr)
        {
            return;
        }
        converter.Convert(decoded, window);
    }

    void BitmapImage::ConvertPicture(const DecodedPicture& decoded, const SampleConversion::SampleConverter& converter,
                                     const PictureFormat& format, const PixelLayout& layout, InterleavedPixels& out)
    {
        out.size = ImageSize{};
        out.pixels.clear();
        PrepareTileConversion(decoded, format, layout.Channels(), layout.bitDepth);
        const ImageSize& size = decoded.size;
        const uint64_t pixelBytes = layout.BytesPerPixel();
        // The output is laid out as a plain top-down bitmap: the row stride is width * pixelBytes
        // and the pixel step is pixelBytes, with no turn.
        std::vector<uint8_t> pixels(size.width * size.height * pixelBytes);
        converter.Convert(decoded.planes.data(), size.width, size.height,
                          ColourConversion::PixelWindow{pixels.data(), static_cast<int64_t>(size.width * pixelBytes),
                                                        static_cast<int64_t>(pixelBytes), size.width, size.height});
        // out is filled only after the conversion succeeds, so it stays reset when
        // PrepareTileConversion throws.
        out.pixels = std::move(pixels);
        out.size = size;
    }

    void BitmapImage::Rotate(Turn turn)
    {
        switch (turn)
        {
        case Turn::None:
            return;
        case Turn::Clockwise90:
            // Quarter and three-quarter turns exchange width and height; the half turn keeps them.
            Rotate(MoverFor<Mover90>(impl->bytesPerPixel), true);
            return;
        case Turn::Clockwise180:
            Rotate(MoverFor<Mover180>(impl->bytesPerPixel), false);
            return;
        case Turn::Clockwise270:
            Rotate(MoverFor<Mover270>(impl->bytesPerPixel), true);
            return;
        }
    }

    void BitmapImage::Rotate(std::function<void(const uint8_t*, uint8_t*, uint64_t, uint64_t)> pixelMover,
                             bool swapDimensions)
    {
        // The destination has the same length as the source because the pixel count is the same in
        // both orientations; it is allocated before the empty-mover check.
        std::vector<uint8_t> destination(impl->data.size());
        if (!pixelMover)
        {
            return;
        }
        // The mover receives the size from before the rotation, so the dimensions are swapped only
        // after it returns.
        pixelMover(impl->data.data(), destination.data(), impl->size.width, impl->size.height);
        if (swapDimensions)
        {
            std::swap(impl->size.width, impl->size.height);
        }
        impl->data = std::move(destination);
    }
}
