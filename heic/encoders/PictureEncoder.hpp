#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/encoders/OutputSink.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/pixels/PixelLayout.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    // What a converted picture carries besides its pixels; empty members are left out.
    // The code points of ITU-T H.273 that describe samples without a profile: what an HDR
    // picture's samples are (PNG's cICP chunk).
    struct CodingIndependentCodePoints
    {
        uint8_t primaries = 1;
        uint8_t transfer = 13;
        uint8_t matrix = 0;
        bool fullRange = true;
    };

    struct PictureMetadata
    {
        // The payload of a JPEG APP1 segment: "Exif\0\0" and the TIFF data.
        std::vector<uint8_t> exif;
        std::vector<uint8_t> iccProfile;
        // A whole XMP packet; formats with small segments split it themselves.
        std::string xmp;
        // Set only for HDR samples kept as decoded (PQ or HLG): formats that hold code points
        // write them, and iccProfile is then a fallback for readers that do not know them.
        std::optional<CodingIndependentCodePoints> codePoints;
    };

    // Gives row y of a YCbCr 4:2:0 picture in planes; valid until the next call.
    using PlanarRowSource = std::function<PlanarRow(uint64_t row)>;

    // The second way into an encoder whose format keeps YCbCr 4:2:0 samples (the format
    // table's planes): the decoded planes as they are, sparing the spreading of each chroma
    // sample over its pixels and the averaging back.
    class PlanesInput
    {
      public:
        // The picture whose Y, Cb, Cr triples repeat each chroma sample over its 2x2 block (the
        // right column and bottom row of an odd size taking the samples of their block), with
        // the bytes, log lines and failures EncodeRows gives for those triples in layout (8-bit
        // YCbCr without alpha, of the range the encoder's format takes).
        virtual void EncodePlanes(ImageSize size, const PixelLayout& layout, const PlanarRowSource& rows,
                                  std::vector<uint8_t>& out) = 0;

      protected:
        ~PlanesInput() = default;
    };

    // The encoder of one output format, as every caller drives it: metadata first, then the
    // picture once, row by row, top to bottom, so that encoding can begin before the whole
    // picture is there (a whole bitmap is given as its rows, RowsOfBitmap). The converter asks
    // only for what the format's row of the format table (OutputFormats.hpp) says it can take.
    // Failures are std::runtime_error with the encoder's own texts (its header lists them),
    // and out then stays empty; whatever rows throws leaves through EncodeRows too. A layout
    // the format cannot take at all (16-bit samples for an 8-bit format) is a caller's fault,
    // std::logic_error. Each encoder's header says which threads may use it.
    class PictureEncoder
    {
    public:
        virtual ~PictureEncoder();

        // Keeps what the format can carry and ignores the rest.
        virtual void SetMetadata(const PictureMetadata& metadata) = 0;

        // The picture of size whose row y is rows(y), width * layout.BytesPerPixel() bytes.
        // out is cleared first.
        virtual void EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                std::vector<uint8_t>& out) = 0;

        // EncodeRows with the file going to out, which must be empty, with the same bytes,
        // log lines and failures; on failure out holds whatever was written (a sink that
        // writes a file removes it). An encoder that can writes the bytes as it makes them;
        // the others encode in memory and then hand the whole file to out.
        virtual void StreamRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                OutputSink& out);

        // The encoder's planes input, or nullptr when its format takes rows only.
        virtual PlanesInput* Planes();

    protected:
        // EncodeRows for an encoder that writes as it encodes: its StreamRows into memory.
        void EncodeRowsInMemory(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                std::vector<uint8_t>& out);
    };

    // The checks of an encoder that takes grey or RGB rows, with or without alpha, of 8 or 16
    // bits, in this order, as Error with FORMAT the format's name: "Image is too large for
    // FORMAT: WxH (at most N pixels a side)", "Invalid FORMAT pixel layout" (YCbCr samples or
    // another depth), "FORMAT encoding failed: invalid picture size" (a zero width or height).
    void CheckRowPicture(const std::string& format, ImageSize size, uint64_t maximumSide, const PixelLayout& layout);
}
