/*
 * Gives the encoder base class its default behaviour and the shared check of row pictures. The
 * default StreamRows encodes in memory through the derived EncodeRows and hands the file to the
 * sink. EncodeRowsInMemory goes the other way, for encoders that override StreamRows, so an
 * encoder must override one of the two or each calls the other.
 */
#include "heic/encoders/PictureEncoder.hpp"

#include "heic/Errors.hpp"

namespace HEIC
{
    PictureEncoder::~PictureEncoder() = default;

    void PictureEncoder::StreamRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                    OutputSink& out)
    {
        std::vector<uint8_t> encoded;
        EncodeRows(size, layout, rows, encoded);
        out.Put(std::move(encoded));
    }

    void PictureEncoder::EncodeRowsInMemory(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                            std::vector<uint8_t>& out)
    {
        // out is cleared before encoding and receives the bytes only by the swap after StreamRows
        // returns, so a failure leaves it empty.
        out.clear();
        std::vector<uint8_t> encoded;
        MemoryOutput output(encoded);
        StreamRows(size, layout, rows, output);
        out.swap(encoded);
    }

    PlanesInput* PictureEncoder::Planes()
    {
        return nullptr;
    }

    void CheckRowPicture(const std::string& format, ImageSize size, uint64_t maximumSide, const PixelLayout& layout)
    {
        // The checks run in this order, so a too-large picture is reported before a bad layout,
        // and a zero side is reported last.
        if (size.width > maximumSide || size.height > maximumSide)
        {
            throw Errors::ImageTooLargeFor(format, size, maximumSide);
        }
        if (layout.colour == ColourModel::YCbCr || (layout.bitDepth != 8 && layout.bitDepth != 16))
        {
            throw Errors::InvalidPixelLayoutFor(format);
        }
        if (size.width == 0 || size.height == 0)
        {
            throw Errors::InvalidPictureSizeFor(format);
        }
    }
}
