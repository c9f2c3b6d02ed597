#pragma once

#include "heic/codecs/PictureFormat.hpp"
#include "heic/encoders/PictureEncoder.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace HEIC
{
    // Encodes a finished RGB bitmap (three bytes per pixel, rows top to bottom without padding)
    // into a complete 8-bit RGB (or, through EncodePixelRows, grey, 16-bit or alpha), non-interlaced PNG file in memory with libpng. The file holds
    // the signature, IHDR, the metadata chunks given with SetMetadata (iCCP, eXIf, iTXt
    // "XML:com.adobe.xmp"; none by default), the IDAT chunks and IEND, nothing else.
    //
    // Encodes do not change the encoder; one encoder may encode on several threads at once.
    class PNGEncoder : public PictureEncoder
    {
    public:
        // out is cleared first and stays empty on failure (std::runtime_error):
        // - "Invalid image dimensions or data size": pixels is not width * 3 * height bytes;
        // - "Could not allocate PNG write struct" / "Could not allocate PNG info struct";
        // - "Unknown PNG error": libpng refused the image (a zero dimension or one beyond its
        //   limits) or failed while encoding;
        // - "PNG conversion failed": the library produced no bytes.
        void Encode(std::vector<uint8_t> pixels, ImageSize size, std::vector<uint8_t>& out) const;

        // Gives the encoder row y (width * 3 bytes) of the picture; it may wait until the row
        // is final, and throws to abandon the encoding.
        using RowSource = BitmapRowSource;

        // Encode for a picture whose rows come from rows, top to bottom, as the library takes
        // them, so that encoding can begin before the whole picture is there. Writes the bytes
        // and log lines that Encode writes for the same pixels; fails as Encode does, without
        // its data size check (there is no vector to check), and with whatever rows throws.
        void EncodeRows(ImageSize size, const RowSource& rows, std::vector<uint8_t>& out) const;

        // EncodeRows for rows of any PixelLayout (width * BytesPerPixel bytes each): a grey PNG
        // for one channel, grey and alpha for two, RGB for three, RGB and alpha for four, at 8 or
        // 16 bits a sample (16-bit samples big-endian; alpha straight, not premultiplied).
        void EncodeRows(ImageSize size, const PixelLayout& layout, const RowSource& rows,
                        std::vector<uint8_t>& out) const;

        // The converter's view: the ICC profile, Exif data and XMP packet of the metadata go
        // into every later encode.
        void SetMetadata(const PictureMetadata& metadata) override;
        void EncodeBitmap(std::vector<uint8_t> pixels, ImageSize size, bool ycbcr, std::vector<uint8_t>& out) override;
        void EncodeBitmapRows(ImageSize size, bool ycbcr, const BitmapRowSource& rows,
                              std::vector<uint8_t>& out) override;
        void EncodePixelRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                             std::vector<uint8_t>& out) override;

    private:
        PictureMetadata metadata;
    };
}
