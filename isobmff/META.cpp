#include "isobmff/FileBoxes.hpp"

#include "isobmff/BoxReading.hpp"
#include "isobmff/Streams.hpp"

#include <array>

namespace ISOBMFF
{
    struct META::Impl
    {
        std::vector<std::shared_ptr<Box>> boxes;
    };

    META::META() : FullBox("meta"), impl(std::make_unique<Impl>()) {}

    META::~META() = default;

    void META::ReadData(Parser& parser, BinaryStream& stream)
    {
        // QuickTime "meta" boxes start directly with their "hdlr" child, without version and
        // flags: look at where a child's type would be.
        std::array<uint8_t, 4> childType{};
        stream.Peek(childType.data(), 4, childType.size());
        if (std::string(childType.begin(), childType.end()) != "hdlr")
        {
            FullBox::ReadData(parser, stream);
        }
        impl->boxes = ReadChildBoxes(parser, stream);
    }

    void META::AddBox(std::shared_ptr<Box> box)
    {
        if (box)
        {
            impl->boxes.push_back(std::move(box));
        }
    }

    std::vector<std::shared_ptr<Box>> META::GetBoxes() const
    {
        return impl->boxes;
    }
}
