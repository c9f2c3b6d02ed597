#include "isobmff/MovieBoxes.hpp"

#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct FRMA::Impl
    {
        std::string dataFormat;
    };

    FRMA::FRMA() : Box("frma"), impl(std::make_unique<Impl>()) {}

    FRMA::~FRMA() = default;

    DisplayableProperties FRMA::GetDisplayableProperties() const
    {
        return {{"Data format", impl->dataFormat}};
    }

    void FRMA::ReadData(Parser&, BinaryStream& stream)
    {
        impl->dataFormat = stream.ReadFourCC();
    }

    std::string FRMA::GetDataFormat() const
    {
        return impl->dataFormat;
    }
}
