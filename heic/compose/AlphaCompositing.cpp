#include "heic/compose/AlphaCompositing.hpp"

#include <algorithm>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        uint32_t ReadSample(const uint8_t* samples, uint64_t index, uint32_t bytes)
        {
            return bytes == 1 ? samples[index] : static_cast<uint32_t>(samples[2 * index] << 8 | samples[2 * index + 1]);
        }

        void WriteSample(uint8_t* samples, uint64_t index, uint32_t bytes, uint32_t value)
        {
            if (bytes == 1)
            {
                samples[index] = static_cast<uint8_t>(value);
                return;
            }
            samples[2 * index] = static_cast<uint8_t>(value >> 8);
            samples[2 * index + 1] = static_cast<uint8_t>(value);
        }

        // numerator / divisor rounded to nearest, halves up.
        uint32_t DivideRounded(uint64_t numerator, uint64_t divisor)
        {
            return static_cast<uint32_t>((2 * numerator + divisor) / (2 * divisor));
        }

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
            channels[index] = static_cast<uint8_t>(high * 16 + low);
        }
        return BackgroundColour{channels[0], channels[1], channels[2]};
    }

    void MergeAlphaRow(const uint8_t* colour, const uint8_t* alpha, uint64_t width, const PixelLayout& colourLayout,
                       bool premultiplied, uint8_t* out)
    {
        const uint32_t bytes = colourLayout.bitDepth / 8;
        const uint32_t channels = colourLayout.Channels();
        const uint64_t max = (uint64_t{1} << colourLayout.bitDepth) - 1;
        for (uint64_t x = 0; x < width; ++x)
        {
            const uint32_t a = ReadSample(alpha, x, bytes);
            for (uint32_t c = 0; c < channels; ++c)
            {
                uint32_t value = ReadSample(colour, x * channels + c, bytes);
                if (premultiplied)
                {
                    value = a == 0 ? 0 : std::min(DivideRounded(uint64_t{value} * max, a), static_cast<uint32_t>(max));
                }
                WriteSample(out, x * (channels + 1) + c, bytes, value);
            }
            WriteSample(out, x * (channels + 1) + channels, bytes, a);
        }
    }

    void CompositeRow(const uint8_t* colour, const uint8_t* alpha, uint64_t width, const PixelLayout& colourLayout,
                      uint32_t outputChannels, bool premultiplied, BackgroundColour background, uint8_t* out)
    {
        const uint32_t bytes = colourLayout.bitDepth / 8;
        const uint32_t channels = colourLayout.Channels();
        const uint64_t max = (uint64_t{1} << colourLayout.bitDepth) - 1;
        // An 8-bit channel scaled to the depth: 255 becomes 65535, 128 becomes 32896.
        const uint64_t scale = max / 255;
        const uint64_t backgroundValues[3] = {background.red * scale, background.green * scale, background.blue * scale};
        for (uint64_t x = 0; x < width; ++x)
        {
            const uint64_t a = ReadSample(alpha, x, bytes);
            for (uint32_t c = 0; c < outputChannels; ++c)
            {
                const uint64_t value = ReadSample(colour, x * channels + std::min(c, channels - 1), bytes);
                const uint64_t behind = backgroundValues[c] * (max - a);
                const uint32_t result = premultiplied
                                            ? std::min<uint32_t>(static_cast<uint32_t>(value) + DivideRounded(behind, max),
                                                                 static_cast<uint32_t>(max))
                                            : DivideRounded(value * a + behind, max);
                WriteSample(out, x * outputChannels + c, bytes, result);
            }
        }
    }

    AlphaRows::AlphaRows(AlphaPlane alphaPlane, const PixelLayout& colourLayout, bool premultipliedColour,
                         bool keepsAlpha, BackgroundColour backgroundColour)
        : plane(std::move(alphaPlane)), colour(colourLayout), output(colourLayout), premultiplied(premultipliedColour),
          keepAlpha(keepsAlpha), background(backgroundColour)
    {
        if (plane.bitDepth != colour.bitDepth)
        {
            throw std::logic_error("The alpha plane's depth differs from the colour's");
        }
        const bool greyBackground = background.red == background.green && background.green == background.blue;
        if (keepAlpha)
        {
            output.alpha = true;
        }
        else if (colour.colour == ColourModel::Grey && !greyBackground)
        {
            output.colour = ColourModel::RGB;
        }
        row.resize(plane.size.width * output.BytesPerPixel());
    }

    BitmapRowSource AlphaRows::Rows(BitmapRowSource colourRows)
    {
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
