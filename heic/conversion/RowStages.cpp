/*
 * Implements the stages of a picture's row pipeline. Each stage's Take wraps the incoming row
 * source in a lambda and calls the next stage's Take with it. All the work therefore happens while
 * the encoder at the end pulls rows. Per-row buffers are stage members, reused for every row, so a
 * returned row stays valid only until the next request.
 */
#include "heic/conversion/RowStages.hpp"

#include "heic/pixels/Downscale.hpp"
#include "heic/runtime/Task.hpp"

#include <algorithm>

namespace HEIC
{
    RowStage::~RowStage() = default;

    CropStage::CropStage(uint64_t windowTop, uint64_t windowLeftBytes, RowStage& nextStage)
        : top(windowTop), leftBytes(windowLeftBytes), next(nextStage)
    {
    }

    void CropStage::Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows)
    {
        // Row y of the window is row top + y of the incoming picture, starting leftBytes in; the
        // size passed on is already the window's.
        next.Take(size, layout, [&](uint64_t y) { return rows(top + y) + leftBytes; });
    }

    SRGBStage::SRGBStage(const SRGBConversion& toSRGB, RowStage& nextStage) : conversion(toSRGB), next(nextStage) {}

    void SRGBStage::Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows)
    {
        const uint64_t width = size.width;
        // The buffer holds three bytes per pixel, one 8-bit RGB row.
        row.resize(static_cast<std::size_t>(width) * 3);
        next.Take(size, layout, [&](uint64_t y) {
            const uint8_t* pixels = rows(y);
            // The row is copied first because ConvertRow works in place, and the incoming rows are
            // read-only.
            std::copy(pixels, pixels + row.size(), row.begin());
            conversion.ConvertRow(row.data(), width);
            return static_cast<const uint8_t*>(row.data());
        });
    }

    ToneMapStage::ToneMapStage(const ToneMapping& toneMapping, PixelLayout layout, ToneMappedGainMap* toneMappedGainMap,
                               RowStage& nextStage)
        : mapping(toneMapping), sdrLayout(layout), gainMap(toneMappedGainMap), next(nextStage)
    {
    }

    void ToneMapStage::Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows)
    {
        const uint64_t width = size.width;
        // The output row is sized for the SDR layout, which may be 8 or 16 bits per sample.
        row.resize(static_cast<std::size_t>(width) * sdrLayout.BytesPerPixel());
        if (gainMap != nullptr)
        {
            light.resize(static_cast<std::size_t>(width) * 3);
        }
        const bool grey = layout.colour == ColourModel::Grey;
        if (grey)
        {
            // A 16-bit grey sample takes 2 bytes, and the same sample repeated as RGB takes 6.
            greyAsRGB.resize(static_cast<std::size_t>(width) * 6);
        }
        next.Take(size, sdrLayout, [&](uint64_t y) {
            const uint8_t* hdr = rows(y);
            if (grey)
            {
                for (uint64_t x = 0; x < width; ++x)
                {
                    for (uint64_t channel = 0; channel < 3; ++channel)
                    {
                        // For pixel x = 1, source bytes 2 and 3 are copied to offsets 6, 8 and 10.
                        std::copy(hdr + 2 * x, hdr + 2 * x + 2, greyAsRGB.begin() + static_cast<long>(6 * x + 2 * channel));
                    }
                }
                hdr = greyAsRGB.data();
            }
            // The next stage receives the SDR layout, not the incoming HDR one.
            mapping.ToSDR(hdr, width, row.data(), sdrLayout.bitDepth);
            if (gainMap != nullptr)
            {
                mapping.ToLinearLight(hdr, width, light.data());
                // The gain map receives the linear light and the SDR samples of the same row y,
                // before the row is handed on.
                gainMap->TakeRow(y, light.data(), row.data(), sdrLayout.bitDepth);
            }
            return static_cast<const uint8_t*>(row.data());
        });
    }

    AlphaStage::AlphaStage(AlphaRows& alphaRows, RowStage& nextStage) : alpha(alphaRows), next(nextStage) {}

    void AlphaStage::Take(ImageSize size, const PixelLayout&, const BitmapRowSource& rows)
    {
        // The incoming layout is ignored, because AlphaRows decides the layout of the combined
        // rows.
        next.Take(size, alpha.OutputLayout(), alpha.Rows(rows));
    }

    ShrinkStage::ShrinkStage(ImageSize targetSize, RowStage& nextStage) : target(targetSize), next(nextStage) {}

    void ShrinkStage::Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows)
    {
        LogShrinking(size, target);
        // The downscaler lives on the stack through next.Take, pulling source rows as the encoder
        // asks for target rows.
        Downscaler downscaler(size, target, rows, layout.Channels());
        next.Take(target, layout, [&](uint64_t y) { return downscaler.Row(y); });
    }

    EncoderStage::EncoderStage(PictureEncoder& pictureEncoder, std::vector<uint8_t>& encoded)
        : encoder(pictureEncoder), bytes(&encoded)
    {
    }

    EncoderStage::EncoderStage(PictureEncoder& pictureEncoder, OutputSink& out) : encoder(pictureEncoder), sink(&out) {}

    void EncoderStage::Take(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows)
    {
        // Each constructor sets exactly one of sink and bytes, so the other pointer is null here.
        if (sink != nullptr)
        {
            encoder.StreamRows(size, layout, rows, *sink);
            return;
        }
        encoder.EncodeRows(size, layout, rows, *bytes);
    }

    void LogShrinking(ImageSize size, ImageSize target)
    {
        Task::Log("Shrinking the picture from " + size.ToString() + " to " + target.ToString() + " pixels");
    }
}
