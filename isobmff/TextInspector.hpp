#pragma once

#include "isobmff/BoxInspector.hpp"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace ISOBMFF
{
    // Writes what it is shown as the indented description text:
    //
    //     [ NAME ]
    //     {
    //         - Field:      value
    //         - Long field: value
    //     }
    //     {
    //         [ CHILD ]
    //     }
    //
    // Objects start at indentLevel (four spaces a level), children one level deeper. An object
    // without fields has no field block and one without children no children block; the field
    // names are padded to the longest of the object plus ": ". Line breaks are single "\n",
    // each followed by a flush; nothing follows the last character of a top-level object.
    class TextInspector : public BoxInspector
    {
    public:
        TextInspector(std::ostream& os, std::size_t indentLevel);
        ~TextInspector() override;

        void StartObject(ObjectKind kind, const std::string& name) override;
        void AddField(std::string_view name, const FieldValue& value) override;
        void EndObject() override;

    private:
        struct OpenObject
        {
            std::string name;
            std::size_t indentLevel = 0;
            std::vector<std::pair<std::string, std::string>> fields;
            bool headerWritten = false;
            bool childrenOpen = false;
        };

        void WriteHeader(OpenObject& object);

        std::ostream& os;
        std::size_t indentLevel;
        std::vector<OpenObject> openObjects;
    };

    // The text form of a value, as TextInspector writes it after the field name.
    std::string DescribeFieldValue(const FieldValue& value);
}
