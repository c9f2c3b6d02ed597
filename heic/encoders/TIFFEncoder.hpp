#pragma once

#include "heic/encoders/PictureEncoder.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace HEIC
{
    // Encodes a picture into a complete TIFF file with libtiff, in memory or to a sink: one image, samples
    // interleaved, Deflate compression with horizontal prediction, 8 or 16 bits a sample, grey
    // or RGB, an alpha channel as an extra, unassociated sample. The ICC profile and XMP from
    // SetMetadata go into their tags (InterColorProfile, XMLPacket); Exif becomes the file's
    // Exif directory and the tags of its first directory (through exiv2), so that viewers find
    // the orientation and camera there as in a camera's own TIFF. Exif that cannot be read is
    // left out with a log line. Strips of about 64 KiB are predicted and compressed a group at a
    // time on the encoder's pool (WorkerPool::RunTogether), and written as they are.
    //
    // One encoder per output image; an object is used by one thread at a time.
    class TIFFEncoder : public PictureEncoder
    {
    public:
        // The longest side a TIFF file can describe.
        static constexpr uint64_t MaximumSide = 0xFFFFFFFF;

        // The pool compresses the strips (by default the process's); it must outlive the encoder.
        explicit TIFFEncoder(WorkerPool& pool = WorkerPool::Shared());
        ~TIFFEncoder() override;

        TIFFEncoder(const TIFFEncoder&) = delete;
        TIFFEncoder& operator=(const TIFFEncoder&) = delete;

        // ICC profile, Exif and XMP from the metadata.
        void SetMetadata(const PictureMetadata& metadata) override;

        // Rows of grey or R, G, B pixels, with or without alpha, 8 bits a sample (a byte) or 16
        // (two bytes, big-endian). out is cleared first and stays empty on failure
        // (std::runtime_error):
        // - "Image is too large for TIFF: WxH (at most 4294967295 pixels a side)";
        // - "Invalid TIFF pixel layout": YCbCr samples or another depth;
        // - "TIFF encoding failed: invalid picture size": a zero width or height;
        // - "TIFF encoding failed: " + libtiff's message: the library refused the picture (a
        //   file beyond 4 GiB) or ran out of memory.
        // Whatever rows throws leaves through here too.
        void EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                        std::vector<uint8_t>& out) override;

        // The file written to out as it is made. When out keeps a file on the disk, the Exif
        // directory is added there by exiv2's file I/O (the same bytes as in memory); exiv2
        // failing while it rewrites the file is "TIFF encoding failed: " + its message.
        void StreamRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                        OutputSink& out) override;

      private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
