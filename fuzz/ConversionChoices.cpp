/*
 * Splits a fuzz input into the file and its trailing choice bytes, then turns each byte into one
 * choice through a table of named setters indexed by byte position. SplitChoices checks the marker
 * and hands the bytes to ReadChoices; AppendChoices builds the same layout back, and
 * MakeChoiceBytes lets seeds name bytes. The table's order is the byte layout, so reordering
 * entries changes what existing corpora mean.
 */
#include "fuzz/ConversionChoices.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Fuzz
{
    namespace
    {
        constexpr std::string_view marker = "\nchoices";

        // The format byte is taken modulo 4, so every value picks a format: 0 gives JPEG, 5 gives
        // PNG.
        constexpr std::array<HEIC::OutputFormat, 4> formats = {HEIC::OutputFormat::JPEG, HEIC::OutputFormat::PNG,
                                                               HEIC::OutputFormat::WebP, HEIC::OutputFormat::TIFF};

        bool Odd(uint8_t byte)
        {
            return (byte & 1) != 0;
        }

        // Up to 200 the byte itself (0: keep the size; 1, 2, 8, 20: the tiny outputs); above
        // it powers of two up to 2^55, so that shrinks of any ratio and sizes past any picture
        // are asked for.
        uint64_t MaximumSize(uint8_t byte)
        {
            // Byte 201 gives 2, 210 gives 1024 and 255 gives 2^55; the shift stays below 64, so it
            // is defined for uint64_t.
            return byte <= 200 ? byte : uint64_t{1} << (byte - 200);
        }

        struct ChoiceField
        {
            std::string_view name;
            // The setters capture nothing, so each lambda converts to this plain function pointer
            // and the table can be constexpr.
            void (*set)(uint8_t byte, FuzzedChoices& choices);
        };

        // Choice byte i sets field i; a zero byte gives the default. A new choice is one more
        // line at the end (while spare bytes last: choiceByteCount).
        constexpr ChoiceField fields[] = {
            {"format", [](uint8_t b, FuzzedChoices& c) { c.conversion.format = formats[b % formats.size()]; }},
            {"quality", [](uint8_t b, FuzzedChoices& c) { c.conversion.quality = b == 0 ? 90u : b - 1u; }},
            {"lossless", [](uint8_t b, FuzzedChoices& c) { c.conversion.lossless = Odd(b); }},
            {"maximum size", [](uint8_t b, FuzzedChoices& c) { c.conversion.maximumSize = MaximumSize(b); }},
            {"srgb", [](uint8_t b, FuzzedChoices& c) { c.conversion.sRGB = Odd(b); }},
            {"strip location", [](uint8_t b, FuzzedChoices& c) { c.conversion.stripLocation = Odd(b); }},
            {"time from exif", [](uint8_t b, FuzzedChoices& c) { c.conversion.timeFromExif = Odd(b); }},
            {"depth 8", [](uint8_t b, FuzzedChoices& c) { c.conversion.depth = Odd(b) ? 8u : 16u; }},
            {"background red", [](uint8_t b, FuzzedChoices& c) { c.conversion.background.red = static_cast<uint8_t>(255 - b); }},
            {"background green", [](uint8_t b, FuzzedChoices& c) { c.conversion.background.green = static_cast<uint8_t>(255 - b); }},
            {"background blue", [](uint8_t b, FuzzedChoices& c) { c.conversion.background.blue = static_cast<uint8_t>(255 - b); }},
            {"no exif", [](uint8_t b, FuzzedChoices& c) { c.conversion.keepEXIF = !Odd(b); }},
            {"pictures", [](uint8_t b, FuzzedChoices& c) { c.pictures = static_cast<PictureChoice>(b % 4); }},
            {"item index", [](uint8_t b, FuzzedChoices& c) { c.itemIndex = b; }},
            {"in memory", [](uint8_t b, FuzzedChoices& c) { c.inMemory = Odd(b); }},
            {"with auxiliary images", [](uint8_t b, FuzzedChoices& c) { c.withAuxiliaryImages = Odd(b); }},
            {"keep hdr", [](uint8_t b, FuzzedChoices& c) { c.conversion.keepHDR = Odd(b); }},
        };
        // Fails the build if the table outgrows the choice bytes, since ReadChoices reads
        // bytes[index] for every entry.
        static_assert(std::size(fields) <= choiceByteCount, "more choices than choice bytes");
    }

    SplitInput SplitChoices(std::span<const uint8_t> input)
    {
        // Trailer is 24 choice bytes plus the 8-byte marker; a shorter input, or one not ending
        // with the marker, is all file with no choices.
        const std::size_t trailerSize = choiceByteCount + marker.size();
        if (input.size() < trailerSize ||
            !std::equal(marker.begin(), marker.end(), input.end() - static_cast<std::ptrdiff_t>(marker.size())))
        {
            return {input, std::nullopt};
        }
        // For a 100-byte input, the file is bytes 0 to 67, the choice bytes 68 to 91 and the
        // marker 92 to 99.
        const std::size_t fileSize = input.size() - trailerSize;
        ChoiceBytes bytes{};
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(fileSize), choiceByteCount, bytes.begin());
        // The file span views the caller's bytes, so it is valid only while that input lives.
        return {input.first(fileSize), ReadChoices(bytes)};
    }

    FuzzedChoices ReadChoices(const ChoiceBytes& bytes)
    {
        FuzzedChoices choices;
        // Every setter writes its field, even for byte 0: quality 0 becomes 90 and byte b
        // otherwise b - 1, and background bytes map b to 255 - b.
        for (std::size_t index = 0; index < std::size(fields); ++index)
        {
            fields[index].set(bytes[index], choices);
        }
        return choices;
    }

    std::vector<uint8_t> AppendChoices(std::vector<uint8_t> file, const ChoiceBytes& bytes)
    {
        // Choice bytes first, marker last: the layout SplitChoices checks.
        file.insert(file.end(), bytes.begin(), bytes.end());
        file.insert(file.end(), marker.begin(), marker.end());
        return file;
    }

    ChoiceBytes MakeChoiceBytes(std::initializer_list<std::pair<std::string_view, uint8_t>> values)
    {
        ChoiceBytes bytes{};
        for (const auto& [wanted, value] : values)
        {
            const std::string_view name = wanted; // clang 14 cannot capture a structured binding
            const auto* field = std::find_if(std::begin(fields), std::end(fields),
                                             [&](const ChoiceField& candidate) { return candidate.name == name; });
            // An unknown name throws instead of being skipped, so a misspelt name in a seed cannot
            // silently leave its byte at 0.
            if (field == std::end(fields))
            {
                throw std::invalid_argument("no conversion choice named " + std::string(name));
            }
            // The field's place in the table is its byte index; a name given twice keeps its last
            // value.
            bytes[static_cast<std::size_t>(field - std::begin(fields))] = value;
        }
        return bytes;
    }
}
