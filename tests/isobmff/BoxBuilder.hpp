#pragma once

#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace BoxBuilder
{
    using Bytes = std::vector<uint8_t>;

    // Appends big-endian fields to a byte vector, so fixtures read like the layout tables.
    class Writer
    {
    public:
        Writer& U8(uint64_t value) { return BigEndian(value, 1); }
        Writer& U16(uint64_t value) { return BigEndian(value, 2); }
        Writer& U24(uint64_t value) { return BigEndian(value, 3); }
        Writer& U32(uint64_t value) { return BigEndian(value, 4); }
        Writer& U64(uint64_t value) { return BigEndian(value, 8); }

        // Raw characters, no terminator.
        Writer& Chars(std::string_view text)
        {
            // Byte by byte: g++ 12 at -O3 misreads a range insert here as an overflow.
            for (const char c : text)
            {
                bytes.push_back(static_cast<uint8_t>(c));
            }
            return *this;
        }

        // Characters and a zero byte.
        Writer& CString(std::string_view text)
        {
            return Chars(text).U8(0);
        }

        // A length byte and the characters.
        Writer& PString(std::string_view text)
        {
            return U8(text.size()).Chars(text);
        }

        Writer& Raw(std::initializer_list<uint8_t> raw)
        {
            bytes.insert(bytes.end(), raw.begin(), raw.end());
            return *this;
        }

        Writer& Append(const Bytes& more)
        {
            bytes.insert(bytes.end(), more.begin(), more.end());
            return *this;
        }

        // Version byte and 24 bits of flags.
        Writer& FullHeader(uint8_t version, uint32_t flags)
        {
            return U8(version).U24(flags);
        }

        Bytes Build() const { return bytes; }
        operator Bytes() const { return bytes; }

    private:
        Writer& BigEndian(uint64_t value, int width)
        {
            for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            {
                bytes.push_back(static_cast<uint8_t>(value >> shift));
            }
            return *this;
        }

        Bytes bytes;
    };

    // A box with a 32-bit size covering header and payload.
    inline Bytes MakeBox(std::string_view type, const Bytes& payload = {})
    {
        return Writer().U32(payload.size() + 8).Chars(type).Append(payload);
    }

    // A box with size 1 and a 64-bit size covering the 16-byte header and payload.
    inline Bytes MakeLargeBox(std::string_view type, const Bytes& payload = {})
    {
        return Writer().U32(1).Chars(type).U64(payload.size() + 16).Append(payload);
    }

    // A box header with any 32-bit size, for sizes that lie.
    inline Bytes BoxHeader(uint32_t size, std::string_view type)
    {
        return Writer().U32(size).Chars(type);
    }

    // A box whose payload starts with version and flags.
    inline Bytes MakeFullBox(std::string_view type, uint8_t version, uint32_t flags, const Bytes& rest = {})
    {
        return MakeBox(type, Writer().FullHeader(version, flags).Append(rest));
    }

    inline Bytes Concat(std::initializer_list<Bytes> parts)
    {
        Bytes all;
        for (const Bytes& part : parts)
        {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }

    // Parses bytes as a whole file with a fresh parser.
    inline std::shared_ptr<ISOBMFF::File> ParseBytes(const Bytes& bytes, bool skipMdatData = false)
    {
        ISOBMFF::Parser parser;
        if (skipMdatData)
        {
            parser.AddOption(ISOBMFF::Parser::Options::SkipMdatData);
        }
        ISOBMFF::BinaryDataStream stream(bytes);
        parser.Parse(stream);
        return parser.GetFile();
    }

    // Reads payload into a fresh box of class T, as the child-box loop would.
    template <class T>
    std::shared_ptr<T> ReadBox(const Bytes& payload, ISOBMFF::Parser& parser)
    {
        auto box = std::make_shared<T>();
        ISOBMFF::BinaryDataStream stream(payload);
        box->ReadData(parser, stream);
        return box;
    }

    template <class T>
    std::shared_ptr<T> ReadBox(const Bytes& payload)
    {
        ISOBMFF::Parser parser;
        return ReadBox<T>(payload, parser);
    }
}
