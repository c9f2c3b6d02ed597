#pragma once

#include "heic/codecs/PictureFormat.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace HEIC
{
    // What a converted picture carries besides its pixels; empty members are left out.
    struct PictureMetadata
    {
        // The payload of a JPEG APP1 segment: "Exif\0\0" and the TIFF data.
        std::vector<uint8_t> exif;
        std::vector<uint8_t> iccProfile;
        // A whole XMP packet; formats with small segments split it themselves.
        std::string xmp;
    };

    // The encoder of one output format, as the converter drives it: metadata first, then the
    // picture once, whole or row by row. The converter asks only for what the format's row of
    // the format table (OutputFormats.hpp) says it can take. Failures are std::runtime_error
    // with the encoder's own texts, and out then stays empty.
    class PictureEncoder
    {
    public:
        virtual ~PictureEncoder();

        // Keeps what the format can carry and ignores the rest.
        virtual void SetMetadata(const PictureMetadata& metadata) = 0;

        // A picture of three-byte pixels, R, G, B, or Y, Cb, Cr when ycbcr is set.
        virtual void EncodeBitmap(std::vector<uint8_t> pixels, ImageSize size, bool ycbcr,
                                  std::vector<uint8_t>& out) = 0;

        // The same picture given row by row, top to bottom, so that encoding can begin before
        // the whole picture is there. Gives the same bytes as EncodeBitmap.
        virtual void EncodeBitmapRows(ImageSize size, bool ycbcr, const BitmapRowSource& rows,
                                      std::vector<uint8_t>& out) = 0;

        // A picture of pixels of any layout (grey or RGB, 8 or 16 bits a sample, 16-bit samples
        // big-endian), row by row. Formats whose table row allows only 8 bits take 8-bit pixels
        // only. The default takes 8-bit RGB through EncodeBitmapRows and fails with
        // std::logic_error for anything else.
        virtual void EncodePixelRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                     std::vector<uint8_t>& out);

        // Gives row y of a YCbCr 4:2:0 picture in planes; valid until the next call.
        using PlanarRowSource = std::function<PlanarRow(uint64_t row)>;

        // For formats that take YCbCr 4:2:0 planes: the picture whose triples repeat each chroma
        // sample over its 2x2 block, with the bytes EncodeBitmapRows would give for it. The
        // others fail with std::logic_error.
        virtual void EncodePlanes(ImageSize size, const PlanarRowSource& rows, std::vector<uint8_t>& out);
    };

    // The checks of an encoder that takes rows of 1 to 4 channels of 8 or 16 bits, in this
    // order, as Error with FORMAT the format's name: "Image is too large for FORMAT: WxH (at
    // most N pixels a side)", "Invalid FORMAT pixel layout", "FORMAT encoding failed: invalid
    // picture size" (a zero width or height).
    void CheckRowPicture(const std::string& format, ImageSize size, uint64_t maximumSide, uint32_t channels,
                         uint32_t bitDepth);
}
