#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct ISPE::Impl
    {
        uint32_t displayWidth = 0;
        uint32_t displayHeight = 0;
    };

    ISPE::ISPE() : FullBox("ispe"), impl(std::make_unique<Impl>()) {}

    ISPE::~ISPE() = default;

    DisplayableProperties ISPE::GetDisplayableProperties() const
    {
        DisplayableProperties properties = FullBox::GetDisplayableProperties();
        properties.emplace_back("Display width", std::to_string(impl->displayWidth));
        properties.emplace_back("Display height", std::to_string(impl->displayHeight));
        return properties;
    }

    void ISPE::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        impl->displayWidth = stream.ReadUInt32();
        impl->displayHeight = stream.ReadUInt32();
    }

    uint32_t ISPE::GetDisplayWidth() const
    {
        return impl->displayWidth;
    }

    uint32_t ISPE::GetDisplayHeight() const
    {
        return impl->displayHeight;
    }
}
