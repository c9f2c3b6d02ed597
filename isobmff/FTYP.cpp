/*
 * Reads the "ftyp" box: the major brand, the minor version, then compatible brands filling the
 * rest of the payload. Reading it also switches the parser's preferred string type, which later
 * boxes such as HDLR consult. That effect holds only for boxes read after this one.
 */
#include "isobmff/FileBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct FTYP::Impl
    {
        std::string majorBrand;
        uint32_t minorVersion = 0;
        std::vector<std::string> compatibleBrands;
    };

    FTYP::FTYP() : Box("ftyp"), impl(std::make_unique<Impl>()) {}

    FTYP::~FTYP() = default;

    void FTYP::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddString("Major brand", impl->majorBrand);
        inspector.AddNumber("Minor version", impl->minorVersion);
        inspector.AddStrings("Compatible brands", impl->compatibleBrands);
    }

    void FTYP::ReadData(Parser& parser, BinaryStream& stream)
    {
        impl->majorBrand = stream.ReadFourCC();
        impl->minorVersion = stream.ReadUInt32();
        // Cleared first so that reading the box again replaces the list instead of appending to
        // it.
        impl->compatibleBrands.clear();
        // There is no brand count, so the brands are whatever fills the payload: a 20-byte payload
        // gives 8 bytes of header and then 3 brands.
        while (stream.BytesAvailable() != 0)
        {
            impl->compatibleBrands.push_back(stream.ReadFourCC());
        }
        // QuickTime files store their texts as Pascal strings; every later box follows the
        // last file type read.
        parser.SetPreferredStringType(impl->majorBrand == "qt  " ? Parser::StringType::Pascal
                                                                 : Parser::StringType::NullTerminated);
    }

    std::string FTYP::GetMajorBrand() const
    {
        return impl->majorBrand;
    }

    uint32_t FTYP::GetMinorVersion() const
    {
        return impl->minorVersion;
    }

    std::vector<std::string> FTYP::GetCompatibleBrands() const
    {
        return impl->compatibleBrands;
    }
}
