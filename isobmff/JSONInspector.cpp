/*
 * Turns the inspector's start, field and end calls into JSON text written straight to a stream.
 * Each object becomes {"type" or "record": name, "fields": {...}, "children": [...]}, with nested
 * objects placed in their parent's children array. A stack of open objects counts fields and
 * children, so commas and the closing of the fields object are written at the right time. Objects
 * started with nothing open are separated by commas but not wrapped in an array. WriteJSONString
 * escapes every string written, passing well-formed UTF-8 through and escaping any other high byte
 * on its own.
 */
#include "isobmff/JSONInspector.hpp"

#include <charconv>
#include <cmath>

namespace ISOBMFF
{
    namespace
    {
        constexpr char HexDigits[] = "0123456789abcdef";

        void WriteUnicodeEscape(std::ostream& os, unsigned char byte)
        {
            os << "\\u00" << HexDigits[byte >> 4] << HexDigits[byte & 0xF];
        }

        // The length of the well-formed UTF-8 sequence at the start of text, or 0 when it does
        // not start with one (a stray continuation byte, an overlong form, a surrogate, a code
        // point above U+10FFFF or a cut-off sequence).
        std::size_t UTF8SequenceLength(std::string_view text)
        {
            const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
            const unsigned char lead = byte(0);
            std::size_t length = 0;
            unsigned char secondMinimum = 0x80;
            unsigned char secondMaximum = 0xBF;
            // Lead bytes 0xC0 and 0xC1 fall to the else branch because they could only start
            // overlong two-byte forms, and so do 0xF5 and above because they would exceed
            // U+10FFFF.
            if (lead >= 0xC2 && lead <= 0xDF)
            {
                length = 2;
            }
            else if (lead >= 0xE0 && lead <= 0xEF)
            {
                length = 3;
                secondMinimum = lead == 0xE0 ? 0xA0 : 0x80; // no overlong forms
                secondMaximum = lead == 0xED ? 0x9F : 0xBF; // no surrogates
            }
            else if (lead >= 0xF0 && lead <= 0xF4)
            {
                length = 4;
                secondMinimum = lead == 0xF0 ? 0x90 : 0x80; // no overlong forms
                secondMaximum = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
            }
            else
            {
                return 0;
            }
            // The size check comes first so byte(1) is never read past the end: a lone 0xC3 at the
            // end of the text gives 0. Likewise E0 80 80 fails because 0x80 is below the 0xA0
            // minimum.
            if (text.size() < length || byte(1) < secondMinimum || byte(1) > secondMaximum)
            {
                return 0;
            }
            for (std::size_t index = 2; index < length; ++index)
            {
                if (byte(index) < 0x80 || byte(index) > 0xBF)
                {
                    return 0;
                }
            }
            return length;
        }

        void WriteNumber(std::ostream& os, uint64_t value)
        {
            // 24 bytes hold the 20 digits of the largest uint64_t.
            char buffer[24];
            const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
            os.write(buffer, result.ptr - buffer);
        }

        // Shortest form that reads back as the same double; JSON has no infinities or NaN.
        void WriteReal(std::ostream& os, double value)
        {
            if (!std::isfinite(value))
            {
                os << "null";
                return;
            }
            char buffer[64];
            // to_chars without a format gives the shortest form that reads back exactly, so 0.1 is
            // written as 0.1 rather than with seventeen digits.
            const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
            os.write(buffer, result.ptr - buffer);
        }

        struct ValueWriter
        {
            std::ostream& os;

            void operator()(const FieldValue::Number& number) const
            {
                WriteNumber(os, number.value);
            }

            void operator()(const FieldValue::Real& real) const
            {
                WriteReal(os, real.value);
            }

            void operator()(bool flag) const
            {
                os << (flag ? "true" : "false");
            }

            void operator()(const std::string& text) const
            {
                WriteJSONString(os, text);
            }

