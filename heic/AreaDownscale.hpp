#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace HEIC
{
    // The largest size of the same shape as size whose longer side is at most longestSide; a
    // picture that already fits keeps its size (nothing is ever enlarged). The shorter side is
    // rounded to the nearest pixel and is at least 1. A 0 size or longestSide gives 0x0.
    ImageSize FitWithin(ImageSize size, uint64_t longestSide);

    // Shrinks a picture of three bytes per pixel by area averaging: every target pixel is the
    // mean of the source area it covers, source pixels cut by its edges counted by the part
    // that lies inside. Exact integer weights, so a picture of one colour stays that colour and
    // the result does not depend on how the rows arrive.
    //
    // Takes the source one row at a time, top to bottom, so that it can follow a picture that
    // is still being decoded without the whole of it ever being in memory: it keeps one row of
    // sums for each of the (at most two) target rows a source row touches. One object serves
    // one picture on one thread at a time.
    class AreaDownscaler
    {
    public:
        // Throws std::runtime_error "Invalid downscale size: SOURCE to TARGET" when a side of
        // target is 0 or larger than the same side of source.
        AreaDownscaler(ImageSize source, ImageSize target);
        ~AreaDownscaler();

        AreaDownscaler(const AreaDownscaler&) = delete;
        AreaDownscaler& operator=(const AreaDownscaler&) = delete;

        // The next source row: source width * 3 bytes. Rows beyond the source's height are
        // ignored.
        void AddRow(const uint8_t* row);

        // The target picture, target width * height * 3 bytes, once every source row was
        // added; throws "Downscale is missing source rows" before.
        std::vector<uint8_t> TakePixels();

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // The whole picture pixels of size shrunk to target (see AreaDownscaler).
    std::vector<uint8_t> DownscaleArea(const std::vector<uint8_t>& pixels, ImageSize size, ImageSize target);
}
