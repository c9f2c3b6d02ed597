/*
 * Builds and drives the paths by which a planned picture's rows reach its encoder. RowChain links
 * the RowStage objects at construction, starting from the encoder, and Encode pushes rows into the
 * first of them. EncodePlanarPicture is the separate planes route: it cuts YCbCr 4:2:0 planes to
 * the window, optionally shrinks them, and then hands them to the planes input or converts them to
 * RGB rows.
 */
#include "heic/conversion/RowChain.hpp"

#include "heic/pixels/ColourConversion.hpp"
#include "heic/pixels/Downscale.hpp"

#include <stdexcept>

namespace HEIC
{
    template <typename Stage, typename... Arguments> void RowChain::Prepend(Arguments&&... arguments)
    {
        // stages.back() is the stage added last, which becomes the new stage's next. The
        // unique_ptrs keep each stage at a fixed address when the vector grows, so these
        // references stay valid.
        stages.push_back(std::make_unique<Stage>(std::forward<Arguments>(arguments)..., *stages.back()));
    }

    RowChain::RowChain(const ConversionPlan& conversionPlan, bool cropping, AlphaRows* alpha, PictureEncoder& encoder,
                       OutputSink& out)
        : plan(conversionPlan)
    {
        // Built from the encoder back, each stage handing on to the one made before it.
        stages.push_back(std::make_unique<EncoderStage>(encoder, out));
        // Because each stage is prepended, the order of the additions here is the reverse of the
        // run order: crop, tone map, sRGB, alpha, shrink, encoder.
        if (plan.Shrinking())
        {
            Prepend<ShrinkStage>(plan.target);
        }
        if (alpha != nullptr)
        {
            Prepend<AlphaStage>(*alpha);
        }
        if (plan.toSRGB)
        {
            Prepend<SRGBStage>(*plan.toSRGB);
        }
        if (plan.toneMapping)
        {
            Prepend<ToneMapStage>(*plan.toneMapping, plan.toneMappedLayout,
                                  plan.ultraHDR ? &plan.ultraHDR->map : nullptr);
        }
        if (cropping && plan.transform.Crops())
        {
            // The crop stage offsets raw bytes, so the left edge is converted from pixels: left 10
            // at 3 bytes per pixel skips 30 bytes.
            Prepend<CropStage>(plan.window.top, plan.window.left * plan.pixels.conversion.BytesPerPixel());
        }
    }

    void RowChain::Encode(const BitmapRowSource& rows)
    {
        // The first stage is the one added last. With cropping, the size passed is still the
        // output size, while the rows come from the oriented picture and the crop stage offsets
        // them.
        stages.back()->Take(plan.outputSize, plan.pixels.layout, rows);
    }

    namespace
    {
        // The oriented picture's planar rows cut to the window.
        PlanarRowSource WindowRows(const ConversionPlan& plan, const PlanarRowSource& orientedRows)
        {
            if (!plan.transform.Crops())
            {
                return orientedRows;
            }
            const PixelRectangle window = plan.window;
            // The returned source holds orientedRows by reference, so it must not outlive the
            // caller's row source.
            return [window, &orientedRows](uint64_t y) {
                const PlanarRow row = orientedRows(window.top + y);
                // Chroma planes of 4:2:0 have half the width, so their offset is halved: left 10
                // gives chroma offset 5 (an odd left rounds down).
                return PlanarRow{row.luma + window.left, row.blue + window.left / 2, row.red + window.left / 2};
            };
        }

        // The shrunk planes converted to RGB rows for the encoder.
        void EncodeShrunkAsRGB(const ConversionPlan& plan, PictureEncoder& encoder, PlanarDownscaler& downscaler,
                               OutputSink& out)
        {
            const ImageSize target = plan.target;
            // One buffer is reused for every row, so each returned pointer is valid only until the
            // next row is asked for.
            std::vector<uint8_t> rgb(static_cast<std::size_t>(target.width) * 3);
            encoder.StreamRows(
                target, plan.pixels.layout,
                [&](uint64_t y) {
                    ColourConversion::PlanarRowToRGB(downscaler.Row(y), target.width, rgb.data());
                    return static_cast<const uint8_t*>(rgb.data());
                },
                out);
        }
    }

    void EncodePlanarPicture(const ConversionPlan& plan, PictureEncoder& encoder, const PlanarRowSource& orientedRows,
                             OutputSink& out)
    {
        const PlanarRowSource rows = WindowRows(plan, orientedRows);
        PlanesInput* const planes = encoder.Planes();
        if (plan.route == PixelRoute::YCbCrPlanes && planes == nullptr)
        {
            throw std::logic_error("This encoder does not take pictures in planes");
        }
        // Formats that take planes encode in memory.
        std::vector<uint8_t> encoded;
        // Without shrinking, the window's planes go straight to the encoder at output size.
        if (!plan.Shrinking())
        {
            planes->EncodePlanes(plan.outputSize, plan.pixels.layout, rows, encoded);
            out.Put(std::move(encoded));
            return;
        }
        LogShrinking(plan.outputSize, plan.target);
        // The downscaler pulls window rows on demand instead of holding the picture.
        PlanarDownscaler downscaler(plan.outputSize, plan.target, rows);
        if (plan.route == PixelRoute::ShrunkRGBPlanes)
        {
            // This path streams RGB rows to out, unlike the in-memory planes encoding below.
            EncodeShrunkAsRGB(plan, encoder, downscaler, out);
            return;
        }
        planes->EncodePlanes(
            plan.target, plan.pixels.layout, [&](uint64_t y) { return downscaler.Row(y); }, encoded);
        out.Put(std::move(encoded));
    }
}
