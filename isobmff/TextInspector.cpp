/*
 * Turns a nested series of StartObject, AddField and EndObject calls into indented text. Each open
 * object sits on a stack together with its field texts, which DescribeFieldValue formats as they
 * arrive. An object's header and field block are held back until its first child starts or the
 * object ends, so all its fields are known and their names can be padded to one width. Each
 * EndObject closes the object started most recently, and AddField and EndObject do nothing when no
 * object is open.
 */
#include "isobmff/TextInspector.hpp"

#include "isobmff/BoxModel.hpp"
#include "isobmff/DescriptionFormat.hpp"

#include <algorithm>
#include <charconv>

namespace ISOBMFF
{
    namespace
    {
        std::string Indentation(std::size_t indentLevel)
        {
            // Four spaces per level, so level 2 gives eight spaces.
            return std::string(indentLevel * 4, ' ');
        }

        void WriteLineBreak(std::ostream& os)
        {
            os << '\n';
            // Flushing at every break sends each finished line to the underlying stream before the
            // next one is built.
            os.flush();
        }

        // Six digits after the point, no exponent, independent of the process locale.
        std::string FormatFixed6(double value)
        {
            // Large enough for any double in fixed notation: the largest has 309 integer digits,
            // plus a sign, the point and six decimals.
            char buffer[400];
            // std::to_chars ignores the locale, so 0.5 always gives "0.500000" with a point.
            const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
            return std::string(buffer, result.ptr);
        }

        struct ValueText
        {
            std::string operator()(const FieldValue::Number& number) const
            {
                // A hexDigits of zero means decimal; any other value is passed on as the number of
                // hex digits.
                return number.hexDigits == 0 ? std::to_string(number.value)
                                             : FormatHex(number.value, static_cast<int>(number.hexDigits));
            }

            std::string operator()(const FieldValue::Real& real) const
            {
                return FormatFixed6(real.value);
            }

            std::string operator()(bool flag) const
            {
                return FormatYesNo(flag);
            }

            std::string operator()(const std::string& text) const
            {
                return text;
            }

            std::string operator()(const FieldValue::Bytes& bytes) const
            {
                return FormatHexBytes(bytes);
            }

            std::string operator()(const FieldValue::Strings& strings) const
            {
                return JoinStrings(strings);
            }

            std::string operator()(const FieldValue::Numbers& numbers) const
            {
                std::vector<std::string> texts;
                texts.reserve(numbers.size());
                for (uint64_t number : numbers)
                {
                    texts.push_back(std::to_string(number));
                }
                return JoinStrings(texts);
            }

            std::string operator()(const FieldValue::NamedNumbers& numbers) const
            {
                std::string text = "{ ";
                for (const auto& [name, number] : numbers)
                {
                    // Comparing addresses instead of names puts the separator before every entry
                    // but the first, even when names repeat. For example, entries a = 1 and b = 2
                    // give "{ a = 1, b = 2 }", and an empty list gives "{  }".
                    if (&name != &numbers.front().first)
                    {
                        text += ", ";
                    }
                    text += name + " = " + std::to_string(number);
                }
                return text + " }";
            }
        };
    }

    std::string DescribeFieldValue(const FieldValue& value)
    {
        // Dispatches to the ValueText overload for whichever alternative the variant holds.
        return std::visit(ValueText{}, value.value);
    }

    TextInspector::TextInspector(std::ostream& os, std::size_t indentLevel) : os(os), indentLevel(indentLevel) {}

    TextInspector::~TextInspector() = default;

    // A parent's fields are complete once its first child starts: the parent's header goes out
    // then, followed by the opening of its children block.
    void TextInspector::StartObject(ObjectKind, const std::string& name)
    {
        // A top-level object starts at the inspector's own level, and a child sits one level below
        // its parent.
        std::size_t level = indentLevel;
        if (!openObjects.empty())
        {
            OpenObject& parent = openObjects.back();
            // Only the first child writes the parent's header and opening brace, because later
            // siblings find childrenOpen already set. Fields added to the parent after this point
            // are stored but never written, since its header has already gone out.
            if (!parent.childrenOpen)
            {
                WriteHeader(parent);
                WriteLineBreak(os);
                os << Indentation(parent.indentLevel) << "{";
                WriteLineBreak(os);
                parent.childrenOpen = true;
            }
            level = parent.indentLevel + 1;
        }
        openObjects.push_back({name, level, {}, false, false});
    }

    void TextInspector::AddField(std::string_view name, const FieldValue& value)
    {
        if (!openObjects.empty())
        {
            // The value is turned into text right away, so the FieldValue need not outlive this
            // call.
            openObjects.back().fields.emplace_back(std::string(name), DescribeFieldValue(value));
        }
    }

    void TextInspector::EndObject()
    {
        if (openObjects.empty())
        {
            return;
        }
        OpenObject& object = openObjects.back();
        // An object without children gets its header written only here.
        if (!object.headerWritten)
        {
            WriteHeader(object);
        }
        if (object.childrenOpen)
        {
            os << Indentation(object.indentLevel) << "}";
        }
        openObjects.pop_back();
        // A line break goes out only when a parent remains, so a top-level object ends without
        // one.
        if (!openObjects.empty())
        {
            WriteLineBreak(os);
        }
    }

    void TextInspector::WriteHeader(OpenObject& object)
    {
        object.headerWritten = true;
        const std::string indent = Indentation(object.indentLevel);
        os << indent << "[ " << object.name << " ]";
        // With no fields, only the bracketed name is written.
        if (object.fields.empty())
        {
            return;
        }
        // The width is the longest name plus two for ": ". For example, names "Layer" and "Track
        // ID" give 10, so "Layer: " is padded with three spaces.
        std::size_t width = 0;
        for (const auto& [name, value] : object.fields)
        {
            width = std::max(width, name.size() + 2);
        }
        WriteLineBreak(os);
        os << indent << "{";
        for (const auto& [name, value] : object.fields)
        {
            std::string key = name + ": ";
            key.resize(std::max(key.size(), width), ' ');
            WriteLineBreak(os);
            os << indent << "    - " << key << value;
        }
        WriteLineBreak(os);
        os << indent << "}";
    }
}
