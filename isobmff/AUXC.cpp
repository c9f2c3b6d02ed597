#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

#include <algorithm>

namespace ISOBMFF
{
    struct AUXC::Impl
    {
        std::string auxiliaryType;
        std::vector<uint8_t> subtype;
    };

    AUXC::AUXC() : FullBox("auxC"), impl(std::make_unique<Impl>()) {}

    AUXC::~AUXC() = default;

    void AUXC::InspectFields(BoxInspector& inspector) const
    {
        FullBox::InspectFields(inspector);
        inspector.AddString("Auxiliary type", impl->auxiliaryType);
        inspector.AddBytes("Auxiliary subtype", impl->subtype);
    }

    void AUXC::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // The payload is bounded by the box, so reading it whole never runs past the box, and
        // a type without its zero ends with the payload.
        const std::vector<uint8_t> bytes = stream.ReadAllBytes();
        const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
        impl->auxiliaryType.assign(bytes.begin(), end);
        impl->subtype.assign(end == bytes.end() ? end : end + 1, bytes.end());
    }

    std::string AUXC::GetAuxiliaryType() const
    {
        return impl->auxiliaryType;
    }

    std::vector<uint8_t> AUXC::GetAuxiliarySubtype() const
    {
        return impl->subtype;
    }
}
