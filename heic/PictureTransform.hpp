#pragma once

#include "heic/ImageTypes.hpp"

#include <cstdint>

namespace HEIC
{
    // How a picture's size and pixel order change when it is transformed: the one place that
    // knows it, for the bitmaps, the tile placement and the converter alike. Any sequence of
    // crops, quarter turns and mirrors comes down to one crop of the decoded picture followed by
    // one of eight orientations (a mirror or none, then a turn): a PictureTransform.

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

    // A clockwise turn by quarters: the turn after first, then second.
    constexpr Turn TurnThen(Turn first, Turn second)
    {
        return static_cast<Turn>((static_cast<int>(first) + static_cast<int>(second)) % 4);
    }

    // The turn that undoes turn.
    constexpr Turn InverseTurn(Turn turn)
    {
        return static_cast<Turn>((4 - static_cast<int>(turn)) % 4);
    }

    // The clockwise turn that an anticlockwise one of quarterTurns quarters (taken modulo 4) is.
    constexpr Turn AnticlockwiseTurn(unsigned quarterTurns)
    {
        return InverseTurn(static_cast<Turn>(quarterTurns % 4));
    }

    // One of the eight ways to lay out a picture's pixels again without resampling: a
    // left-right mirror or none, then a clockwise turn. A top-bottom mirror is a left-right
    // one turned by half.
    struct Orientation
    {
        bool mirrored = false;
        Turn turn = Turn::None;

        constexpr bool IsIdentity() const { return !mirrored && turn == Turn::None; }

        friend constexpr bool operator==(const Orientation&, const Orientation&) = default;
    };

    constexpr Orientation TurnOrientation(Turn turn)
    {
        return {false, turn};
    }

    constexpr Orientation LeftRightMirror()
    {
        return {true, Turn::None};
    }

    constexpr Orientation TopBottomMirror()
    {
        return {true, Turn::Clockwise180};
    }

    // first, then second. A mirror reverses the sense of the turns before it.
    constexpr Orientation OrientationThen(Orientation first, Orientation second)
    {
        if (!second.mirrored)
        {
            return {first.mirrored, TurnThen(first.turn, second.turn)};
        }
        return {!first.mirrored, TurnThen(InverseTurn(first.turn), second.turn)};
    }

    // The orientation that undoes orientation.
    constexpr Orientation InverseOrientation(Orientation orientation)
    {
        // A mirror followed by a turn is its own inverse: the mirror reverses the turn.
        return orientation.mirrored ? orientation : Orientation{false, InverseTurn(orientation.turn)};
    }

    constexpr ImageSize OrientedSize(ImageSize size, Orientation orientation)
    {
        return TurnedSize(size, orientation.turn);
    }

    // TurnedPixelWalk for an orientation: where pixel (x + i, y + j) of an unoriented picture
    // of unorientedSize lands in the oriented one. (x, y) must lie in the picture.
    constexpr PixelWalk OrientedPixelWalk(Orientation orientation, uint64_t x, uint64_t y, ImageSize unorientedSize)
    {
        if (!orientation.mirrored)
        {
            return TurnedPixelWalk(orientation.turn, x, y, unorientedSize);
        }
        // Pixel x of a mirrored row is pixel width - 1 - x of the row as stored, and the row's
        // next pixel is its previous one.
        PixelWalk walk = TurnedPixelWalk(orientation.turn, unorientedSize.width - 1 - x, y, unorientedSize);
        walk.pixelStep = -walk.pixelStep;
        return walk;
    }

    struct PixelPoint
    {
        uint64_t x = 0;
        uint64_t y = 0;

        friend constexpr bool operator==(const PixelPoint&, const PixelPoint&) = default;
    };

    // Where pixel (x, y) of an unoriented picture of unorientedSize lands in the oriented one.
    constexpr PixelPoint OrientedPoint(Orientation orientation, uint64_t x, uint64_t y, ImageSize unorientedSize)
    {
        const PixelWalk walk = OrientedPixelWalk(orientation, x, y, unorientedSize);
        const auto width = static_cast<int64_t>(OrientedSize(unorientedSize, orientation).width);
        return {static_cast<uint64_t>(walk.origin % width), static_cast<uint64_t>(walk.origin / width)};
    }

