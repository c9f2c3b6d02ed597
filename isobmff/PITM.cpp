#include "isobmff/FileBoxes.hpp"

#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct PITM::Impl
    {
        uint32_t itemID = 0;
    };

    PITM::PITM() : FullBox("pitm"), impl(std::make_unique<Impl>()) {}

    PITM::~PITM() = default;

    DisplayableProperties PITM::GetDisplayableProperties() const
    {
        DisplayableProperties properties = FullBox::GetDisplayableProperties();
        properties.emplace_back("Item ID", std::to_string(impl->itemID));
        return properties;
    }

    void PITM::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        impl->itemID = GetVersion() == 0 ? stream.ReadUInt16() : stream.ReadUInt32();
    }

    uint32_t PITM::GetItemID() const
    {
        return impl->itemID;
    }
}
