#pragma once

#include "heic/codecs/CodedImage.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/runtime/Task.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace HEIC
{
    class WorkerPool;

    // What the decoded tiles become: the three-byte pixels of format for an 8-bit 4:2:0 picture
    // decoded as CodedImageDecoder's first Decode gives it (the tiles of one even size), or, for a
    // picture of source's format (any format, any size), the pixels of layout.
    struct TileConversion
    {
        BitmapImage::PixelFormat format = BitmapImage::PixelFormat::RGB;
        std::optional<PictureFormat> source;
        PixelLayout layout;

        TileConversion(BitmapImage::PixelFormat pixelFormat) : format(pixelFormat) {}
        TileConversion(const PictureFormat& sourceFormat, const PixelLayout& pixelLayout)
            : source(sourceFormat), layout(pixelLayout)
        {
        }

        uint32_t BytesPerPixel() const { return source ? layout.BytesPerPixel() : 3; }
    };

    // The progress of AssembleTiles, reported on the calling thread while the pool works on the
    // tiles, each as it happens. Every member is optional.
    struct TileAssemblySteps
    {
        // The first tile is decoded: converting pixels begins. Called once, also when a later
        // tile then fails, but not when no tile decodes.
        std::function<void()> convertingPixels;
        // The first tile is in its place in the picture (or, for tiles that cannot go straight
        // there, every tile is converted and they are placed next): writing the bitmap begins.
        // Called once, after convertingPixels.
        std::function<void()> writingBitmap;
        // finished of total tiles are decoded and converted (and in place); called for every
        // count from 1 up, in order, as the tiles are finished (a report that takes long is
        // followed by the counts that passed meanwhile).
        std::function<void(std::size_t finished, std::size_t total)> tilesFinished;
        // AssembleTilesWhileReading only: the reader has its first row, so reading the picture
        // (encoding it, say) begins. Called at most once, after writingBitmap.
        std::function<void()> readingPicture;
    };

    // Work that reads the finished bitmap's rows top to bottom, such as an encoder, run while
    // the tiles are still being decoded. rows(y) returns row y of the bitmap once every tile
    // that covers it is in place, and helps with the remaining tiles while it waits; it throws
    // when a tile has failed, since the picture can then never be finished.
    using BitmapRowReader = std::function<void(const std::function<const uint8_t*(uint64_t row)>& rows)>;

    // The same for a reader that takes a YCbCr picture in planes (see PlanarPicture.hpp); the
    // rows it gets stay valid until it asks for the next one.
    using PlanarRowReader = std::function<void(const std::function<PlanarRow(uint64_t row)>& rows)>;

    // How a reader takes the picture: in interleaved pixels of the conversion's layout, or, when
    // it can and the picture allows it, in planes.
    struct PictureReader
    {
        BitmapRowReader pixels;
        // Optional; taken instead of pixels for an 8-bit 4:2:0 picture converted by its own
        // conversions (a TileConversion without a source format) whose tiles all have one even
        // width and height, which put every 2x2 block of pixels under one chroma sample. The
        // reader then gets the decoded planes and makes of them what the conversion would have.
        PlanarRowReader planes;
    };

    // Decodes an image's coded streams, HEVC or AV1 (CodedImageDecoder), converts them to the
    // pixels conversion names (three bytes of RGB or YCbCr, or the grey or RGB samples of 8 or
    // 16 bits of its layout) and places them into bitmap (as BitmapImage::WriteTiles does),
    // spreading the tiles over the pool's threads. Tiles of one size, which is every well-formed image, are
    // converted straight into their place in the bitmap, without decoded or converted tile lists
    // in between; each stream is released as soon as its tile is decoded, and streams is left
    // empty.
    //
    // What a caller observes is exactly what doing the same on the calling thread, one step for
    // all tiles after the other, would give. It must run on the thread whose task collects the
    // log lines, which receive the same lines in the same order (all decoding lines in tile
    // order, then the conversion lines, then the placement lines), the bitmap receives the same
    // bytes, and a failure raises the same error, the one of the earliest failing tile in the
    // earliest failing phase, after the same lines. Only the steps differ: they come as the
    // work happens, while the log lines are handed on once every tile is done. With
    // tilesFinished or readingPicture set, a helper thread hands the tiles to the pool while the
    // calling thread reports, so the calling thread must not be one of the pool's own.
    //
    // With a turn, bitmap is the picture turned (its size that of the picture with width and
    // height exchanged for a quarter or three-quarter turn) and ends up with the bytes that
    // placing the tiles and then rotating the picture that way would give; the rotation itself
    // logs nothing here.
    //
    // The bitmap's pixel size must be conversion's.
    void AssembleTiles(std::vector<CodedStream>& streams, const TileConversion& conversion, BitmapImage& bitmap,
                       WorkerPool& pool, const TileAssemblySteps& steps,
                       Turn turn = Turn::None);

    // AssembleTiles for a picture of pictureSize that is only read, top to bottom, by a reader,
    // which runs on the pool alongside the tiles, so that the first rows are used while the
    // last tiles are still being decoded. The picture is kept in bands of one tile row, each
    // made when its first tile is ready and released once the reader has moved past it (the
    // rows it has left within a band go a MiB or so at a time), so the whole picture never has
    // to be in memory at once: tiles of a band beyond a budget of 24 MiB of bands wait for the
    // reader to leave the band before. An upright picture of a source format keeps its tiles
    // as the decoder gave them and converts each row as the reader asks for it.
    //
    // With an orientation the reader gets the rows of the picture laid out that way (its size
    // OrientedSize(pictureSize, orientation)), and the bands follow the rows it reads: for a
    // quarter turn each band is one column of tiles, decoded column after column. The reader's log lines and failure are
    // not handed on: they come back, for the caller to hand on in their place after whatever it
    // does between placing the tiles and reading the picture. When the assembly fails, the
    // reader's outcome is of no interest and is dropped.
    WorkOutcome AssembleTilesWhileReading(std::vector<CodedStream>& streams, const TileConversion& conversion,
                                          ImageSize pictureSize, WorkerPool& pool, const TileAssemblySteps& steps,
                                          const PictureReader& reader, Orientation orientation = {});
}