    // The pixel of an unoriented picture of unorientedSize that lands on (x, y) of the oriented
    // one, which must lie in it.
    constexpr PixelPoint UnorientedPoint(Orientation orientation, uint64_t x, uint64_t y, ImageSize unorientedSize)
    {
        return OrientedPoint(InverseOrientation(orientation), x, y, OrientedSize(unorientedSize, orientation));
    }

    // A rectangle of pixels: columns [left, left + width), rows [top, top + height).
    struct PixelRectangle
    {
        uint64_t left = 0;
        uint64_t top = 0;
        uint64_t width = 0;
        uint64_t height = 0;

        constexpr ImageSize Size() const { return {width, height}; }

        friend constexpr bool operator==(const PixelRectangle&, const PixelRectangle&) = default;
    };

    // Where a rectangle of an unoriented picture of unorientedSize lies in the oriented one; an
    // empty rectangle stays empty, at the origin.
    constexpr PixelRectangle OrientedRectangle(Orientation orientation, const PixelRectangle& rectangle,
                                               ImageSize unorientedSize)
    {
        if (rectangle.width == 0 || rectangle.height == 0)
        {
            return {};
        }
        const PixelPoint first = OrientedPoint(orientation, rectangle.left, rectangle.top, unorientedSize);
        const PixelPoint last = OrientedPoint(orientation, rectangle.left + rectangle.width - 1,
                                              rectangle.top + rectangle.height - 1, unorientedSize);
        const auto low = [](uint64_t a, uint64_t b) { return a < b ? a : b; };
        const auto high = [](uint64_t a, uint64_t b) { return a < b ? b : a; };
        return {low(first.x, last.x), low(first.y, last.y), high(first.x, last.x) - low(first.x, last.x) + 1,
                high(first.y, last.y) - low(first.y, last.y) + 1};
    }

    // What becomes of a decoded picture of sourceSize: the crop is cut out of it, then laid out
    // by the orientation. The default for a size is the picture as it is.
    struct PictureTransform
    {
        ImageSize sourceSize;
        PixelRectangle crop; // within sourceSize
        Orientation orientation;

        PictureTransform() = default;
        constexpr explicit PictureTransform(ImageSize size) : sourceSize(size), crop{0, 0, size.width, size.height} {}

        constexpr bool Crops() const { return crop != PixelRectangle{0, 0, sourceSize.width, sourceSize.height}; }
        constexpr bool IsIdentity() const { return !Crops() && orientation.IsIdentity(); }
        // Only a turn, with neither a crop nor a mirror.
        constexpr bool OnlyTurns() const { return !Crops() && !orientation.mirrored; }
        constexpr ImageSize OutputSize() const { return OrientedSize(crop.Size(), orientation); }

        // This transform, then the output laid out by next.
        constexpr PictureTransform ThenOriented(Orientation next) const
        {
            PictureTransform result = *this;
            result.orientation = OrientationThen(orientation, next);
            return result;
        }

        // This transform, then the output cut to window, a non-empty rectangle within
        // OutputSize(): a window of the output is a window of the crop laid out the same way.
        constexpr PictureTransform ThenCropped(const PixelRectangle& window) const
        {
            const ImageSize cropSize = crop.Size();
            const PixelPoint first = UnorientedPoint(orientation, window.left, window.top, cropSize);
            const PixelPoint last = UnorientedPoint(orientation, window.left + window.width - 1,
                                                    window.top + window.height - 1, cropSize);
            PictureTransform result = *this;
            result.crop.left = crop.left + (first.x < last.x ? first.x : last.x);
            result.crop.top = crop.top + (first.y < last.y ? first.y : last.y);
            result.crop.width = (first.x < last.x ? last.x - first.x : first.x - last.x) + 1;
            result.crop.height = (first.y < last.y ? last.y - first.y : first.y - last.y) + 1;
            return result;
        }

        friend constexpr bool operator==(const PictureTransform&, const PictureTransform&) = default;
    };
}
