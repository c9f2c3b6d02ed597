#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>

namespace HEIC
{
    // How a picture's size and pixel order change when it is transformed: the one place that
    // knows it, for the bitmaps, the tile placement and the converter alike. Pictures are turned
    // by quarter turns today; mirrors and crops belong here too.

    // A clockwise turn.
    enum class Turn
    {
        None,
        Clockwise90,
        Clockwise180,
        Clockwise270
    };

    // Whether the turn exchanges width and height.
    constexpr bool SwapsSides(Turn turn)
    {
        return turn == Turn::Clockwise90 || turn == Turn::Clockwise270;
    }

    // The size of a picture of size after the turn. A turn either exchanges the sides or keeps
    // them, so this is also the size a turned picture had before.
    constexpr ImageSize TurnedSize(ImageSize size, Turn turn)
    {
        return SwapsSides(turn) ? ImageSize{size.height, size.width} : size;
    }

    // Where a run of pixels of an unturned picture lands in the turned one, as pixel indices in
    // the turned picture's rows: pixel (x + i, y + j) of the unturned picture goes to index
    // origin + i * pixelStep + j * rowStep.
    struct PixelWalk
    {
        int64_t origin = 0;
        int64_t pixelStep = 0;
        int64_t rowStep = 0;
    };

    // The walk from pixel (x, y) of an unturned picture of unturnedSize, which must lie in it.
    // Pictures hold fewer than 2^31 pixels, so every index fits. Inline, since rotations call it
    // for every pixel.
    constexpr PixelWalk TurnedPixelWalk(Turn turn, uint64_t x, uint64_t y, ImageSize unturnedSize)
    {
        const auto column = static_cast<int64_t>(x);
        const auto row = static_cast<int64_t>(y);
        const auto w = static_cast<int64_t>(unturnedSize.width);
        const auto h = static_cast<int64_t>(unturnedSize.height);
        switch (turn)
        {
        case Turn::None: // (x, y)
            return {row * w + column, 1, w};
        case Turn::Clockwise90: // (h - 1 - y, x) in a picture h wide
            return {column * h + (h - 1 - row), h, -1};
        case Turn::Clockwise180: // (w - 1 - x, h - 1 - y)
            return {(h - 1 - row) * w + (w - 1 - column), -1, -w};
        case Turn::Clockwise270: // (y, w - 1 - x) in a picture h wide
            return {(w - 1 - column) * h + row, -h, 1};
        }
        return {};
    }
}
