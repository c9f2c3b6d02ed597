#include "isobmff/BoxInspector.hpp"

namespace ISOBMFF
{
    BoxInspector::~BoxInspector() = default;

    void BoxInspector::AddNumber(std::string_view name, uint64_t value)
    {
        AddField(name, {FieldValue::Number{value, 0}});
    }

    void BoxInspector::AddHexNumber(std::string_view name, uint64_t value, unsigned digits)
    {
        AddField(name, {FieldValue::Number{value, digits}});
    }

    void BoxInspector::AddReal(std::string_view name, double value)
    {
        AddField(name, {FieldValue::Real{value}});
    }

    void BoxInspector::AddBool(std::string_view name, bool value)
    {
        AddField(name, {FieldValue::Variant(std::in_place_type<bool>, value)});
    }

    void BoxInspector::AddString(std::string_view name, const std::string& value)
    {
        AddField(name, {FieldValue::Variant(std::in_place_type<std::string>, value)});
    }

    void BoxInspector::AddBytes(std::string_view name, const std::vector<uint8_t>& value)
    {
        AddField(name, {FieldValue::Variant(std::in_place_type<FieldValue::Bytes>, value)});
    }

    void BoxInspector::AddStrings(std::string_view name, const std::vector<std::string>& value)
    {
        AddField(name, {FieldValue::Variant(std::in_place_type<FieldValue::Strings>, value)});
    }

    void BoxInspector::AddNumbers(std::string_view name, FieldValue::Numbers value)
    {
        AddField(name, {FieldValue::Variant(std::in_place_type<FieldValue::Numbers>, std::move(value))});
    }

    void BoxInspector::AddNamedNumbers(std::string_view name, FieldValue::NamedNumbers value)
    {
        AddField(name, {FieldValue::Variant(std::in_place_type<FieldValue::NamedNumbers>, std::move(value))});
    }
}
