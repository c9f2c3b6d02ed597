#pragma once

#include "heic/encoders/PictureEncoder.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct WebPPicture;

namespace HEIC
{
    // Encodes a picture into a complete WebP file in memory with libwebp: lossy at a quality of
    // 0 to 100, or lossless. The ICC profile, Exif and XMP given with SetMetadata go into the
    // file's "ICCP", "EXIF" and "XMP " chunks (an extended-format file, assembled by libwebpmux);
    // without them the file is the plain bitstream.
    //
    // WebP keeps 8 bits a sample: deeper samples are reduced to their upper 8 bits. An alpha
    // channel is kept (lossless alpha plane); grey pictures are stored as colour.
    //
    // Lossy pictures are coded with method 3, lossless ones with the library's default effort,
    // both with the library's own second thread. Opaque lossy pictures go into the library's
    // planes a strip of rows at a time, so the memory held besides the library's own is a
    // strip's; others are gathered whole first.
    //
    // One encoder per output image; an object is used by one thread at a time.
    class WebPEncoder : public PictureEncoder, public PlanesInput
    {
    public:
        // The longest side a WebP file can have.
        static constexpr uint64_t MaximumSide = 16383;

        // Qualities above 100 are taken as 100; lossless ignores the quality.
        WebPEncoder(uint32_t quality, bool lossless);
        ~WebPEncoder() override;

        WebPEncoder(const WebPEncoder&) = delete;
        WebPEncoder& operator=(const WebPEncoder&) = delete;

        // ICC profile, Exif (with or without its "Exif\0\0" identifier, which the chunk leaves
        // out) and XMP from the metadata.
        void SetMetadata(const PictureMetadata& metadata) override;

        // Rows of grey or R, G, B pixels, with or without alpha, 8 bits a sample (a byte) or 16
        // (two bytes, big-endian), or of 8-bit BT.601 Y, Cb, Cr samples of either range, with or
        // without alpha, which go into the picture's own YCbCr planes without a detour through
        // RGB (WebPYUVPicture.hpp). out is cleared first and stays empty on failure
        // (std::runtime_error):
        // - "Image is too large for WebP: WxH (at most 16383 pixels a side)";
        // - "Invalid WebP pixel layout": another depth (YCbCr samples of 16 bits);
        // - "WebP encoding failed: invalid picture size": a zero width or height;
        // - "WebP encoding failed: " + reason: the library refused the picture or ran out of
        //   memory;
        // - "WebP metadata could not be added: " + reason: libwebpmux failed.
        // Whatever rows throws leaves through here too.
        void EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                        std::vector<uint8_t>& out) override;

        // Lossy WebP pictures are YCbCr 4:2:0: the encoder takes the decoded planes of an 8-bit
        // 4:2:0 BT.601 picture of either range, without alpha (std::logic_error otherwise).
        PlanesInput* Planes() override;
        void EncodePlanes(ImageSize size, const PixelLayout& layout, const PlanarRowSource& rows,
                          std::vector<uint8_t>& out) override;

      private:
        // The size and depth checks of YCbCr rows and planes, with the texts of EncodeRows.
        static void CheckYCbCrPicture(ImageSize size, const PixelLayout& layout);
        // Codes the picture that fill puts into the library's picture (false: it could not).
        void Encode(ImageSize size, const std::function<bool(WebPPicture&)>& fill, std::vector<uint8_t>& out);

        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
