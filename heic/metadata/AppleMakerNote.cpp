/*
 * Reads two numeric tags (33 and 48) from a maker note inside Exif data, and the
 * HDRGainMapHeadroom value from an XMP packet. The Exif path walks TIFF directories with a
 * bounds-checked reader. It goes from the first directory to the Exif directory, then to the maker
 * note entry, then to a directory inside the note whose offsets count from the note's own start.
 * The XMP path first finds the prefix the packet binds to the HDRGainMap namespace, then scans for
 * the value by hand. Any missing or malformed piece gives nullopt.
 */
#include "heic/metadata/AppleMakerNote.hpp"

#include "heic/metadata/ExifPayload.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace HEIC
{
    namespace
    {
        bool IsXMLSpace(char c)
        {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r';
        }

        bool IsNameCharacter(char c)
        {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        }

        // The prefix of the first xmlns:PREFIX="namespace" (or '...') in the packet.
        std::optional<std::string> PrefixBoundTo(const std::string& packet, std::string_view ns)
        {
            // An occurrence of the namespace counts only when it is a whole quoted attribute
            // value, with the same quote on both sides. Otherwise the search moves one character
            // on.
            for (std::size_t at = packet.find(ns); at != std::string::npos; at = packet.find(ns, at + 1))
            {
                const std::size_t after = at + ns.size();
                if (at == 0 || after >= packet.size() || (packet[at - 1] != '"' && packet[at - 1] != '\'') ||
                    packet[after] != packet[at - 1])
                {
                    continue;
                }
                // Walks back from the opening quote over spaces, one '=', more spaces and the
                // prefix's name characters. For xmlns:hdr = "…" around the namespace, it stops at
                // the 'h' and returns "hdr".
                std::size_t cursor = at - 1;
                while (cursor > 0 && IsXMLSpace(packet[cursor - 1]))
                {
                    --cursor;
                }
                if (cursor == 0 || packet[cursor - 1] != '=')
                {
                    continue;
                }
                --cursor;
                while (cursor > 0 && IsXMLSpace(packet[cursor - 1]))
                {
                    --cursor;
                }
                const std::size_t nameEnd = cursor;
                while (cursor > 0 && IsNameCharacter(packet[cursor - 1]))
                {
                    --cursor;
                }
                constexpr std::string_view binding = "xmlns:";
                // This occurrence is rejected when the name is empty or is not preceded by
                // "xmlns:". That covers a default binding such as xmlns="…" and any other
                // attribute that happens to carry the namespace.
                if (cursor == nameEnd || cursor < binding.size() ||
                    packet.compare(cursor - binding.size(), binding.size(), binding) != 0)
                {
                    continue;
                }
                return packet.substr(cursor, nameEnd - cursor);
            }
            return std::nullopt;
        }

        // The number-like text after the first name="..." or <name>, spaces skipped; the name
        // must not be the tail of a longer one.
        std::optional<std::string> ValueOf(const std::string& packet, const std::string& name)
        {
            for (std::size_t at = packet.find(name); at != std::string::npos; at = packet.find(name, at + 1))
            {
                // A match preceded by a name character or ':' is the tail of a longer name. For
                // example, "xhdr:HDRGainMapHeadroom" is skipped when looking for
                // "hdr:HDRGainMapHeadroom".
                if (at > 0 && (IsNameCharacter(packet[at - 1]) || packet[at - 1] == ':'))
                {
                    continue;
                }
                std::size_t cursor = at + name.size();
                while (cursor < packet.size() && IsXMLSpace(packet[cursor]))
                {
                    ++cursor;
                }
                // After the name there must be either spaces, '=', spaces and an opening quote (an
                // attribute), or directly '>' (an element). Anything else moves the search on.
                if (cursor < packet.size() && packet[cursor] == '=')
                {
                    ++cursor;
                    while (cursor < packet.size() && IsXMLSpace(packet[cursor]))
                    {
                        ++cursor;
                    }
                    if (cursor >= packet.size() || (packet[cursor] != '"' && packet[cursor] != '\''))
                    {
                        continue;
                    }
                }
                else if (cursor >= packet.size() || packet[cursor] != '>')
                {
                    continue;
                }
                // Steps past the quote or '>'. The value ends at the first character that is
                // neither a digit nor one of "+-.eE", so the closing quote or '<' never becomes
                // part of it.
                ++cursor;
                while (cursor < packet.size() && IsXMLSpace(packet[cursor]))
                {
                    ++cursor;
                }
                const std::size_t valueStart = cursor;
                while (cursor < packet.size() && (std::isdigit(static_cast<unsigned char>(packet[cursor])) ||
                                                  std::string_view("+-.eE").find(packet[cursor]) != std::string_view::npos))
                {
                    ++cursor;
                }
                // The first occurrence with the right shape decides, even when no number-like text
                // follows it. The caller then treats the empty value as missing; no later
                // occurrence is tried.
                return packet.substr(valueStart, cursor - valueStart);
            }
            return std::nullopt;
        }

        constexpr uint16_t exifDirectoryTag = 0x8769;
        constexpr uint16_t makerNoteTag = 0x927C;
        constexpr uint16_t headroomTag = 33;
        constexpr uint16_t gainTag = 48;
        // "Apple iOS\0", a 16-bit version, then "MM": the directory follows.
        constexpr char appleSignature[] = "Apple iOS";
        // The directory starts after the 10-byte signature (terminating zero included), the 2-byte
        // version and the 2-byte order mark: 10 + 2 + 2 = 14.
        constexpr std::size_t appleDirectoryStart = 14;

        // A TIFF-style directory reader over bytes whose offsets count from base, in the byte
        // order of the TIFF data. Every read is bounds-checked and fails as nullopt.
        struct DirectoryReader
        {
            const uint8_t* bytes = nullptr;
            std::size_t size = 0;
            // For the TIFF data this is set from the header's first byte. ReadAppleHDRTags resets
            // it for the maker note from the note's own order mark.
            bool bigEndian = true;

            std::optional<uint32_t> Unsigned(std::size_t offset, std::size_t length) const
            {
                // The check is written as size - offset < length so that offset + length cannot
                // wrap. For example, size 10, offset 8 and length 4 fails, since 2 < 4.
                if (offset > size || size - offset < length)
                {
                    return std::nullopt;
                }
                uint32_t value = 0;
                for (std::size_t i = 0; i < length; ++i)
                {
                    // Bytes 0x01 0x02 read as 258 in big-endian order and as 513 in little-endian
                    // order.
                    const uint8_t byte = bytes[offset + (bigEndian ? i : length - 1 - i)];
                    value = value << 8 | byte;
                }
                return value;
            }

            struct Entry
            {
                uint16_t type = 0;
                uint32_t count = 0;
                // Where the value is: in the entry itself when it fits 4 bytes.
                std::size_t valueOffset = 0;
            };

            std::optional<Entry> Find(std::size_t directory, uint16_t tag) const
            {
                // A directory is a 2-byte entry count followed by 12-byte entries. Each entry
                // holds a 2-byte tag, a 2-byte type, a 4-byte value count, then either the value
                // itself or a 4-byte offset to it.
                const std::optional<uint32_t> count = Unsigned(directory, 2);
                if (!count)
                {
                    return std::nullopt;
                }
                for (uint32_t index = 0; index < *count; ++index)
                {
                    const std::size_t entry = directory + 2 + 12 * std::size_t{index};
                    const std::optional<uint32_t> entryTag = Unsigned(entry, 2);
                    const std::optional<uint32_t> type = Unsigned(entry + 2, 2);
                    const std::optional<uint32_t> values = Unsigned(entry + 4, 4);
                    // An entry cut off by the end of the data ends the search with nullopt.
                    if (!entryTag || !type || !values)
                    {
                        return std::nullopt;
                    }
                    if (*entryTag != tag)
                    {
                        continue;
                    }
                    // This is computed in 64 bits so a count near 2^32 times 8 bytes cannot wrap.
                    // One RATIONAL is 1 × 8 = 8 bytes, more than 4, so its value is reached
                    // through the stored offset.
                    const uint64_t length = uint64_t{*values} * TypeSize(static_cast<uint16_t>(*type));
                    std::size_t valueOffset = entry + 8;
                    if (length > 4)
                    {
                        const std::optional<uint32_t> pointer = Unsigned(entry + 8, 4);
                        if (!pointer)
                        {
                            return std::nullopt;
                        }
                        valueOffset = *pointer;
                    }
                    // The whole value must lie within the data, which lets Number read the first
                    // value without checking again.
                    if (valueOffset > size || size - valueOffset < length)
                    {
                        return std::nullopt;
                    }
                    return Entry{static_cast<uint16_t>(*type), *values, valueOffset};
                }
                return std::nullopt;
            }

            // The first value of an entry of a numeric type, as a number.
            std::optional<double> Number(const Entry& entry) const
            {
                if (entry.count == 0)
                {
                    return std::nullopt;
                }
                // The reads below dereference directly because Find already checked that count ×
                // type-size bytes lie at valueOffset, and a count of at least one covers the first
                // value.
                const std::size_t at = entry.valueOffset;
                switch (entry.type)
                {
                case 1: // BYTE
                case 3: // SHORT
                case 4: // LONG
                    return Unsigned(at, TypeSize(entry.type));
                case 9: // SLONG
                    return static_cast<double>(static_cast<int32_t>(*Unsigned(at, 4)));
                case 5: // RATIONAL
                case 10: // SRATIONAL
                {
                    const uint32_t numerator = *Unsigned(at, 4);
                    const uint32_t denominator = *Unsigned(at + 4, 4);
                    if (denominator == 0)
                    {
                        return std::nullopt;
                    }
                    if (entry.type == 10)
                    {
                        // Both halves are read as signed 32-bit numbers, so an SRATIONAL of -3
                        // over 2 gives -1.5.
                        return static_cast<double>(static_cast<int32_t>(numerator)) /
                               static_cast<int32_t>(denominator);
                    }
                    return static_cast<double>(numerator) / denominator;
                }
                case 11: // FLOAT
                {
                    const uint32_t bits = *Unsigned(at, 4);
                    float value = 0;
                    std::memcpy(&value, &bits, sizeof value);
                    // A float that is NaN or infinite is refused.
                    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
                }
                default:
                    // Types 2, 6, 7, 8, 12 and unknown types give nullopt.
                    return std::nullopt;
                }
            }

            // Bytes per value for each TIFF type: 2 for SHORT and SSHORT, 4 for LONG, SLONG and
            // FLOAT, and 8 for RATIONAL, SRATIONAL and DOUBLE. Every other type, unknown ones
            // included, counts as 1.
            static uint32_t TypeSize(uint16_t type)
            {
                switch (type)
                {
                case 3:
                case 8:
                    return 2;
                case 4:
                case 9:
                case 11:
                    return 4;
                case 5:
                case 10:
                case 12:
                    return 8;
                default:
                    return 1;
                }
            }
        };

        // The maker note's bytes within the TIFF data; nullopt without one.
        std::optional<DirectoryReader> MakerNoteOf(const std::vector<uint8_t>& tiff)
        {
            if (tiff.size() < 8)
            {
                return std::nullopt;
            }
            // Only the first byte of the order mark is tested: 'M' means big-endian, anything else
            // little-endian. The first directory's offset is read at byte 4.
            DirectoryReader reader{tiff.data(), tiff.size(), tiff[0] == 'M'};
            const std::optional<uint32_t> first = reader.Unsigned(4, 4);
            if (!first)
            {
                return std::nullopt;
            }
            const auto exifPointer = reader.Find(*first, exifDirectoryTag);
            if (!exifPointer)
            {
                return std::nullopt;
            }
            // The Exif directory's offset is the value of the pointer entry, read through Number
            // whatever its numeric type is.
            const std::optional<double> exifDirectory = reader.Number(*exifPointer);
            if (!exifDirectory)
            {
                return std::nullopt;
            }
            const auto note = reader.Find(static_cast<std::size_t>(*exifDirectory), makerNoteTag);
            if (!note)
            {
                return std::nullopt;
            }
            // The maker note gets a reader of its own, whose offsets count from the note's first
            // byte. Its size is the entry's value count, which equals its byte count when the
            // entry's type is 1 byte wide.
            return DirectoryReader{tiff.data() + note->valueOffset, note->count, true};
        }
    }

    std::optional<AppleHDRTags> ReadAppleHDRTags(const std::vector<uint8_t>& exifPayload)
    {
        const std::vector<uint8_t> tiff = ExifTIFFData(exifPayload);
        std::optional<DirectoryReader> note = MakerNoteOf(tiff);
        // At least 16 bytes are needed so that the signature, the order mark at byte 12 and the
        // directory's entry count are all readable. sizeof counts the terminating zero, so 10
        // bytes are compared.
        if (!note || note->size < appleDirectoryStart + 2 ||
            std::memcmp(note->bytes, appleSignature, sizeof(appleSignature)) != 0)
        {
            return std::nullopt;
        }
        // The note's own order mark, not the TIFF header's, decides how the note's directory is
        // read.
        note->bigEndian = note->bytes[12] == 'M';
        const auto headroom = note->Find(appleDirectoryStart, headroomTag);
        const auto gain = note->Find(appleDirectoryStart, gainTag);
        if (!headroom || !gain)
        {
            return std::nullopt;
        }
        const std::optional<double> value33 = note->Number(*headroom);
        const std::optional<double> value48 = note->Number(*gain);
        if (!value33 || !value48)
        {
            return std::nullopt;
        }
        // Both tags must be present and numeric; either one alone gives nullopt.
        return AppleHDRTags{*value33, *value48};
    }

    std::optional<double> AppleXMPHeadroom(const std::string& xmpPacket)
    {
        // Only the one number is wanted, as an attribute (HDRGainMap:HDRGainMapHeadroom="2.3")
        // or an element (<HDRGainMap:HDRGainMapHeadroom>2.3</...>) of whatever prefix the
        // packet binds the namespace to. A plain scan rather than a regular expression: the
        // packet comes from the file, and libstdc++'s regex recurses once per character matched.
        const std::optional<std::string> prefix = PrefixBoundTo(xmpPacket, "http://ns.apple.com/HDRGainMap/1.0/");
        if (!prefix)
        {
            return std::nullopt;
        }
        const std::optional<std::string> text = ValueOf(xmpPacket, *prefix + ":HDRGainMapHeadroom");
        if (!text || text->empty())
        {
            return std::nullopt;
        }
        char* end = nullptr;
        // The whole text must be a number. "2.3" passes, while "2.3e" and "1+2" leave characters
        // after strtod's end and fail.
        const double number = std::strtod(text->c_str(), &end);
        if (end != text->c_str() + text->size() || !std::isfinite(number))
        {
            return std::nullopt;
        }
        return number;
    }
}
