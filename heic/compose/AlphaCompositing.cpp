/*
 * Joins a picture's colour rows with a separate alpha plane, either appending alpha as a last
 * channel (dividing premultiplied colour back out) or compositing the colour over a solid
 * background parsed from "#RRGGBB" text. AlphaRows fixes which, and the output layout, in its
 * constructor, then wraps a colour row source so that each requested row is combined with the
 * alpha plane's row of the same index. Sample width, one or two bytes, follows the colour's bit
 * depth; straight 8-bit RGB composites on a blocked path.
 */
#include "heic/compose/AlphaCompositing.hpp"

#include <algorithm>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // Samples of Bytes bytes each (16-bit ones big-endian), whose largest value, a constant,
        // lets the compiler turn the divisions by it into multiplications.
        template <uint32_t Bytes> struct Samples
        {
            static constexpr uint64_t max = Bytes == 1 ? 255 : 65535;

            static uint32_t Read(const uint8_t* samples, uint64_t index)
            {
                if constexpr (Bytes == 1)
                {
                    return samples[index];
                }
                else
                {
                    return static_cast<uint32_t>(samples[2 * index] << 8 | samples[2 * index + 1]);
                }
            }

            static void Write(uint8_t* samples, uint64_t index, uint32_t value)
            {
                if constexpr (Bytes == 1)
                {
                    samples[index] = static_cast<uint8_t>(value);
                }
                else
                {
                    samples[2 * index] = static_cast<uint8_t>(value >> 8);
                    samples[2 * index + 1] = static_cast<uint8_t>(value);
                }
            }
        };

        // numerator / divisor rounded to nearest, halves up.
        uint32_t DivideRounded(uint64_t numerator, uint64_t divisor)
        {
            // Adding the divisor to twice the numerator before the floor division rounds halves
            // up: 5 / 2 gives (10 + 2) / 4 = 3.
            return static_cast<uint32_t>((2 * numerator + divisor) / (2 * divisor));
        }

        template <uint32_t Bytes>
        void MergeAlphaRowOf(const uint8_t* colour, const uint8_t* alpha, uint64_t width, uint32_t channels,
                             bool premultiplied, uint8_t* out)
        {
            using S = Samples<Bytes>;
            for (uint64_t x = 0; x < width; ++x)
            {
                const uint32_t a = S::Read(alpha, x);
                for (uint32_t c = 0; c < channels; ++c)
                {
                    uint32_t value = S::Read(colour, x * channels + c);
                    if (premultiplied)
                    {
                        // Premultiplied colour is divided back by alpha, value * max / a rounded
                        // and capped at max, and a fully transparent pixel gets 0 in every
                        // channel; in 8 bits, 64 under alpha 128 gives (2 * 16320 + 128) / 256 =
                        // 128.
                        value = a == 0 ? 0
                                       : std::min(DivideRounded(uint64_t{value} * S::max, a),
                                                  static_cast<uint32_t>(S::max));
                    }
                    // Each output pixel has channels + 1 samples, the colour ones first and alpha
                    // last.
                    S::Write(out, x * (channels + 1) + c, value);
                }
                S::Write(out, x * (channels + 1) + channels, a);
            }
        }

        // The common case on its own: 8-bit straight RGB over the background, a block of pixels
        // at a time with each pixel's alpha spread over its three samples, so that the samples
        // are one flat run in 16-bit arithmetic the compiler vectorises. For n = c * a + bg *
        // (255 - a), at most 255 * 255, t = n + 128 and (t + t / 256) / 256 is n / 255 rounded
        // to nearest (never a half, 255 being odd), the rounding of the general path.
        void CompositeStraightRGB8(const uint8_t* colour, const uint8_t* alpha, uint64_t width,
                                   BackgroundColour background, uint8_t* out)
        {
            constexpr uint64_t blockPixels = 64;
            // The background repeated over a whole block once, laid out as the pixels' samples
            // are, so the inner loop reads it at the same index as the colour.
            uint16_t behind[3 * blockPixels];
            for (uint64_t i = 0; i < blockPixels; ++i)
            {
                behind[3 * i] = background.red;
                behind[3 * i + 1] = background.green;
                behind[3 * i + 2] = background.blue;
            }
            uint16_t spread[3 * blockPixels];
            for (uint64_t first = 0; first < width; first += blockPixels)
            {
                const uint64_t pixels = std::min(blockPixels, width - first);
                for (uint64_t i = 0; i < pixels; ++i)
                {
                    // Each pixel's alpha three times, one for each of its samples, so the loop
                    // below is one flat run over 3 * pixels samples.
                    spread[3 * i] = spread[3 * i + 1] = spread[3 * i + 2] = alpha[first + i];
                }
                const uint8_t* samples = colour + 3 * first;
                uint8_t* target = out + 3 * first;
                for (uint64_t i = 0; i < 3 * pixels; ++i)
                {
                    const uint16_t a = spread[i];
                    // At most 255 * 255 + 128 = 65153, so t fits in 16 bits; white at full alpha
                    // gives t = 65153 and (65153 + 254) >> 8 = 255.
                    const uint16_t t = static_cast<uint16_t>(samples[i] * a + behind[i] * (255 - a) + 128);
                    target[i] = static_cast<uint8_t>((t + (t >> 8)) >> 8);
                }
            }
        }

        template <uint32_t Bytes>
        void CompositeRowOf(const uint8_t* colour, const uint8_t* alpha, uint64_t width, uint32_t channels,
                            uint32_t outputChannels, bool premultiplied, BackgroundColour background, uint8_t* out)
        {
            using S = Samples<Bytes>;
            constexpr uint64_t max = S::max;
            // An 8-bit channel scaled to the depth: 255 becomes 65535, 128 becomes 32896.
            constexpr uint64_t scale = max / 255;
            const uint64_t backgroundValues[3] = {background.red * scale, background.green * scale,
                                                  background.blue * scale};
            for (uint64_t x = 0; x < width; ++x)
            {
                const uint64_t a = S::Read(alpha, x);
                for (uint32_t c = 0; c < outputChannels; ++c)
                {
                    // A colour with fewer channels than the output, such as grey composited into
                    // RGB, has its last sample reused for the remaining output channels.
                    const uint64_t value = S::Read(colour, x * channels + std::min(c, channels - 1));
                    // Under AlphaRows a grey output comes only with a background whose three
                    // channels are equal, so backgroundValues[0] stands for all of them.
                    const uint64_t behind = backgroundValues[c] * (max - a);
                    // Premultiplied colour already carries its alpha, so only the background's
                    // share is added and capped at max; straight colour is weighted by alpha
                    // first, and at alpha 0 over background 128 gives (0 + 128 * 255) / 255 = 128.
                    const uint32_t result =
                        premultiplied
                            ? std::min<uint32_t>(static_cast<uint32_t>(value) + DivideRounded(behind, max),
                                                 static_cast<uint32_t>(max))
                            : DivideRounded(value * a + behind, max);
                    S::Write(out, x * outputChannels + c, result);
                }
            }
        }

        // A hexadecimal digit's value in either case, or -1 for any other character.
        int HexDigit(char c)
        {
            if (c >= '0' && c <= '9')
            {
                return c - '0';
            }
            if (c >= 'a' && c <= 'f')
            {
                return c - 'a' + 10;
            }
            if (c >= 'A' && c <= 'F')
            {
                return c - 'A' + 10;
            }
            return -1;
        }
    }

    std::optional<BackgroundColour> ParseBackgroundColour(std::string_view text)
    {
        // Only the full "#RRGGBB" form is accepted; "#fff" or text without the leading '#' gives
        // none.
        if (text.size() != 7 || text[0] != '#')
        {
            return std::nullopt;
        }
        uint8_t channels[3] = {};
        for (std::size_t index = 0; index < 3; ++index)
        {
            const int high = HexDigit(text[1 + 2 * index]);
            const int low = HexDigit(text[2 + 2 * index]);
            if (high < 0 || low < 0)
            {
                return std::nullopt;
            }
            // Two digits make one channel: "#FF8000" gives 255, 128 and 0.
            channels[index] = static_cast<uint8_t>(high * 16 + low);
        }
        return BackgroundColour{channels[0], channels[1], channels[2]};
    }

    void MergeAlphaRow(const uint8_t* colour, const uint8_t* alpha, uint64_t width, const PixelLayout& colourLayout,
                       bool premultiplied, uint8_t* out)
    {
        // Any depth other than 8 is read as two-byte samples.
        if (colourLayout.bitDepth == 8)
        {
            MergeAlphaRowOf<1>(colour, alpha, width, colourLayout.Channels(), premultiplied, out);
        }
        else
        {
            MergeAlphaRowOf<2>(colour, alpha, width, colourLayout.Channels(), premultiplied, out);
        }
    }

    void CompositeRow(const uint8_t* colour, const uint8_t* alpha, uint64_t width, const PixelLayout& colourLayout,
                      uint32_t outputChannels, bool premultiplied, BackgroundColour background, uint8_t* out)
    {
        // Only straight 8-bit RGB in and out takes the blocked path, whose rounding matches the
        // general loop's; every other combination goes through CompositeRowOf.
        if (colourLayout.bitDepth == 8 && colourLayout.Channels() == 3 && outputChannels == 3 && !premultiplied)
        {
            CompositeStraightRGB8(colour, alpha, width, background, out);
        }
        else if (colourLayout.bitDepth == 8)
        {
            CompositeRowOf<1>(colour, alpha, width, colourLayout.Channels(), outputChannels, premultiplied, background,
                              out);
        }
        else
        {
            CompositeRowOf<2>(colour, alpha, width, colourLayout.Channels(), outputChannels, premultiplied, background,
                              out);
        }
    }

    AlphaRows::AlphaRows(AlphaPlane alphaPlane, const PixelLayout& colourLayout, bool premultipliedColour,
                         bool keepsAlpha, BackgroundColour backgroundColour)
        : plane(std::move(alphaPlane)), colour(colourLayout), output(colourLayout), premultiplied(premultipliedColour),
          keepAlpha(keepsAlpha), background(backgroundColour)
    {
        // Colour and alpha are read with one sample width, chosen from the colour's depth, so a
        // plane of another depth is refused here.
        if (plane.bitDepth != colour.bitDepth)
        {
            throw std::logic_error("The alpha plane's depth differs from the colour's");
        }
        const bool greyBackground = background.red == background.green && background.green == background.blue;
        // Kept alpha adds an alpha channel to the output; otherwise a grey picture over a coloured
        // background needs RGB output to show that colour, and over a grey one stays grey.
        if (keepAlpha)
        {
            output.alpha = true;
        }
        else if (colour.colour == ColourModel::Grey && !greyBackground)
        {
            output.colour = ColourModel::RGB;
        }
        // One output row, rewritten on every call of the row source.
        row.resize(plane.size.width * output.BytesPerPixel());
    }

    BitmapRowSource AlphaRows::Rows(BitmapRowSource colourRows)
    {
        // The source holds this, so the AlphaRows must outlive it, and every call writes the one
        // row buffer, so a returned row holds only until the next call.
        return [this, colourRows = std::move(colourRows)](uint64_t y)
        {
            const uint8_t* pixels = colourRows(y);
            if (keepAlpha)
            {
                MergeAlphaRow(pixels, plane.Row(y), plane.size.width, colour, premultiplied, row.data());
            }
            else
            {
                CompositeRow(pixels, plane.Row(y), plane.size.width, colour, output.Channels(), premultiplied,
                             background, row.data());
            }
            return static_cast<const uint8_t*>(row.data());
        };
    }
}
