#pragma once

#include "heic/codecs/PictureFormat.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/compose/OutputPixels.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "isobmff/SecurityLimits.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace HEIC
{
    class File;
    class WorkerPool;

    // The payload of an overlay item ("iovl"): a canvas of the output size filled with one
    // colour, on which the inputs are placed, each with its top-left corner at its offset.
    struct OverlayRecord
    {
        struct Offset
        {
            int64_t horizontal = 0;
            int64_t vertical = 0;
        };

        // Red, green, blue and alpha, 0 to 65535.
        std::array<uint16_t, 4> fillColour{};
        ImageSize canvasSize;
        // One per input, in reference order.
        std::vector<Offset> offsets;
    };

    // Reads the record of an overlay with inputCount inputs: version (0), flags (bit 0: the
    // sizes and offsets take 32 bits, else 16), four 16-bit fill values, the output width and
    // height, then a signed horizontal and vertical offset per input. Bytes after the last
    // offset are ignored. Throws "Overlay record is too short" when the record ends early and
    // "Overlay record version N is not supported" for any version but 0.
    OverlayRecord ReadOverlayRecord(const std::vector<uint8_t>& payload, std::size_t inputCount);

    // A fill value of 16 bits as a sample of depth bits (8 or 16), rounded to the nearest.
    uint16_t ScaleFillSample(uint16_t value, uint32_t depth);

    // An overlay image of a file: its record and its inputs (the targets of its "dimg"
    // reference, in order), each a coded ("hvc1", "av01") or grid image with its own crop, rotation and
    // mirror (TransformOfItem) applied.
    // Construction reads and checks everything but the pixels, so that a damaged overlay fails
    // before anything is decoded:
    // - "Overlay has no input images": no "dimg" reference, or one to no item;
    // - "Overlay refers to a missing image": an input without an item information entry;
    // - "Overlay input is itself an overlay": an input (the overlay itself included) of type
    //   "iovl", so composing never recurses;
    // - "Overlay input of type `T` is not supported": any input type but "hvc1", "av01" and
    //   "grid";
    // - "Overlay input N has no size": an input without "ispe"; "Overlay input N has no HEVC
    //   data": one without a decodable stream; the failures of TransformOfItem;
    // - the record's failures (ReadOverlayRecord), "Overlay canvas has no pixels" for a width or
    //   height of 0, and "Image is too large (WxH)" for a canvas or input above the limits.
    // Used by one thread at a time, like the file.
    class OverlayImage
    {
    public:
        OverlayImage(const File& file, ItemID overlayID, const ISOBMFF::SecurityLimits& limits);

        ImageSize GetCanvasSize() const;

        // The first input's format, which names the picture in log lines.
        const PictureFormat& GetFormat() const;

        // The inputs, in reference order: the bottom layer first.
        std::vector<ItemID> GetInputIDs() const;

        // The pixels the composed picture is made of: grey when every input is monochrome, RGB
        // otherwise; 16-bit when an input is deeper than 8 bits and maximumBitDepth allows it.
        OutputPixels ChooseOutputPixels(unsigned int maximumBitDepth) const;

        // The composed canvas: straight colour of pixels.layout, and its alpha plane (at the
        // layout's depth) when some of it is not opaque.
        struct Composition
        {
            BitmapImage picture;
            std::optional<AlphaPlane> alpha;
        };

        // Fills the canvas with the fill colour (a grey canvas takes the colour's BT.601 luma)
        // and its alpha, then decodes the inputs one after the other into pixels of
        // pixels.layout (as CodedImageDecoder, SampleConversion and TileAssembly convert a single
        // picture) and places each at its offset, later inputs over earlier ones, clipped to the
        // canvas; an input wholly outside is not decoded. An input with an alpha plane
        // (FindAlphaImage, transformed like the input) is put over what lies below it, its
        // colour straight or premultiplied as its "prem" reference says; one without covers it.
        // Only one input's picture is held besides the canvas. Fails as DecodeAlphaPlane does
        // for an input's alpha plane.
        Composition ComposeWithAlpha(const OutputPixels& pixels, WorkerPool& pool) const;

        // ComposeWithAlpha's colour alone, turned by turn.
        BitmapImage Compose(const OutputPixels& pixels, WorkerPool& pool, Turn turn) const;

    private:
        struct Input
        {
            ItemID id = 0;
            // Its crop and orientation ("clap", "irot", "imir"), and its size as placed after them.
            PictureTransform transform;
            ImageSize placedSize;
            PictureFormat format;
            std::optional<AlphaImage> alpha;
        };

        const File& file;
        OverlayRecord record;
        std::vector<Input> inputs;
        unsigned int deepestInput = 8;
        bool allMonochrome = true;
    };
}
