#include "isobmff/MovieBoxes.hpp"

#include "isobmff/BoxReading.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct DREF::Impl
    {
        std::vector<std::shared_ptr<Box>> boxes;
    };

    DREF::DREF() : FullBox("dref"), impl(std::make_unique<Impl>()) {}

    DREF::~DREF() = default;

    void DREF::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // The entry count is not trusted: the data reference entries ("url ", "urn ") are the children present.
        stream.ReadUInt32();
        impl->boxes = ReadChildBoxes(parser, stream);
    }

    void DREF::AddBox(std::shared_ptr<Box> box)
    {
        if (box)
        {
            impl->boxes.push_back(std::move(box));
        }
    }

    std::vector<std::shared_ptr<Box>> DREF::GetBoxes() const
    {
        return impl->boxes;
    }
}
