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
    // Encodes a picture of 8-bit rows (or YCbCr 4:2:0 planes) into a complete JPEG file in memory with
    // libjpeg, optionally carrying an ICC profile (APP2 "ICC_PROFILE" segments), Exif data
    // (one APP1 segment) and an XMP packet (APP1 "http://ns.adobe.com/xap/1.0/", and extended
    // XMP segments for a packet too large for one). Segment order: SOI, JFIF APP0, the APP2
    // segments, the Exif APP1 segment, the XMP APP1 segments, then the library's frame, tables
    // and scan, and EOI.
    //
    // One encoder per output image; an object is used by one thread at a time.
    class JPEGEncoder : public PictureEncoder, public PlanesInput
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

        // Colour rows are coded with their chroma at full resolution (4:4:4) rather than halved
        // both ways (4:2:0, the default): for pictures whose three channels each carry detail
        // of their own, such as a gain map of three channels. Grey rows and planes are not
        // affected.
        void SetFullResolutionChroma(bool full);

        // The converter's view: Exif, ICC profile and XMP from the metadata.
        void SetMetadata(const PictureMetadata& metadata) override;

        // 8-bit rows, grey (a one-component file), R, G, B, or Y, Cb, Cr taken as they are,
        // given top to bottom as the library takes them. out is cleared first and stays empty
        // on failure (std::runtime_error), with whatever rows throws or:
        // - "JPEG conversion failed: " + reason: the library refused the image (a zero or
        //   beyond-65500 dimension), the Exif data does not fit one segment, the ICC profile
        //   needs more than 255 segments, or the library failed while encoding;
        // - "JPEG conversion failed": the library produced no bytes.
        // 16-bit samples, alpha or limited-range YCbCr fail with std::logic_error.
        void EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                        std::vector<uint8_t>& out) override;

        // JPEG files keep YCbCr 4:2:0 samples: the encoder takes planes too.
        PlanesInput* Planes() override;
        void EncodePlanes(ImageSize size, const PixelLayout& layout, const PlanarRowSource& rows,
                          std::vector<uint8_t>& out) override;

      private:
        enum class Input
        {
            RGB,
            YCbCr,
            Grey
        };

        void Run(ImageSize size, Input input, const BitmapRowSource* rows, const PlanarRowSource* planarRows,
                 std::vector<uint8_t>& out);

        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
