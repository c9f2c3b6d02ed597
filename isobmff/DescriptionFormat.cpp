/*
 * Turns numbers, byte lists, booleans and string lists into the text forms used in box
 * descriptions, all built from one upper-case hexadecimal digit table. FormatHex and ToHexString
 * put "0x" before digits that HexDigitsOf builds from the right, FormatHexBytes writes each byte
 * as a digit pair, and JoinStrings separates entries with commas.
 */
#include "isobmff/DescriptionFormat.hpp"

#include "isobmff/BoxModel.hpp"

namespace ISOBMFF
{
    namespace
    {
        constexpr char HexDigits[] = "0123456789ABCDEF";

        // Each pass puts the low nibble in front, so digits come out most significant first. It
        // keeps going past minimumDigits until the value is zero: 0x1234 with 2 gives "1234", 0x5
        // with 4 gives "0005", and 0 with 0 gives an empty string.
        std::string HexDigitsOf(uint64_t value, int minimumDigits)
        {
            std::string digits;
            while (value != 0 || static_cast<int>(digits.size()) < minimumDigits)
            {
                digits.insert(digits.begin(), HexDigits[value & 0xF]);
                value >>= 4;
            }
            return digits;
        }
    }

    std::string FormatHex(uint64_t value, int digits)
    {
        return "0x" + HexDigitsOf(value, digits);
    }

    std::string FormatHexBytes(const std::vector<uint8_t>& bytes)
    {
        std::string text;
        // Three characters per byte covers two digits and a separator, so {0xAB, 0x01} becomes "AB
        // 01" without a reallocation.
        text.reserve(bytes.size() * 3);
        for (uint8_t byte : bytes)
        {
            if (!text.empty())
            {
                text.push_back(' ');
            }
            text.push_back(HexDigits[byte >> 4]);
            text.push_back(HexDigits[byte & 0xF]);
        }
        return text;
    }

    std::string FormatYesNo(bool value)
    {
        return value ? "yes" : "no";
    }

    std::string ToHexString(uint32_t value)
    {
        return FormatHex(value, 8);
    }

    std::string JoinStrings(const std::vector<std::string>& strings)
    {
        std::string joined;
        for (const std::string& text : strings)
        {
            // Compares addresses, not texts, so only the first element goes without a separator
            // even when later strings equal it; an empty list yields an empty string.
            if (&text != &strings.front())
            {
                joined += ", ";
            }
            joined += text;
        }
        return joined;
    }
}
