#pragma once

#include "isobmff/BoxInspector.hpp"

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace ISOBMFF
{
    // Writes what it is shown as compact JSON (no white space), one value per object:
    //
    //     {"type":"ftyp","fields":{"Major brand":"heic",...},"children":[]}
    //     {"record":"Item","fields":{"Item ID":1,...},"children":[{"record":"Extent",...}]}
    //
    // A box carries its four-character type under "type", a record its name under "record".
    // "fields" holds the fields in display order under their display names; "children" the
    // children in file order (empty when there are none). Values: numbers as JSON numbers
    // (also those the text form shows in hexadecimal), fractional numbers as numbers, flags as
    // true or false, strings as strings, bytes as one string of lower-case hexadecimal digits,
    // lists as arrays and named numbers (a matrix) as an object. Top-level objects are
    // separated by commas, so the caller can place them in an array.
    class JSONInspector : public BoxInspector
    {
    public:
        explicit JSONInspector(std::ostream& os);
        ~JSONInspector() override;

        void StartObject(ObjectKind kind, const std::string& name) override;
        void AddField(std::string_view name, const FieldValue& value) override;
        void EndObject() override;

    private:
        struct OpenObject
        {
            std::size_t fieldCount = 0;
            std::size_t childCount = 0;
        };

        std::ostream& os;
        std::vector<OpenObject> openObjects;
        std::size_t topLevelCount = 0;
    };

    // Writes text as a JSON string with its quotes. Quotes, backslashes and control characters
    // are escaped; valid UTF-8 sequences pass unchanged; every other byte (text from files
    // need not be UTF-8) stands for the character of the same number (its Latin-1 reading,
    // so a type such as "\xA9nam" reads "©nam") and is written as a \u escape. The result is
    // always valid JSON.
    void WriteJSONString(std::ostream& os, std::string_view text);
}
