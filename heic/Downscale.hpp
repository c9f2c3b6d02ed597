#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace HEIC
{
    // The size of the same shape as size whose longer side is at most longestSide; a picture
    // that already fits keeps its size (nothing is ever enlarged). The shorter side is rounded
    // to the nearest pixel and is at least 1. A longestSide of 0 keeps the size.
    ImageSize ShrunkSize(ImageSize size, uint64_t longestSide);

    // Shrinks a picture of three bytes per pixel (any three channels, each scaled on its own)
    // by area averaging, taking its rows one at a time, top to bottom, so that it can follow a
    // picture that is still being decoded without the whole of it being in memory: only the
    // few source rows that the next target rows need are kept, and the target picture.
    // One object serves one picture on one thread.
    class Downscaler
    {
    public:
        // Throws std::runtime_error "Invalid downscale size: SOURCE to TARGET" when a side of
        // target is 0 or larger than the same side of source.
        Downscaler(ImageSize source, ImageSize target);
        ~Downscaler();

        Downscaler(const Downscaler&) = delete;
        Downscaler& operator=(const Downscaler&) = delete;

        // The next source row: source width * 3 bytes.
        void AddRow(const uint8_t* row);

        // The target picture, target width * height * 3 bytes, once every source row was
        // added; throws "Downscale is missing source rows" before.
        std::vector<uint8_t> TakePixels();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // The same for a YCbCr 4:2:0 picture kept in planes, each plane shrunk on its own, so that a
    // picture that stays in planes all the way to its encoder is never spread into pixels. The
    // target's chroma planes have (width + 1) / 2 by (height + 1) / 2 samples, as PlanarRow
    // describes them.
    class PlanarDownscaler
    {
    public:
        // Throws as Downscaler does.
        PlanarDownscaler(ImageSize source, ImageSize target);
        ~PlanarDownscaler();

        PlanarDownscaler(const PlanarDownscaler&) = delete;
        PlanarDownscaler& operator=(const PlanarDownscaler&) = delete;

        // The next source row; its pointers need to stay valid only during the call.
        void AddRow(const PlanarRow& row);

        // Row y of the target, once every source row was added (before, it throws "Downscale is
        // missing source rows"); valid as long as the downscaler.
        PlanarRow TargetRow(uint64_t y) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
