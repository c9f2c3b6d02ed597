#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/DescriptionFormat.hpp"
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

    DisplayableProperties COLR::GetDisplayableProperties() const
    {
        DisplayableProperties properties = {{"Colour type", impl->colourType}};
        if (impl->colourType == "nclx")
        {
            properties.emplace_back("Colour primaries", std::to_string(impl->colourPrimaries));
            properties.emplace_back("Transfer characteristics", std::to_string(impl->transferCharacteristics));
            properties.emplace_back("Matrix coefficients", std::to_string(impl->matrixCoefficients));
            properties.emplace_back("Full range flag", FormatYesNo(impl->fullRange));
        }
        else if (IsICCType(impl->colourType))
        {
            properties.emplace_back("ICC profile", FormatHexBytes(impl->iccProfile));
        }
        return properties;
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
