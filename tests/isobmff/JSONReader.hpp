#pragma once

// A strict reader of one JSON text (RFC 8259), for checking what the JSON inspector and
// `heicconv describe --json` write: anything the grammar does not allow (trailing commas, raw
// control characters or invalid UTF-8 in strings, bad escapes, leading zeros, trailing data)
// is an error, and the value read back can be compared field by field.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace JSONReader
{
    struct Value
    {
        enum class Type
        {
            Null,
            Bool,
            Number,
            String,
            Array,
            Object
        };

        Type type = Type::Null;
        bool boolean = false;
        std::string text; // a string's UTF-8 content, or a number exactly as written
        std::vector<Value> items;
        std::vector<std::pair<std::string, Value>> members; // in document order

        // The member named key; throws when there is none.
        const Value& operator[](std::string_view key) const
        {
            for (const auto& [name, value] : members)
            {
                if (name == key)
                {
                    return value;
                }
            }
            throw std::runtime_error("no member " + std::string(key));
        }

        bool Has(std::string_view key) const
        {
            for (const auto& member : members)
            {
                if (member.first == key)
                {
                    return true;
                }
            }
            return false;
        }

        // A number that is a non-negative integer, as such; throws otherwise.
        uint64_t Unsigned() const
        {
            if (type != Type::Number || text.find_first_not_of("0123456789") != std::string::npos)
            {
                throw std::runtime_error("not an unsigned integer: " + text);
            }
            return std::stoull(text);
        }
    };

    class Reader
    {
    public:
        explicit Reader(std::string_view json) : json(json) {}

        // The one value the text holds, with white space around it only.
        Value ReadDocument()
        {
            SkipSpace();
            Value value = ReadValue(0);
            SkipSpace();
            if (position != json.size())
            {
                Fail("data after the value");
            }
            return value;
        }

    private:
        [[noreturn]] void Fail(const std::string& what) const
        {
            throw std::runtime_error("invalid JSON at " + std::to_string(position) + ": " + what);
        }

        bool AtEnd() const { return position >= json.size(); }

        unsigned char Peek() const
        {
            if (AtEnd())
            {
                Fail("unexpected end");
            }
            return static_cast<unsigned char>(json[position]);
        }

        void Expect(char c)
        {
            if (Peek() != static_cast<unsigned char>(c))
            {
                Fail(std::string("expected ") + c);
            }
            ++position;
        }

        void ExpectWord(std::string_view word)
        {
            if (json.substr(position, word.size()) != word)
            {
                Fail("expected " + std::string(word));
            }
            position += word.size();
        }

        void SkipSpace()
        {
            while (!AtEnd() && (json[position] == ' ' || json[position] == '\t' || json[position] == '\n' ||
                                json[position] == '\r'))
            {
                ++position;
            }
        }

        Value ReadValue(int depth)
        {
            if (depth > 512)
            {
                Fail("nested too deeply");
            }
            Value value;
            switch (Peek())
            {
            case '{':
                value.type = Value::Type::Object;
                ++position;
                SkipSpace();
                if (Peek() == '}')
                {
                    ++position;
                    return value;
                }
                for (;;)
                {
                    SkipSpace();
                    std::string key = ReadString();
                    SkipSpace();
                    Expect(':');
                    SkipSpace();
                    value.members.emplace_back(std::move(key), ReadValue(depth + 1));
                    SkipSpace();
                    if (Peek() == ',')
                    {
                        ++position;
                        continue;
                    }
                    Expect('}');
                    return value;
                }
            case '[':
                value.type = Value::Type::Array;
                ++position;
                SkipSpace();
                if (Peek() == ']')
                {
                    ++position;
                    return value;
                }
                for (;;)
                {
                    SkipSpace();
                    value.items.push_back(ReadValue(depth + 1));
                    SkipSpace();
                    if (Peek() == ',')
                    {
                        ++position;
                        continue;
                    }
                    Expect(']');
                    return value;
                }
            case '"':
                value.type = Value::Type::String;
                value.text = ReadString();
                return value;
            case 't':
                ExpectWord("true");
                value.type = Value::Type::Bool;
                value.boolean = true;
                return value;
            case 'f':
                ExpectWord("false");
                value.type = Value::Type::Bool;
                return value;
            case 'n':
                ExpectWord("null");
                return value;
            default:
                value.type = Value::Type::Number;
                value.text = ReadNumber();
                return value;
            }
        }

        std::string ReadNumber()
        {
            const std::size_t start = position;
            const auto digits = [&] {
                const std::size_t first = position;
                while (!AtEnd() && json[position] >= '0' && json[position] <= '9')
                {
                    ++position;
                }
                if (position == first)
                {
                    Fail("expected a digit");
                }
            };
            if (Peek() == '-')
            {
                ++position;
            }
            if (Peek() == '0')
            {
                ++position;
            }
            else
            {
                digits();
            }
            if (!AtEnd() && json[position] == '.')
            {
                ++position;
                digits();
            }
            if (!AtEnd() && (json[position] == 'e' || json[position] == 'E'))
            {
                ++position;
                if (!AtEnd() && (json[position] == '+' || json[position] == '-'))
                {
                    ++position;
                }
                digits();
            }
            return std::string(json.substr(start, position - start));
        }

        unsigned ReadHex4()
        {
            unsigned value = 0;
            for (int index = 0; index < 4; ++index)
            {
                const unsigned char c = Peek();
                ++position;
                value <<= 4;
                if (c >= '0' && c <= '9')
                {
                    value |= c - '0';
                }
                else if (c >= 'a' && c <= 'f')
                {
                    value |= c - 'a' + 10;
                }
                else if (c >= 'A' && c <= 'F')
                {
                    value |= c - 'A' + 10;
                }
                else
                {
                    Fail("bad \\u escape");
                }
            }
            return value;
        }

        static void AppendUTF8(std::string& out, unsigned codePoint)
        {
            if (codePoint < 0x80)
            {
                out.push_back(static_cast<char>(codePoint));
            }
            else if (codePoint < 0x800)
            {
                out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
                out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
            }
            else if (codePoint < 0x10000)
            {
                out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
                out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
            }
            else
            {
                out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
                out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
            }
        }

        // One well-formed UTF-8 sequence starting at the position, copied to out.
        void CopyUTF8Sequence(std::string& out)
        {
            const unsigned char lead = Peek();
            std::size_t length = 0;
            unsigned char low = 0x80;
            unsigned char high = 0xBF;
            if (lead >= 0xC2 && lead <= 0xDF)
            {
                length = 2;
            }
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                length = 3;
                low = lead == 0xE0 ? 0xA0 : 0x80;
                high = lead == 0xED ? 0x9F : 0xBF;
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                length = 4;
                low = lead == 0xF0 ? 0x90 : 0x80;
                high = lead == 0xF4 ? 0x8F : 0xBF;
            }
            else
            {
                Fail("invalid UTF-8");
            }
            out.push_back(static_cast<char>(lead));
            ++position;
            for (std::size_t index = 1; index < length; ++index)
            {
                const unsigned char c = Peek();
                if (c < (index == 1 ? low : 0x80) || c > (index == 1 ? high : 0xBF))
                {
                    Fail("invalid UTF-8");
                }
                out.push_back(static_cast<char>(c));
                ++position;
            }
        }

        std::string ReadString()
        {
            Expect('"');
            std::string out;
            for (;;)
            {
                const unsigned char c = Peek();
                if (c == '"')
                {
                    ++position;
                    return out;
                }
                if (c < 0x20)
                {
                    Fail("raw control character in a string");
                }
                if (c >= 0x80)
                {
                    CopyUTF8Sequence(out);
                    continue;
                }
                ++position;
                if (c != '\\')
                {
                    out.push_back(static_cast<char>(c));
                    continue;
                }
                const unsigned char escape = Peek();
                ++position;
                switch (escape)
                {
                case '"':
                case '\\':
                case '/':
                    out.push_back(static_cast<char>(escape));
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u':
                {
                    unsigned codePoint = ReadHex4();
                    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                    {
                        Fail("lone low surrogate");
                    }
                    if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
                    {
                        ExpectWord("\\u");
                        const unsigned low = ReadHex4();
                        if (low < 0xDC00 || low > 0xDFFF)
                        {
                            Fail("lone high surrogate");
                        }
                        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUTF8(out, codePoint);
                    break;
                }
                default:
                    Fail("bad escape");
                }
            }
        }

        std::string_view json;
        std::size_t position = 0;
    };

    inline Value Parse(std::string_view json)
    {
        return Reader(json).ReadDocument();
    }
}
