#pragma once

#include "heic/encoders/PictureEncoder.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace HEIC
{
    // Encodes a finished three-byte-per-pixel bitmap into a complete JPEG file in memory with
    // libjpeg, optionally carrying an ICC profile (APP2 "ICC_PROFILE" segments), Exif data
    // (one APP1 segment) and an XMP packet (APP1 "http://ns.adobe.com/xap/1.0/", and extended
    // XMP segments for a packet too large for one). Segment order: SOI, JFIF APP0, the APP2
    // segments, the Exif APP1 segment, the XMP APP1 segments, then the library's frame, tables
    // and scan, and EOI.
    //
    // One encoder per output image; an object is used by one thread at a time.
    class JPEGEncoder : public PictureEncoder
    {
    public:
        // Qualities above 100 are taken as 100.
        explicit JPEGEncoder(uint32_t quality);
        ~JPEGEncoder() override;

        JPEGEncoder(const JPEGEncoder&) = delete;
        JPEGEncoder& operator=(const JPEGEncoder&) = delete;

        // Written unchanged as the payload of one APP1 segment (it must already start with the
        // identifier the reader expects, "Exif\0\0"); empty for none.
        void SetExifData(const std::vector<uint8_t>& exifData);

        // Split over as many APP2 segments as needed, at most 65519 profile bytes each; empty
        // for none.
        void SetICCProfile(const std::vector<uint8_t>& iccProfile);

        // Written whole into one APP1 segment when it fits; a larger packet is split as the XMP
        // standard says (XMPPacket.hpp) into a standard packet and extension segments of at
        // most 65458 bytes of the extended packet each. A packet that cannot be split is left
        // out with a log line. Empty for none.
        void SetXMPPacket(const std::string& packet);

        // colourModel 1: each triple is Y, Cb, Cr; any other value: R, G, B. out is cleared
        // first and stays empty on failure (std::runtime_error):
        // - "Invalid image dimensions or data size": pixels is not width * 3 * height bytes;
        // - "JPEG conversion failed: " + reason: the library refused the image (a zero or
        //   beyond-65500 dimension), the Exif data does not fit one segment, the ICC profile
        //   needs more than 255 segments, or the library failed while encoding;
        // - "JPEG conversion failed": the library produced no bytes.
        void Encode(std::vector<uint8_t> pixels, ImageSize size, int32_t colourModel, std::vector<uint8_t>& out);

        // Gives the encoder row y (width * 3 bytes) of the picture; it may wait until the row
        // is final, and throws to abandon the encoding.
        using RowSource = BitmapRowSource;

        // Encode for a picture whose rows come from rows, top to bottom, as the library takes
        // them, so that encoding can begin before the whole picture is there. Writes the bytes
        // and log lines that Encode writes for the same pixels; fails as Encode does, without
        // its data size check (there is no vector to check), and with whatever rows throws.
        void EncodeRows(ImageSize size, int32_t colourModel, const RowSource& rows, std::vector<uint8_t>& out);

        // EncodeRows for a greyscale picture of one byte per pixel: a one-component JPEG file.
        void EncodeGreyRows(ImageSize size, const RowSource& rows, std::vector<uint8_t>& out);

        // Gives the encoder row y of a YCbCr 4:2:0 picture in planes; the pointers need to stay
        // valid only until the next call.
        using PlanarRowSource = PictureEncoder::PlanarRowSource;

        // EncodeRows with colour model 1 for the picture whose Y, Cb, Cr triples repeat each
        // chroma sample over its 2x2 block of pixels (the right column and bottom row of an odd
        // size taking the samples of their block), given as planes: the library takes the
        // samples as they are, without spreading the chroma samples over the pixels and
        // averaging them back. Writes the same bytes and log lines, and fails the same way.
        void EncodePlanarRows(ImageSize size, const PlanarRowSource& rows, std::vector<uint8_t>& out);

        // The converter's view: Exif, ICC profile and XMP from the metadata; ycbcr is colour model 1.
        void SetMetadata(const PictureMetadata& metadata) override;
        void EncodeBitmap(std::vector<uint8_t> pixels, ImageSize size, bool ycbcr, std::vector<uint8_t>& out) override;
        void EncodeBitmapRows(ImageSize size, bool ycbcr, const BitmapRowSource& rows,
                              std::vector<uint8_t>& out) override;
        void EncodePlanes(ImageSize size, const PlanarRowSource& rows, std::vector<uint8_t>& out) override;
        // Grey or RGB 8-bit pixels; 16-bit ones fail with std::logic_error.
        void EncodePixelRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                             std::vector<uint8_t>& out) override;

    private:
        enum class Input
        {
            RGB,
            YCbCr,
            Grey
        };

        void Run(ImageSize size, Input input, const RowSource* rows, const PlanarRowSource* planarRows,
                 std::vector<uint8_t>& out);

        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
