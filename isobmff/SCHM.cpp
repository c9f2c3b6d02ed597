/*
 * Reads and exposes a "schm" box. After the full-box header come a four-character scheme type and
 * a 32-bit version, and a URI read with ReadPreferredString only when flag bit 0 is set.
 * InspectFields lists the same three values after the full-box fields.
 */
#include "isobmff/MovieBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/BoxReading.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct SCHM::Impl
    {
        std::string schemeType;
        uint32_t schemeVersion = 0;
        // Stays empty when flag bit 0 is clear.
        std::string schemeURI;
    };

    SCHM::SCHM() : FullBox("schm"), impl(std::make_unique<Impl>()) {}

    SCHM::~SCHM() = default;

    void SCHM::InspectFields(BoxInspector& inspector) const
    {
        FullBox::InspectFields(inspector);
        inspector.AddString("Scheme type", impl->schemeType);
        inspector.AddNumber("Scheme version", impl->schemeVersion);
        inspector.AddString("Scheme URI", impl->schemeURI);
    }

    void SCHM::ReadData(Parser& parser, BinaryStream& stream)
    {
        // Runs first so that GetFlags below reflects this box's flags.
        FullBox::ReadData(parser, stream);
        impl->schemeType = stream.ReadFourCC();
        impl->schemeVersion = stream.ReadUInt32();
        // Flag bit 0 says that a URI follows.
        if ((GetFlags() & 1) != 0)
        {
            impl->schemeURI = ReadPreferredString(parser, stream);
        }
    }

    std::string SCHM::GetSchemeType() const
    {
        return impl->schemeType;
    }

    uint32_t SCHM::GetSchemeVersion() const
    {
        return impl->schemeVersion;
    }

    std::string SCHM::GetSchemeURI() const
    {
        return impl->schemeURI;
    }
}
