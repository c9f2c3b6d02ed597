#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ISOBMFF
{
    // The value of one field of a box or record, kept in the form the file gives it, so that
    // each inspector can write it its own way (the description text, JSON, ...).
    struct FieldValue
    {
        // An unsigned number. hexDigits 0 shows it in decimal; otherwise the text form shows
        // "0x" and at least that many upper-case hexadecimal digits (flags, masks).
        struct Number
        {
            uint64_t value = 0;
            unsigned hexDigits = 0;
        };

        // A fractional number (fixed-point fields); the text form shows six decimals.
        struct Real
        {
            double value = 0;
        };

        // Raw bytes; the text form shows two upper-case hexadecimal digits a byte, separated by
        // blanks.
        using Bytes = std::vector<uint8_t>;

        // Lists; the text form joins the items with ", ".
        using Strings = std::vector<std::string>;
        using Numbers = std::vector<uint64_t>;

        // Numbers under their names, written in this order; the text form is
        // "{ a = 1, b = 2 }".
        using NamedNumbers = std::vector<std::pair<std::string, uint64_t>>;

        // bool shows as "yes" or "no" in text; a string holds bytes as read from the file,
        // which need not be UTF-8.
        using Variant = std::variant<Number, Real, bool, std::string, Bytes, Strings, Numbers, NamedNumbers>;
        Variant value;
    };

    // Receives the description of a tree of boxes and records, each object in file order:
    //
    //     StartObject(kind, name)
    //         AddField(...)          the object's fields, in display order
    //         StartObject ... EndObject   its children, nested the same way
    //     EndObject()
    //
    // An object reports all its fields before its first child. Field names are unique within
    // one object. DisplayableObject::Inspect (BoxModel.hpp) drives it; TextInspector writes the
    // indented description text and JSONInspector writes JSON.
    class BoxInspector
    {
    public:
        enum class ObjectKind
        {
            Box,    // named by its four-character type as read from the file
            Record, // an entry inside a box (ILOC's items, HVCC's arrays, ...), by a fixed name
        };

        BoxInspector() = default;
        virtual ~BoxInspector();

        BoxInspector(const BoxInspector&) = delete;
        BoxInspector& operator=(const BoxInspector&) = delete;

        virtual void StartObject(ObjectKind kind, const std::string& name) = 0;
        virtual void AddField(std::string_view name, const FieldValue& value) = 0;
        virtual void EndObject() = 0;

        // Shorthands for AddField with each kind of value.
        void AddNumber(std::string_view name, uint64_t value);
        void AddHexNumber(std::string_view name, uint64_t value, unsigned digits);
        void AddReal(std::string_view name, double value);
        void AddBool(std::string_view name, bool value);
        void AddString(std::string_view name, const std::string& value);
        void AddBytes(std::string_view name, const std::vector<uint8_t>& value);
        void AddStrings(std::string_view name, const std::vector<std::string>& value);
        void AddNumbers(std::string_view name, FieldValue::Numbers value);
        void AddNamedNumbers(std::string_view name, FieldValue::NamedNumbers value);
    };
}
