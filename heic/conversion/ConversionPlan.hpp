#pragma once

#include "heic/ConversionOptions.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/PictureTransform.hpp"
#include "heic/codecs/CodedImage.hpp"
#include "heic/colour/HDRToneMapping.hpp"
#include "heic/conversion/ToneMappedUltraHDR.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/compose/OutputPixels.hpp"
#include "heic/compose/Overlay.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/metadata/ColourProfiles.hpp"
#include "heic/runtime/Task.hpp"

#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace HEIC
{
    class File;

    // How the picture's pixels travel from the decoder to the encoder.
    enum class PixelRoute
    {
        // Rows of pixels through the row chain (RowChain.hpp).
        Rows,
        // The decoded YCbCr 4:2:0 planes, cropped and shrunk in planes, into the encoder's
        // planes input.
        YCbCrPlanes,
        // The decoded planes shrunk in planes, and only the shrunk rows converted to RGB: a
        // fraction of the conversions, and half the bytes to average.
        ShrunkRGBPlanes
    };

    // Everything a conversion of one HEIC item needs to know before its pixels are decoded,
    // each question to the file model asked once. Made on the converting thread; then read
    // only, except for the coded streams, which the run consumes.
    struct ConversionPlan
    {
        ItemID id = 0;
        std::string itemType;
        const OutputFormatEntry* format = nullptr;

        // An overlay composed from its inputs, or the coded streams of the item's tiles.
        std::optional<OverlayImage> overlay;
        std::vector<CodedStream> streams;
        Codec codec = Codec::HEVC;
        // The decoded picture (an overlay's canvas).
        ImageSize size;
        std::optional<AlphaImage> alpha;

        // What goes out besides the pixels: looked up before the pixels are decoded (so that
        // an upright picture can be encoded while it is being decoded), with a failure handed
        // on where the conversion takes the result, after the tiles are placed.
        WorkOutcome lookup;
        PictureMetadata metadata;
        std::optional<std::time_t> captureTime;
        // What becomes of the decoded pixels: the picture's own transform, or nothing when the
        // kept Exif orientation tag turns them for the viewer.
        PictureTransform transform;
        // The window of the oriented picture that is read (the crop, laid out as the
        // orientation puts it), and the size of the output before and after shrinking.
        PixelRectangle window;
        ImageSize outputSize;
        ImageSize target;

        // What the decoded tiles become; an sRGB conversion of them, for RGB pixels only.
        OutputPixels pixels;
        std::unique_ptr<SRGBConversion> toSRGB;
        PixelRoute route = PixelRoute::Rows;
        // An HDR picture (PQ or HLG: a single picture, or an overlay composed in its inputs'
        // transfer) that goes out as SDR: its tiles become 16-bit RGB rows (grey rows for a
        // monochrome picture), which this tone mapping turns into rows of toneMappedLayout in
        // toneMappedGamut (with the sRGB transfer).
        std::unique_ptr<ToneMapping> toneMapping;
        PixelLayout toneMappedLayout;
        Gamut toneMappedGamut = Gamut::BT709;
        HDRSource hdrSource;
        // Set by the converter when the tone-mapped picture goes out as an Ultra HDR file:
        // what makes its gain map from the rows the tone mapping hands it.
        std::unique_ptr<ToneMappedUltraHDR> ultraHDR;

        bool Shrinking() const { return target != outputSize; }
        // The colour rows as the alpha plane, the shrinking and the encoder take them.
        PixelLayout ColourLayout() const { return toneMapping ? toneMappedLayout : pixels.layout; }
    };

    // Whether target's longer side is at most a quarter of size's: a picture shrunk that much
    // averages at least four by four of its pixels into one.
    bool ShrunkFourTimesOrMore(ImageSize size, ImageSize target);

    // The item options.image asks for; throws "Bad item ID" when the file has none.
    ItemID ChosenItem(const File& file, const ConversionOptions& options);

    // The plan for item id (of itemType, not "jpeg") going to format. Asks the file in the
    // order the conversion always has, with its log lines ("Image size is ...", "Grid is
    // composed of ...", "Picture format is ..."), and fails as it does: an overlay that cannot
    // be composed, "Image is too large", a crop that does not fit, "No HEVC data", and "Image is
    // too large for FORMAT: WxH (at most N pixels a side)" for an output (after any shrinking)
    // beyond the format's longest side, before a tile is decoded. A failure to read the
    // metadata waits in lookup. Runs on the converting thread.
    ConversionPlan PlanConversion(const File& file, ItemID id, const std::string& itemType,
                                  const ConversionOptions& options, const OutputFormatEntry& format);
}
