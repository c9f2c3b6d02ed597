#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ISOBMFF
{
    // Value forms of the description text, as TextInspector writes field values.

    // "0x" and value as exactly `digits` upper-case hexadecimal digits (more when needed).
    std::string FormatHex(uint64_t value, int digits);

    // Every byte as two upper-case hexadecimal digits, separated by single blanks.
    std::string FormatHexBytes(const std::vector<uint8_t>& bytes);

    // "yes" or "no".
    std::string FormatYesNo(bool value);
}
