#pragma once

#include "heic/ImageTypes.hpp"
#include "heic/pixels/BitmapRows.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace HEIC
{
    // The size of the same shape as size whose longer side is at most longestSide; a picture
    // that already fits keeps its size (nothing is ever enlarged). The shorter side is rounded
    // to the nearest pixel and is at least 1. A longestSide of 0 keeps the size.
    ImageSize ShrunkSize(ImageSize size, uint64_t longestSide);

    // Shrinks a picture by area averaging (libswscale's area filter): every target pixel is the
    // mean of the source area it covers. Any shrink works, down to 1 pixel a side: one that
    // libswscale cannot make row by row (about 167 to one and more on a side) is averaged
    // exactly by the engine's own code instead. The picture streams through: the target's rows are
    // asked for top to bottom, and each is made from the source rows it needs, which are asked
    // for top to bottom, each once, only then; so a picture that is still being decoded can be
    // shrunk straight into its encoder, and neither picture is ever held whole. Only a few
    // dozen rows of each are kept.
    //
    // Failures are std::runtime_error: "Invalid downscale size: SOURCE to TARGET" when a side
    // of target is 0 or larger than the same side of source; whatever the source rows throw.
    // One object serves one picture on one thread.
    class Downscaler
    {
    public:
        // Pictures of channels bytes per pixel (three by default: any three channels, each
        // scaled on its own; one for grey, two or four with alpha); rows gives source row y,
        // valid until its next call.
        Downscaler(ImageSize source, ImageSize target, BitmapRowSource rows, unsigned channels = 3);
        ~Downscaler();

        Downscaler(const Downscaler&) = delete;
        Downscaler& operator=(const Downscaler&) = delete;

        // Target row y (target width * channels bytes), y counting up from 0 by one at each call;
        // valid until the next call.
        const uint8_t* Row(uint64_t y);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // The same for a YCbCr 4:2:0 picture kept in planes, each plane shrunk on its own, so that
    // a picture that stays in planes all the way to its encoder is never spread into pixels.
    // The target's chroma planes have (width + 1) / 2 by (height + 1) / 2 samples, as PlanarRow
    // describes them.
    class PlanarDownscaler
    {
    public:
        using PlanarRowSource = std::function<PlanarRow(uint64_t row)>;

        PlanarDownscaler(ImageSize source, ImageSize target, PlanarRowSource rows);
        ~PlanarDownscaler();

        PlanarDownscaler(const PlanarDownscaler&) = delete;
        PlanarDownscaler& operator=(const PlanarDownscaler&) = delete;

        // Target row y, as Downscaler::Row.
        PlanarRow Row(uint64_t y);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
