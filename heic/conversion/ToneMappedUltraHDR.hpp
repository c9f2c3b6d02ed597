#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/colour/HDRToneMapping.hpp"
#include "heic/conversion/ToneMappedGainMap.hpp"
#include "heic/encoders/PictureEncoder.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace HEIC
{
    // An Ultra HDR file made of an HDR picture (PQ or HLG) that goes out as a tone-mapped
    // JPEG: the tone mapping hands both renditions of each row to map (ToneMapStage), and
    // once the picture's rows are all through, Finish encodes the gain map and makes the
    // primary image's XMP packet name it. Used on the thread that encodes.
    class ToneMappedUltraHDR
    {
    public:
        // sdrGamut: the gamut of the tone-mapped rows, the primary image's.
        ToneMappedUltraHDR(const HDRSource& source, ImageSize outputSize, ImageSize target, Gamut sdrGamut,
                           uint32_t quality);

        ToneMappedGainMap map;

        // The gain map image (a grey JPEG with its hdrgm XMP and ISO 21496-1 metadata), and
        // metadata's XMP packet naming it. Leaves both alone, with a log line saying why,
        // when the packet has no place for the gain map's directory; the picture then goes
        // out alone.
        void Finish(PictureMetadata& metadata);

        // The gain map image Finish made; empty before, or when it left the gain map out.
        const std::vector<uint8_t>& GainMapImage() const { return gainMapImage; }

    private:
        uint32_t quality;
        std::vector<uint8_t> gainMapImage;
    };

    // An encoder that takes the whole picture before inner does, for metadata made from its
    // pixels: once the rows are held, finish may change the metadata, then inner encodes the
    // same rows. Holds one picture's rows of the layout it is given; takes rows only.
    class PixelsFirstEncoder final : public PictureEncoder
    {
    public:
        PixelsFirstEncoder(PictureEncoder& inner, std::function<void(PictureMetadata&)> finish);

        void SetMetadata(const PictureMetadata& metadata) override;
        void EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                        std::vector<uint8_t>& out) override;

    private:
        PictureEncoder& inner;
        std::function<void(PictureMetadata&)> finish;
        PictureMetadata metadata;
    };
}
