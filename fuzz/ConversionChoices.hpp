#pragma once

// What a person can choose for a conversion, read from a few bytes of a fuzz input kept apart
// from the file converted, so that a seed stays a valid file:
//
//   FILE  CHOICE BYTES (choiceByteCount)  MARKER ("\nchoices")
//
// An input that does not end with the marker (a plain file) is all file, and is converted
// with the default choices in every usual way (see ConversionFuzzer.cpp). Choice byte i sets
// choice i of the table in ConversionChoices.cpp; a zero byte leaves that choice at its
// default, and the bytes past the table's end are spare, so a choice added later takes the
// next spare byte and earlier corpora keep their meaning.

#include "heic/ConversionOptions.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace Fuzz
{
    constexpr std::size_t choiceByteCount = 24;

    using ChoiceBytes = std::array<uint8_t, choiceByteCount>;

    // Which pictures of the file are converted with the choices.
    enum class PictureChoice
    {
        Primary,
        Thumbnail,
        // Every top-level image, as the command line's --all-images converts them.
        AllImages,
        // One item of the file by its place in the item list (any item, images or not).
        OneItem
    };

    struct FuzzedChoices
    {
        HEIC::ConversionChoices conversion;
        PictureChoice pictures = PictureChoice::Primary;
        uint8_t itemIndex = 0;
        // The bytes in memory (Converter::Encode, as thumbnailers take them) instead of a file.
        bool inMemory = false;
        // Also the primary image's auxiliary images other than alpha, as --with-aux converts them.
        bool withAuxiliaryImages = false;
    };

    struct SplitInput
    {
        std::span<const uint8_t> file;
        std::optional<FuzzedChoices> choices; // nothing for a plain file
    };

    SplitInput SplitChoices(std::span<const uint8_t> input);

    FuzzedChoices ReadChoices(const ChoiceBytes& bytes);

    // The input that converts file with the choices that bytes give.
    std::vector<uint8_t> AppendChoices(std::vector<uint8_t> file, const ChoiceBytes& bytes);

    // A seed's choice bytes from (choice name, byte value) pairs, the names those of the table
    // ("format", "maximum size", ...); the other bytes stay 0. An unknown name is a
    // std::invalid_argument.
    ChoiceBytes MakeChoiceBytes(std::initializer_list<std::pair<std::string_view, uint8_t>> values);
}
