#include "heic/conversion/ConversionRun.hpp"

#include "heic/compose/AlphaCompositing.hpp"
#include "heic/conversion/RowChain.hpp"
#include "heic/pixels/BitmapImage.hpp"
#include "heic/pixels/BitmapTransform.hpp"

#include <memory>
#include <optional>

namespace HEIC
{
    namespace
    {
        // The picture's alpha plane, ready to join its colour rows; null without one. Grey put
        // over a colour background becomes RGB, which a grey profile cannot describe.
        std::unique_ptr<AlphaRows> JoinAlpha(AlphaPlane plane, bool premultiplied, const ConversionPlan& plan,
                                             const ConversionOptions& options, PictureMetadata& metadata)
        {
            const PixelLayout layout = plan.ColourLayout();
            auto alpha = std::make_unique<AlphaRows>(std::move(plane), layout, premultiplied,
                                                     plan.format->carries.alpha, options.background);
            if (layout.colour == ColourModel::Grey && alpha->OutputLayout().colour == ColourModel::RGB)
            {
                metadata.iccProfile.clear();
            }
            return alpha;
        }

        std::unique_ptr<AlphaRows> DecodeAlpha(const ConversionPlan& plan, const File& file,
                                               const ConversionOptions& options, WorkerPool& pool,
                                               PictureMetadata& metadata)
        {
            if (!plan.alpha)
            {
                return nullptr;
            }
            return JoinAlpha(DecodeAlphaPlane(file, plan.alpha->id, plan.ColourLayout().bitDepth, plan.transform, pool),
                             plan.alpha->premultiplied, plan, options, metadata);
        }

        // A 16-bit alpha plane at 8 bits, rounded to the nearest.
        AlphaPlane EightBitAlpha(const AlphaPlane& plane)
        {
            AlphaPlane eight{plane.size, 8, std::vector<uint8_t>(plane.samples.size() / 2)};
            for (std::size_t index = 0; index < eight.samples.size(); ++index)
            {
                const auto sample = static_cast<uint16_t>(plane.samples[2 * index] << 8 | plane.samples[2 * index + 1]);
                eight.samples[index] = static_cast<uint8_t>(ScaleFillSample(sample, 8));
            }
            return eight;
        }

        // An overlay canvas's own alpha, transformed as its colour is; its colour is straight.
        // The canvas is composed at the depth of the decoded pixels, which a tone mapping to
        // 8 bits leaves for the colour rows the alpha joins.
        std::unique_ptr<AlphaRows> CanvasAlpha(AlphaPlane plane, const ConversionPlan& plan,
                                               const ConversionOptions& options, PictureMetadata& metadata)
        {
            if (plane.bitDepth == 16 && plan.ColourLayout().bitDepth == 8)
            {
                plane = EightBitAlpha(plane);
            }
            const uint32_t bytes = plane.BytesPerSample();
            const BitmapImage transformed =
                TransformBitmap(BitmapImage(plane.size, bytes, std::move(plane.samples)), plan.transform);
            AlphaPlane oriented{transformed.GetSize(), plane.bitDepth, transformed.GetData()};
            return JoinAlpha(std::move(oriented), false, plan, options, metadata);
        }

        // The picture encoded as its tiles are decoded, laid out as the transform says, so a
        // turned picture streams like an upright one.
        void EncodeWhileReading(ConversionPlan& plan, WorkerPool& pool, const RunProgress& progress,
                                PictureEncoder& encoder, AlphaRows* alpha, OutputSink& encoded)
        {
            RowChain chain(plan, true, alpha, encoder, encoded);
            PictureReader reader;
            reader.pixels = [&](const BitmapRowSource& orientedRows) { chain.Encode(orientedRows); };
            if (plan.route != PixelRoute::Rows)
            {
                reader.planes = [&](const PlanarRowSource& orientedRows) {
                    EncodePlanarPicture(plan, encoder, orientedRows, encoded);
                };
            }
            TileAssemblySteps steps = progress.steps;
            steps.readingPicture = progress.encoding;
            const WorkOutcome encoding = AssembleTilesWhileReading(plan.streams, plan.pixels.conversion, plan.size,
                                                                   pool, steps, reader, plan.transform.orientation);
            plan.lookup.HandOn();
            LogTransform(plan.transform);
            progress.encoding();
            encoding.HandOn();
        }

        // An overlay's canvas, or the picture only put together, transformed whole and then
        // encoded.
        void EncodeWhole(ConversionPlan& plan, WorkerPool& pool, const RunProgress& progress, PictureEncoder& encoder,
                         AlphaRows* alpha, std::optional<BitmapImage> canvas, OutputSink& encoded)
        {
            const TileConversion& conversion = plan.pixels.conversion;
            BitmapImage bitmap = canvas ? std::move(*canvas) : BitmapImage(plan.size, conversion.BytesPerPixel());
            if (!canvas)
            {
                AssembleTiles(plan.streams, conversion, bitmap, pool, progress.steps);
            }
            plan.lookup.HandOn();
            LogTransform(plan.transform);
            progress.encoding();
            RunOnPool(pool, [&] {
                bitmap = TransformBitmap(std::move(bitmap), plan.transform);
                const uint64_t rowBytes = bitmap.GetSize().width * conversion.BytesPerPixel();
                const std::vector<uint8_t> data = bitmap.TakeData();
                RowChain chain(plan, false, alpha, encoder, encoded);
                chain.Encode([&](uint64_t row) { return static_cast<const uint8_t*>(data.data() + row * rowBytes); });
            });
        }
    }

    void RunConversion(ConversionPlan& plan, const File& file, const ConversionOptions& options, WorkerPool& pool,
                       const RunProgress& progress, OutputSink& encoded)
    {
        const std::unique_ptr<PictureEncoder> formatEncoder = plan.format->makeEncoder(options, pool);
        // The Ultra HDR primary's XMP data names the length of a gain map made from its rows.
        std::unique_ptr<PictureEncoder> holdingEncoder;
        if (plan.ultraHDR)
        {
            holdingEncoder = std::make_unique<PixelsFirstEncoder>(
                *formatEncoder, [&plan](PictureMetadata& metadata) { plan.ultraHDR->Finish(metadata); });
        }
        PictureEncoder* const encoder = holdingEncoder ? holdingEncoder.get() : formatEncoder.get();
        PictureMetadata metadata = plan.metadata;
        std::unique_ptr<AlphaRows> alpha = DecodeAlpha(plan, file, options, pool, metadata);
        // An overlay is composed first: whether its canvas has alpha is known only then.
        std::optional<BitmapImage> canvas;
        if (plan.overlay)
        {
            OverlayImage::Composition composition = plan.overlay->ComposeWithAlpha(plan.pixels, pool);
            if (!alpha && composition.alpha)
            {
                alpha = CanvasAlpha(std::move(*composition.alpha), plan, options, metadata);
            }
            canvas = std::move(composition.picture);
        }
        encoder->SetMetadata(metadata);

        if (!plan.lookup.error && !plan.overlay)
        {
            EncodeWhileReading(plan, pool, progress, *encoder, alpha.get(), encoded);
        }
        else
        {
            EncodeWhole(plan, pool, progress, *encoder, alpha.get(), std::move(canvas), encoded);
        }
    }
}
