#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    namespace
    {
        bool IsICCType(const std::string& colourType)
        {
            return colourType == "rICC" || colourType == "prof";
        }
    }

    struct COLR::Impl
    {
        std::string colourType;
        uint16_t colourPrimaries = 0;
        uint16_t transferCharacteristics = 0;
        uint16_t matrixCoefficients = 0;
        bool fullRange = false;
        std::vector<uint8_t> iccProfile;
    };

    COLR::COLR() : Box("colr"), impl(std::make_unique<Impl>()) {}

    COLR::~COLR() = default;

    void COLR::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddString("Colour type", impl->colourType);
        if (impl->colourType == "nclx")
        {
            inspector.AddNumber("Colour primaries", impl->colourPrimaries);
            inspector.AddNumber("Transfer characteristics", impl->transferCharacteristics);
            inspector.AddNumber("Matrix coefficients", impl->matrixCoefficients);
            inspector.AddBool("Full range flag", impl->fullRange);
        }
        else if (IsICCType(impl->colourType))
        {
            inspector.AddBytes("ICC profile", impl->iccProfile);
        }
    }

    void COLR::ReadData(Parser& parser, BinaryStream& stream)
    {
        impl->colourType = stream.ReadFourCC();
        if (impl->colourType == "nclx")
        {
            impl->colourPrimaries = stream.ReadUInt16();
            impl->transferCharacteristics = stream.ReadUInt16();
            impl->matrixCoefficients = stream.ReadUInt16();
            impl->fullRange = (stream.ReadUInt8() >> 7) != 0;
        }
        else if (IsICCType(impl->colourType))
        {
            impl->iccProfile = stream.ReadAllBytes();
        }
        else
        {
            Box::ReadData(parser, stream);
        }
    }

    std::string COLR::GetColourType() const
    {
        return impl->colourType;
    }

    uint16_t COLR::GetColourPrimaries() const
    {
        return impl->colourPrimaries;
    }

    uint16_t COLR::GetTransferCharacteristics() const
    {
        return impl->transferCharacteristics;
    }

    uint16_t COLR::GetMatrixCoefficients() const
    {
        return impl->matrixCoefficients;
    }

    bool COLR::IsFullRange() const
    {
        return impl->fullRange;
    }

    std::vector<uint8_t> COLR::GetICCProfile() const
    {
        return impl->iccProfile;
    }
}
