/*
 * Reads the "hdlr" box: version and flags, a pre-defined word, the handler type, three reserved
 * words and an optional name. The name's form is chosen at read time from the parser's preferred
 * string type, which FTYP sets, and from QuickTime markers in the pre-defined and reserved words.
 * The same bytes can therefore be read either as a Pascal string or as text up to the first zero.
 */
#include "isobmff/FileBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace ISOBMFF
{
    namespace
    {
        // Four characters read as a big-endian number.
        constexpr uint32_t FourCCValue(const char (&code)[5])
        {
            // Casting each character through uint8_t first keeps values above 0x7F from
            // sign-extending before the shift; "mhlr" gives 0x6D686C72.
            return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
                   static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
                   static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
        }

        // QuickTime handlers: component type "mhlr" or manufacturer "appl".
        constexpr uint32_t QuickTimeComponentType = FourCCValue("mhlr");
        constexpr uint32_t QuickTimeManufacturer = FourCCValue("appl");

        // The name is the box's last field, and some writers leave off its terminating zero:
        // the name then runs to the end of the payload.
        std::string ReadNameToEnd(BinaryStream& stream)
        {
            // Reads everything left in the payload and cuts at the first zero, so bytes after a
            // terminator are dropped and a name without one keeps every remaining byte:
            // 'a','b','c',0,'x' gives "abc".
            const std::vector<uint8_t> bytes = stream.ReadAllBytes();
            const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
            return std::string(bytes.begin(), end);
        }
    }

    struct HDLR::Impl
    {
        uint32_t predefined = 0;
        std::string handlerType;
        std::array<uint32_t, 3> reserved{};
        std::string handlerName;
    };

    HDLR::HDLR() : FullBox("hdlr"), impl(std::make_unique<Impl>()) {}

    HDLR::~HDLR() = default;

    void HDLR::InspectFields(BoxInspector& inspector) const
    {
        FullBox::InspectFields(inspector);
        inspector.AddString("Handler type", impl->handlerType);
        inspector.AddString("Handler name", impl->handlerName);
    }

    void HDLR::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // The pre-defined and reserved words are kept rather than skipped because they are what
        // identifies QuickTime handlers below.
        impl->predefined = stream.ReadUInt32();
        impl->handlerType = stream.ReadFourCC();
        for (uint32_t& value : impl->reserved)
        {
            value = stream.ReadUInt32();
        }

        // Cleared before the early return, so a payload that ends after the reserved words leaves
        // an empty name even when the box is read a second time.
        impl->handlerName.clear();
        if (stream.BytesAvailable() == 0)
        {
            return;
        }
        // Any one of three signs selects the Pascal form: a QuickTime file type read earlier,
        // "mhlr" in the pre-defined word, or "appl" in the first reserved word.
        const bool isPascal = parser.GetPreferredStringType() == Parser::StringType::Pascal ||
                              impl->predefined == QuickTimeComponentType ||
                              impl->reserved[0] == QuickTimeManufacturer;
        impl->handlerName = isPascal ? stream.ReadPascalString() : ReadNameToEnd(stream);
    }

    std::string HDLR::GetHandlerType() const
    {
        return impl->handlerType;
    }

    std::string HDLR::GetHandlerName() const
    {
        return impl->handlerName;
    }
}
