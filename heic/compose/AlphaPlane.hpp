#pragma once

#include "heic/Errors.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/PictureTransform.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace HEIC
{
    class File;
    class WorkerPool;

    // The auxiliary image that holds an image's alpha plane.
    struct AlphaImage
    {
        ItemID id = 0;
        // The image's colour samples are premultiplied by alpha (a "prem" reference from the
        // image to the alpha image).
        bool premultiplied = false;
    };

    // The auxiliary types that name an alpha plane: "urn:mpeg:hevc:2015:auxid:1" and
    // "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha". Depth maps, gain maps and every other
    // auxiliary type are not alpha.
    bool IsAlphaAuxiliaryType(const std::string& auxiliaryType);

    // The first item, in file order, with an "auxl" reference to image whose "auxC" property
    // names an alpha plane; nullopt when the image has none. Throws nothing.
    std::optional<AlphaImage> FindAlphaImage(const File& file, ItemID image);

    // An alpha plane ready to go beside the colour rows: full-range samples of bitDepth 8 (one
    // byte each) or 16 (two bytes, big-endian, as PixelLayout's 16-bit samples), rows top to
    // bottom without padding.
    struct AlphaPlane
    {
        ImageSize size;
        uint32_t bitDepth = 8;
        std::vector<uint8_t> samples;

        uint32_t BytesPerSample() const { return bitDepth / 8; }
        const uint8_t* Row(uint64_t y) const { return samples.data() + y * size.width * BytesPerSample(); }
    };

    // The output value, 0 to 2^outputDepth - 1, of one coded luma sample of an alpha picture of
    // format: full range scaled to the output depth, video range (16 to 235 at 8 bits) stretched
    // to the full range and clamped, rounded to nearest.
    uint32_t AlphaSampleValue(uint32_t coded, const PictureFormat& format, uint32_t outputDepth);

    // Decodes the alpha image (a coded "hvc1" or "av01" item or a grid of them) into its plane at
    // outputDepth (8 or 16), from the luma of the auxiliary picture (any chroma format and bit
    // depth, full range unless its "nclx" or stream says otherwise), and transforms it as the
    // colour picture is transformed: the colour picture's transform, whose source size (the
    // colour picture's decoded size) the alpha image must have. The plane is of the transform's
    // output size. The tiles are decoded on pool's threads; the log lines go to the calling
    // thread's task, in tile order, and the failure of the first failing tile is thrown.
    //
    // Failures are Error: "Alpha plane is WxH, the image is WxH" for an alpha image of another
    // size, "Alpha plane has no coded data" when it has no coded picture, "Invalid tile size" for
    // grid tiles of differing sizes, and the decoder's own failures.
    AlphaPlane DecodeAlphaPlane(const File& file, ItemID alpha, uint32_t outputDepth, const PictureTransform& transform,
                                WorkerPool& pool);

    // What a plane of luma samples is called in the log and how its lack of coded data fails.
    struct LumaPlaneKind
    {
        const char* name;
        ErrorDefinition withoutCodedData;
    };

    // The decoding of DecodeAlphaPlane for any auxiliary image at its own size (the
    // transform's source size, which is not checked against the item's), logged as
    // "Decoding the NAME from item ID ...", failing as kind says without coded data.
    AlphaPlane DecodeLumaPlane(const File& file, ItemID item, const LumaPlaneKind& kind, uint32_t outputDepth,
                               const PictureTransform& transform, WorkerPool& pool);

    // A gain map's 8-bit plane, transformed as the picture's transform scaled to the gain
    // map's size says (transform's source size is the gain map's); "Gain map has no coded
    // data" and the decoder's own failures.
    AlphaPlane DecodeGainMapPlane(const File& file, ItemID gainMap, const PictureTransform& transform,
                                  WorkerPool& pool);
}
