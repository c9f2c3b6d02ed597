#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/colour/HDRToneMapping.hpp"
#include "heic/compose/AlphaCompositing.hpp"
#include "heic/conversion/ToneMappedGainMap.hpp"
#include "heic/encoders/PictureEncoder.hpp"
#include "heic/metadata/ColourProfiles.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/pixels/PixelLayout.hpp"

#include <cstdint>
#include <vector>

namespace HEIC
{
    // One step on the way of a picture's rows from the decoder to its encoder: takes the rows
    // of a picture, top to bottom, and hands them on, changed, to the next stage. A stage is
    // driven once, on the thread that encodes; the next stage must outlive it. A stage adds no
    // failures of its own: whatever its rows or the next stage throw leaves through Take.
    class RowStage
    {
      public:
        virtual ~RowStage();

        // rows gives row y of the picture of size, laid out as layout; each row stays valid
        // until the next is asked for. Returns once the last stage has taken every row.
        virtual void Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows) = 0;
    };

    // The window of the oriented picture: rows from top on, each from its byte leftBytes on.
    class CropStage final : public RowStage
    {
      public:
        CropStage(uint64_t top, uint64_t leftBytes, RowStage& next);
        void Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows) override;

      private:
        const uint64_t top;
        const uint64_t leftBytes;
        RowStage& next;
    };

    // Three-byte RGB rows converted to sRGB, one row at a time.
    class SRGBStage final : public RowStage
    {
      public:
        SRGBStage(const SRGBConversion& conversion, RowStage& next);
        void Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows) override;

      private:
        const SRGBConversion& conversion;
        RowStage& next;
        std::vector<uint8_t> row;
    };

    // HDR rows (16-bit RGB or grey samples in PQ or HLG) tone-mapped to SDR sRGB rows of
    // layout (RGB, 8 or 16 bits), one row at a time; a grey sample is mapped as the pixel of
    // that sample in all three channels, so that it stays grey. With a gainMap (not null,
    // outliving the stage), each row's HDR light and SDR samples go to it as well.
    class ToneMapStage final : public RowStage
    {
      public:
        ToneMapStage(const ToneMapping& mapping, PixelLayout layout, ToneMappedGainMap* gainMap, RowStage& next);
        void Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows) override;

      private:
        const ToneMapping& mapping;
        const PixelLayout sdrLayout;
        ToneMappedGainMap* const gainMap;
        RowStage& next;
        std::vector<uint8_t> row;
        std::vector<uint8_t> greyAsRGB;
        std::vector<float> light;
    };

    // The picture's alpha plane joins the colour rows (AlphaCompositing.hpp), which changes the
    // layout to the alpha rows' output layout.
    class AlphaStage final : public RowStage
    {
      public:
        AlphaStage(AlphaRows& alpha, RowStage& next);
        void Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows) override;

      private:
        AlphaRows& alpha;
        RowStage& next;
    };

    // The rows shrunk to target as they come, so that neither picture is ever held whole; logs
    // "Shrinking the picture from WxH to WxH pixels" first.
    class ShrinkStage final : public RowStage
    {
      public:
        ShrinkStage(ImageSize target, RowStage& next);
        void Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows) override;

      private:
        const ImageSize target;
        RowStage& next;
    };

    // The last stage: the encoder, whose file goes to out (EncodeRows into a vector,
    // StreamRows into a sink).
    class EncoderStage final : public RowStage
    {
      public:
        EncoderStage(PictureEncoder& encoder, std::vector<uint8_t>& out);
        EncoderStage(PictureEncoder& encoder, OutputSink& out);
        void Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows) override;

      private:
        PictureEncoder& encoder;
        std::vector<uint8_t>* bytes = nullptr;
        OutputSink* sink = nullptr;
    };

    void LogShrinking(ImageSize size, ImageSize target);
}
