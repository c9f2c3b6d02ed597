#pragma once

#include "heic/encoders/PictureEncoder.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace HEIC
{
    // Encodes a picture into a complete non-interlaced PNG file, in memory or to a sink. The file holds the
    // signature, IHDR, the metadata chunks given with SetMetadata (iCCP, eXIf, iTXt
    // "XML:com.adobe.xmp"; none by default), all written by libpng, a cICP chunk when the
    // metadata has code points (PNG third edition; written here), then the IDAT chunks,
    // compressed in bands on the encoder's pool (AppendPNGImageData), and IEND, nothing else.
    //
    // Encodes do not change the encoder; one encoder may encode on several threads at once.
    class PNGEncoder : public PictureEncoder
    {
    public:
      // The pool compresses the bands of every encode (by default the process's); it must
      // outlive the encoder.
      explicit PNGEncoder(WorkerPool& pool = WorkerPool::Shared());


      // The ICC profile, Exif data and XMP packet of the metadata go into every later encode.
      void SetMetadata(const PictureMetadata& metadata) override;

      // Rows of grey (with alpha: a grey and alpha PNG) or R, G, B pixels (with alpha: RGB and
      // alpha), 8 or 16 bits a sample (16: big-endian), taken top to bottom. out is
      // cleared first and stays empty on failure (std::runtime_error), with whatever rows
      // throws or:
      // - "Could not allocate PNG write struct" / "Could not allocate PNG info struct";
      // - "Unknown PNG error": libpng refused the image (a zero dimension or one beyond its
      //   limits) or failed while encoding;
      // - "PNG conversion failed": the library produced no bytes.
      // YCbCr samples fail with std::logic_error.
      void EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                      std::vector<uint8_t>& out) override;

      // The file written to out as it is made.
      void StreamRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                      OutputSink& out) override;

    private:
        WorkerPool& pool;
        PictureMetadata metadata;
    };
}