            void operator()(const FieldValue::Bytes& bytes) const
            {
                std::string text;
                // Two hex digits per byte plus two quotes; the bytes {0x0A, 0xFF} become "0aff".
                text.reserve(bytes.size() * 2 + 2);
                text.push_back('"');
                for (uint8_t byte : bytes)
                {
                    text.push_back(HexDigits[byte >> 4]);
                    text.push_back(HexDigits[byte & 0xF]);
                }
                text.push_back('"');
                os << text;
            }

            void operator()(const FieldValue::Strings& strings) const
            {
                os << '[';
                for (std::size_t index = 0; index < strings.size(); ++index)
                {
                    os << (index == 0 ? "" : ",");
                    WriteJSONString(os, strings[index]);
                }
                os << ']';
            }

            void operator()(const FieldValue::Numbers& numbers) const
            {
                os << '[';
                for (std::size_t index = 0; index < numbers.size(); ++index)
                {
                    os << (index == 0 ? "" : ",");
                    WriteNumber(os, numbers[index]);
                }
                os << ']';
            }

            // Pairs become a JSON object in vector order; duplicate names are written as they
            // come.
            void operator()(const FieldValue::NamedNumbers& numbers) const
            {
                os << '{';
                for (std::size_t index = 0; index < numbers.size(); ++index)
                {
                    os << (index == 0 ? "" : ",");
                    WriteJSONString(os, numbers[index].first);
                    os << ':';
                    WriteNumber(os, numbers[index].second);
                }
                os << '}';
            }
        };
    }

    void WriteJSONString(std::ostream& os, std::string_view text)
    {
        std::string escaped;
        escaped.reserve(text.size() + 2);
        escaped.push_back('"');
        std::size_t position = 0;
        while (position < text.size())
        {
            const auto byte = static_cast<unsigned char>(text[position]);
            if (byte >= 0x80)
            {
                const std::size_t length = UTF8SequenceLength(text.substr(position));
                if (length == 0)
                {
                    os << escaped;
                    escaped.clear();
                    WriteUnicodeEscape(os, byte);
                    ++position;
                }
                else
                {
                    escaped.append(text.substr(position, length));
                    position += length;
                }
                continue;
            }
            switch (byte)
            {
            case '"':
                escaped += "\\\"";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            case '\b':
                escaped += "\\b";
                break;
            case '\f':
                escaped += "\\f";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\t':
                escaped += "\\t";
                break;
            default:
                if (byte < 0x20)
                {
                    os << escaped;
                    escaped.clear();
                    WriteUnicodeEscape(os, byte);
                }
                else
                {
                    escaped.push_back(static_cast<char>(byte));
                }
                break;
            }
            ++position;
        }
        escaped.push_back('"');
        os << escaped;
    }

    JSONInspector::JSONInspector(std::ostream& os) : os(os) {}

    JSONInspector::~JSONInspector() = default;

    void JSONInspector::StartObject(ObjectKind kind, const std::string& name)
    {
        if (openObjects.empty())
        {
            // Top-level objects get a comma before all but the first, without enclosing brackets.
            os << (topLevelCount++ == 0 ? "" : ",");
        }
        else
        {
            // The first child closes its parent's fields and opens the children.
            os << (openObjects.back().childCount++ == 0 ? "},\"children\":[" : ",");
        }
        os << (kind == ObjectKind::Box ? "{\"type\":" : "{\"record\":");
        WriteJSONString(os, name);
        os << ",\"fields\":{";
        // The new entry starts with zero fields and children, making it the target of the AddField
        // and StartObject calls that follow.
        openObjects.emplace_back();
    }

    void JSONInspector::AddField(std::string_view name, const FieldValue& value)
    {
        // Fields with no open object are dropped, since there is no fields object to hold them.
        if (openObjects.empty())
        {
            return;
        }
        os << (openObjects.back().fieldCount++ == 0 ? "" : ",");
        WriteJSONString(os, name);
        os << ':';
        std::visit(ValueWriter{os}, value.value);
    }

    void JSONInspector::EndObject()
    {
        if (openObjects.empty())
        {
            return;
        }
        // An object with no children still closes its fields object and gets an empty children
        // array, so every object has both keys.
        os << (openObjects.back().childCount == 0 ? "},\"children\":[]}" : "]}");
        openObjects.pop_back();
    }
}
