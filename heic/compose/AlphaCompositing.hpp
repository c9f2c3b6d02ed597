#pragma once

#include "heic/ConversionOptions.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/compose/AlphaPlane.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/pixels/PixelLayout.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace HEIC
{
    // "#rrggbb", six hexadecimal digits in either case; nullopt for anything else.
    std::optional<BackgroundColour> ParseBackgroundColour(std::string_view text);

    // The row functions below take colour rows of colourLayout (grey or R, G, B at 8 or 16 bits,
    // 16-bit samples big-endian) and alpha rows of the same depth, width pixels each. max is
    // 2^depth - 1; every result is rounded to nearest.

    // Appends alpha to each pixel (grey + alpha, or R, G, B + alpha). Premultiplied colour is
    // made straight on the way: c * max / a, at most max, and 0 where a is 0.
    void MergeAlphaRow(const uint8_t* colour, const uint8_t* alpha, uint64_t width, const PixelLayout& colourLayout,
                       bool premultiplied, uint8_t* out);

    // Puts each pixel over background: c * a / max + bg * (1 - a / max) for straight colour,
    // c + bg * (1 - a / max) (at most max) for premultiplied colour, bg scaled to the depth.
    // The output has outputChannels: the colour's, or 3 for grey colour over a colour that is
    // not grey.
    void CompositeRow(const uint8_t* colour, const uint8_t* alpha, uint64_t width, const PixelLayout& colourLayout,
                      uint32_t outputChannels, bool premultiplied, BackgroundColour background, uint8_t* out);

    // How a picture's alpha plane reaches its encoder: as one more channel for a format that
    // holds alpha, or composited over the background for one that does not. The colour rows
    // pass through one at a time, so the colour picture still streams; the alpha plane is held
    // whole. One object serves one picture on one thread.
    class AlphaRows
    {
    public:
        AlphaRows(AlphaPlane plane, const PixelLayout& colourLayout, bool premultiplied, bool keepAlpha,
                  BackgroundColour background);

        // The pixels the encoder gets.
        PixelLayout OutputLayout() const { return output; }

        // The output rows made from the colour rows of the picture (the plane's size); each
        // stays valid until the next is asked for. The object must outlive the source.
        BitmapRowSource Rows(BitmapRowSource colourRows);

    private:
        AlphaPlane plane;
        PixelLayout colour;
        PixelLayout output;
        bool premultiplied;
        bool keepAlpha;
        BackgroundColour background;
        std::vector<uint8_t> row;
    };
}
