#pragma once

#include "heic/encoders/PictureEncoder.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace HEIC
{
    // Encodes a picture into a complete non-interlaced PNG file in memory with libpng. The file holds
    // the signature, IHDR, the metadata chunks given with SetMetadata (iCCP, eXIf, iTXt
    // "XML:com.adobe.xmp"; none by default), the IDAT chunks and IEND, nothing else.
    //
    // Encodes do not change the encoder; one encoder may encode on several threads at once.
    class PNGEncoder : public PictureEncoder
    {
    public:
      // The ICC profile, Exif data and XMP packet of the metadata go into every later encode.
      void SetMetadata(const PictureMetadata& metadata) override;

      // Rows of grey (with alpha: a grey and alpha PNG) or R, G, B pixels (with alpha: RGB and
      // alpha), 8 or 16 bits a sample, taken top to bottom as the library takes them. out is
      // cleared first and stays empty on failure (std::runtime_error), with whatever rows
      // throws or:
      // - "Could not allocate PNG write struct" / "Could not allocate PNG info struct";
      // - "Unknown PNG error": libpng refused the image (a zero dimension or one beyond its
      //   limits) or failed while encoding;
      // - "PNG conversion failed": the library produced no bytes.
      // YCbCr samples fail with std::logic_error.
      void EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                      std::vector<uint8_t>& out) override;

    private:
        PictureMetadata metadata;
    };
}
