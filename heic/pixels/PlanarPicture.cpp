/*
 * Keeps a 4:2:0 picture in one buffer of three planes and fills it from decoded tiles. The
 * constructor sizes the luma plane and two chroma planes of rounded-up halves; GetRow hands out
 * pointers into them, the chroma pointers shared by each pair of rows. PlaceTile checks a tile and
 * its placement, then copies rows directly when there is no orientation, or moves each sample
 * through OrientedPixelWalk otherwise, handling each plane separately with chroma coordinates
 * halved.
 */
#include "heic/pixels/PlanarPicture.hpp"

#include "heic/codecs/DecodedTileChecks.hpp"
#include "heic/Errors.hpp"
#include "heic/ImageLimits.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // Copies rows of a tile's plane to where orientation puts them in a plane of an
        // oriented picture, which is unorientedSize before it. The rows go in blocks, column by
        // column within a block, so that a turn writes runs of neighbouring samples instead of
        // one sample a row apart after the other.
        void WalkRows(const uint8_t* from, uint64_t fromStride, uint8_t* plane, ImageSize unorientedSize,
                      Orientation orientation, uint64_t column, uint64_t row, uint64_t columns, uint64_t rows)
        {
            // Forty rows, for instance, go as blocks of 16, 16 and 8; each block begins from the
            // walk of its own first row, and within it pixelStep moves along a source row while
            // rowStep moves down to the next.
            constexpr uint64_t blockRows = 16;
            for (uint64_t top = 0; top < rows; top += blockRows)
            {
                const uint64_t count = std::min(blockRows, rows - top);
                const PixelWalk walk = OrientedPixelWalk(orientation, column, row + top, unorientedSize);
                const uint8_t* source = from + top * fromStride;
                for (uint64_t i = 0; i < columns; ++i)
                {
                    uint8_t* target = plane + walk.origin + static_cast<int64_t>(i) * walk.pixelStep;
                    for (uint64_t j = 0; j < count; ++j)
                    {
                        *target = source[j * fromStride + i];
                        target += walk.rowStep;
                    }
                }
            }
        }

        void CopyRows(const uint8_t* from, uint64_t fromStride, uint8_t* to, uint64_t toStride, uint64_t columns,
                      uint64_t rows)
        {
            for (uint64_t row = 0; row < rows; ++row)
            {
                std::memcpy(to + row * toStride, from + row * fromStride, columns);
            }
        }
    }

    PlanarPicture::PlanarPicture(ImageSize pictureSize)
    {
        // CheckedPixelCount throws for a too-large size before any memory is taken. A 5x3 picture
        // gets 3x2 chroma planes, 15 + 2 * 6 = 27 samples, all zero after resize.
        const uint64_t pixels = CheckedPixelCount(pictureSize);
        size = pictureSize;
        chromaWidth = (size.width + 1) / 2;
        chromaHeight = (size.height + 1) / 2;
        samples.resize(pixels + 2 * chromaWidth * chromaHeight);
    }

    PlanarRow PlanarPicture::GetRow(uint64_t row) const
    {
        const uint8_t* blue = samples.data() + size.width * size.height;
        // Two luma rows share one chroma row, so rows 4 and 5 both point at chroma row 2. Nothing
        // checks row against the height.
        const uint64_t chromaRow = (row / 2) * chromaWidth;
        return PlanarRow{samples.data() + row * size.width, blue + chromaRow,
                         blue + chromaWidth * chromaHeight + chromaRow};
    }

    void PlanarPicture::PlaceTile(const DecodedPicture& yuv, const BitmapImage::TilePlacement& placement)
    {
        PlaceTile(yuv, placement, Orientation{});
    }

    void PlanarPicture::PlaceTile(const DecodedPicture& yuv, const BitmapImage::TilePlacement& placement,
                                  Orientation orientation)
    {
        PrepareTileConversion(yuv, "YCbCr");
        // The placement is expressed in the picture before orientation, whose sides are exchanged
        // for a quarter turn.
        const ImageSize unoriented = OrientedSize(size, orientation);
        // Only oriented placement walks half-sized chroma planes of unoriented.width / 2 by
        // unoriented.height / 2, which need even sides to match the picture's chroma planes.
        if (!orientation.IsIdentity() && (unoriented.width % 2 != 0 || unoriented.height % 2 != 0))
        {
            throw Error(Errors::InvalidTileSize);
        }

        const ImageSize& tileSize = yuv.size;
        // Even tile sides make the tile's chroma plane exactly width / 2 wide, as the offsets
        // below take it.
        const bool evenBlocks = tileSize.width % 2 == 0 && tileSize.height % 2 == 0 && placement.column % 2 == 0 &&
                                placement.row % 2 == 0;
        const bool fitsTile = placement.columns <= tileSize.width && placement.rows <= tileSize.height;
        // Each side is compared by subtraction after checking the corner, so no column + columns
        // sum can overflow.
        const bool fitsPicture = placement.column <= unoriented.width &&
                                 placement.columns <= unoriented.width - placement.column &&
                                 placement.row <= unoriented.height && placement.rows <= unoriented.height - placement.row;
        if (!evenBlocks || !fitsTile || !fitsPicture)
        {
            throw Error(Errors::InvalidTileSize);
        }
        // An empty placement passes the checks and leaves the picture as it is.
        if (placement.columns == 0 || placement.rows == 0)
        {
            return;
        }

        // An odd last column or row of the placement still takes its whole chroma block.
        const uint8_t* tileLuma = yuv.planes.data();
        const uint64_t tilePixels = tileSize.width * tileSize.height;
        const uint64_t tileChromaWidth = tileSize.width / 2;
        // Five columns from an even corner take 3 chroma columns; an even tile width and
        // fitsPicture keep that many inside both the tile and the picture.
        const uint64_t chromaColumns = (placement.columns + 1) / 2;
        const uint64_t chromaRows = (placement.rows + 1) / 2;
        if (!orientation.IsIdentity())
        {
            const ImageSize chromaUnoriented{unoriented.width / 2, unoriented.height / 2};
            WalkRows(tileLuma, tileSize.width, samples.data(), unoriented, orientation, placement.column,
                     placement.row, placement.columns, placement.rows);
            // Cb follows the luma plane and Cr follows Cb, whose size is tilePixels / 4 because
            // both tile sides are even: a 64x32 tile has Cb at 2048 and Cr at 2560.
            WalkRows(tileLuma + tilePixels, tileChromaWidth, Blue(), chromaUnoriented, orientation,
                     placement.column / 2, placement.row / 2, chromaColumns, chromaRows);
            WalkRows(tileLuma + tilePixels + tilePixels / 4, tileChromaWidth, Red(), chromaUnoriented, orientation,
                     placement.column / 2, placement.row / 2, chromaColumns, chromaRows);
            return;
        }
        // Chroma rows of the picture are chromaWidth apart, which is rounded up and can differ
        // from the tile's chroma stride.
        const uint64_t chromaOrigin = (placement.row / 2) * chromaWidth + placement.column / 2;
        CopyRows(tileLuma, tileSize.width, samples.data() + placement.row * size.width + placement.column, size.width,
                 placement.columns, placement.rows);
        CopyRows(tileLuma + tilePixels, tileChromaWidth, Blue() + chromaOrigin, chromaWidth, chromaColumns, chromaRows);
        CopyRows(tileLuma + tilePixels + tilePixels / 4, tileChromaWidth, Red() + chromaOrigin, chromaWidth,
                 chromaColumns, chromaRows);
    }
}
