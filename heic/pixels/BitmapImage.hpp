#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/pixels/ColourConversion.hpp"
#include "heic/pixels/PixelLayout.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace HEIC
{
    namespace SampleConversion
    {
        class SampleConverter;
    }

    // An in-memory picture of interleaved pixels, rows top to bottom without padding: grey or
    // RGB samples of 8 or 16 bits (1, 2, 3 or 6 bytes a pixel; three bytes by default, R, G, B
    // or Y, Cb, Cr, the bitmap does not record which). data always holds width * height *
    // bytesPerPixel bytes, pixel (x, y) at bytesPerPixel * (y * width + x).
    //
    // Also home of the conversions that turn decoded tiles into tiles of pixels: YUV 4:2:0 into
    // three-byte tiles, any other format into the pixels of a layout.
    // Failures are std::runtime_error; an object is used by one thread at a time.
    class BitmapImage
    {
    public:
        // 0x0, no data.
        BitmapImage();

        // width * height * 3 zero bytes. Throws "Image is too large (WxH)" above 2^31 pixels.
        explicit BitmapImage(ImageSize size);

        // The same for pixels of bytesPerPixel bytes (1, 2, 3 or 6: grey or RGB at 8 or 16
        // bits, see PixelLayout), which WriteTiles, ConvertTileInPlace and the rotations keep;
        // "Invalid pixel size" for any other count.
        BitmapImage(ImageSize size, uint32_t bytesPerPixel);

        // A bitmap that takes over pixels laid out as GetData gives them; fails as the
        // constructor above does, and with "Invalid image dimensions or data size" when data
        // is not width * height * bytesPerPixel bytes.
        BitmapImage(ImageSize size, uint32_t bytesPerPixel, std::vector<uint8_t> data);

        virtual ~BitmapImage();

        BitmapImage(const BitmapImage& other);
        BitmapImage& operator=(const BitmapImage& other);
        // A moved-from bitmap is left valid (0x0 or the target's former picture).
        BitmapImage(BitmapImage&& other);
        BitmapImage& operator=(BitmapImage&& other);

        ImageSize GetSize() const;
        uint32_t GetBytesPerPixel() const;
        const std::vector<uint8_t>& GetData() const;

        // Hands the pixels over without copying them, for an encoder that is the last to use
        // them; the bitmap is 0x0 and empty afterwards.
        std::vector<uint8_t> TakeData();

        // Gives the memory of rows [first, first + count) back to the system (ReleasePages)
        // for a reader that has moved past them for good: they read as zero afterwards, and
        // the rows around them keep their pixels.
        void ReleaseRows(uint64_t first, uint64_t count);

        // Turn one decoded tile (planar YUV 4:2:0, Cb plane at w * h, Cr plane at
        // w * h + w * h / 4, see ColourConversion.hpp) into one tile of Y, Cb, Cr or R, G, B
        // triples of the same size. out is reset first and stays reset on failure:
        // - "Invalid YUV420p pixel count": the byte count is not a multiple of 3;
        // - "Image is too large (WxH)": the tile exceeds 2^31 pixels;
        // - "Invalid YUV420p data size: N bytes for a WxH picture": the byte count is not
        //   w * h * 3 / 2, or the planes of an odd-sized tile would lie beyond the bytes.
        static void ConvertYUV420pToYCbCr(const DecodedPicture& yuv, InterleavedPixels& out);
        static void ConvertYUV420pToRGB(const DecodedPicture& yuv, InterleavedPixels& out);

        // Copies tiles of one size, of this bitmap's pixel size, in reading order, starting a new
        // tile row when a tile reaches the right edge; parts beyond the right or bottom edge are
        // dropped and the bitmap's size never changes. Throws "Invalid tile size", before copying
        // anything, when a tile's size differs from the first tile's or its bytes are not
        // width * height * bytesPerPixel.
        void WriteTiles(const std::vector<InterleavedPixels>& tiles);

        // Where WriteTiles puts a tile: its top-left corner in the bitmap, and how many of its
        // columns and rows lie inside the bitmap (the rest is dropped).
        struct TilePlacement
        {
            uint64_t column = 0;
            uint64_t row = 0;
            uint64_t columns = 0;
            uint64_t rows = 0;

            friend bool operator==(const TilePlacement&, const TilePlacement&) = default;
        };

        // The placements WriteTiles gives count tiles of tileSize in a bitmap of bitmapSize, in
        // tile order.
        static std::vector<TilePlacement> PlanTiles(ImageSize bitmapSize, ImageSize tileSize, std::size_t count);

        // WriteTiles' log line for a tile of tileSize at placement.
        static void LogTilePlacement(ImageSize tileSize, const TilePlacement& placement);

        enum class PixelFormat
        {
            RGB,
            YCbCr
        };

        // A clockwise turn, as Rotate makes.
        using Turn = HEIC::Turn;

        // Converts one decoded tile of the size the placement was planned for, with the checks
        // and the log line of ConvertYUV420pToRGB (or ...ToYCbCr), straight into its place: the
        // bitmap ends up with the bytes that the conversion followed by WriteTiles would leave
        // there, without a converted tile in between. Logs no placement line. Several threads
        // may convert tiles of distinct placements into one bitmap at the same time. Throws
        // "Invalid tile size" when the placement does not fit the tile or the picture.
        //
        // With a turn, this bitmap is the picture turned: the tile lands where WriteTiles into
        // the unturned picture (this bitmap's size, with width and height exchanged for a
        // quarter or three-quarter turn) followed by that rotation would put it, which spares
        // the rotation its second picture-sized buffer and its pass over the pixels.
        void ConvertTileInPlace(const DecodedPicture& yuv, PixelFormat format, const TilePlacement& placement,
                                Turn turn = Turn::None);

        // The same into a bitmap that is the picture laid out by orientation (a mirror too).
        void ConvertTileInPlace(const DecodedPicture& yuv, PixelFormat format, const TilePlacement& placement,
                                Orientation orientation);

        // The same for a decoded tile of any format (its planes in format's layout), converted by
        // converter into pixels of layout, which must be this bitmap's pixel size. The checks and
        // log line are those of ConvertPicture.
        void ConvertTileInPlace(const DecodedPicture& decoded, const SampleConversion::SampleConverter& converter,
                                const PictureFormat& format, const PixelLayout& layout,
                                const TilePlacement& placement, Turn turn = Turn::None);
        void ConvertTileInPlace(const DecodedPicture& decoded, const SampleConversion::SampleConverter& converter,
                                const PictureFormat& format, const PixelLayout& layout,
                                const TilePlacement& placement, Orientation orientation);
        // The same straight from a decoder's frame.
        void ConvertTileInPlace(const DecodedPlanesView& decoded,
                                const SampleConversion::SampleConverter& converter, const PictureFormat& format,
                                const PixelLayout& layout, const TilePlacement& placement, Orientation orientation);

        // One decoded picture of format converted whole into pixels of layout. out is reset first
        // and stays reset on failure: "Image is too large (WxH)" above 2^31 pixels, "Invalid
        // decoded data size: N bytes for a WxH picture" when the bytes are not the format's
        // PictureBytes.
        static void ConvertPicture(const DecodedPicture& decoded, const SampleConversion::SampleConverter& converter,
                                   const PictureFormat& format, const PixelLayout& layout, InterleavedPixels& out);

        // Turns the bitmap clockwise by the turn (exchanging width and height for a quarter or
        // three-quarter turn); None leaves the bitmap alone.
        void Rotate(Turn turn);

    private:
        // Where a tile of tileSize at placement lands, laid out by orientation; an empty window (null
        // pixels) when nothing of it does. "Invalid tile size" when the placement does not fit.
        ColourConversion::PixelWindow WindowFor(const ImageSize& tileSize, const TilePlacement& placement,
                                                Orientation orientation);

        // pixelMover(source, destination, width, height) gets the size before the rotation and
        // a zeroed destination of the same length; an empty mover leaves the bitmap unchanged.
        void Rotate(std::function<void(const uint8_t*, uint8_t*, uint64_t, uint64_t)> pixelMover,
                    bool swapDimensions);

        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
