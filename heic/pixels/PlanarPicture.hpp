#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapImage.hpp"

#include <cstdint>
#include <vector>

namespace HEIC
{
    // A YCbCr 4:2:0 picture kept in planes as the decoder gives them: width x height luma
    // samples, then (width + 1) / 2 x (height + 1) / 2 samples of each chroma plane, Cb before
    // Cr. It carries the samples of the YCbCr bitmap that placing the same tiles gives, each
    // chroma sample once for the 2x2 block of pixels that repeats it there, in half the memory.
    // An object is used by one thread at a time, except as PlaceTile says.
    class PlanarPicture
    {
    public:
        // 0x0, no samples.
        PlanarPicture() = default;

        // All samples zero. Throws "Image is too large (WxH)" above 2^31 pixels.
        explicit PlanarPicture(ImageSize size);

        ImageSize GetSize() const { return size; }

        // Row row (below the height) of the picture.
        PlanarRow GetRow(uint64_t row) const;

        // Copies one decoded tile, with the checks and the log line of
        // BitmapImage::ConvertYUV420pToYCbCr, into its place: afterwards the picture holds the
        // samples that BitmapImage::ConvertTileInPlace gives a YCbCr bitmap. The tile's width
        // and height must be even and the placement's corner lie on even coordinates, so that
        // its chroma blocks are the picture's; "Invalid tile size" otherwise, and when the
        // placement does not fit the tile or the picture. Several threads may place tiles of
        // distinct placements into one picture at the same time.
        void PlaceTile(const DecodedPicture& yuv, const BitmapImage::TilePlacement& placement);

        // The same into a picture that is the picture laid out by orientation: the placement
        // lies in the picture before (this picture's size with the sides exchanged for a
        // quarter turn), whose width and height must then be even, so that every 2x2 block
        // of pixels lands on one ("Invalid tile size" otherwise).
        void PlaceTile(const DecodedPicture& yuv, const BitmapImage::TilePlacement& placement, Orientation orientation);

    private:
        uint8_t* Blue() { return samples.data() + size.width * size.height; }
        uint8_t* Red() { return Blue() + chromaWidth * chromaHeight; }

        ImageSize size;
        uint64_t chromaWidth = 0;
        uint64_t chromaHeight = 0;
        std::vector<uint8_t> samples;
    };
}
