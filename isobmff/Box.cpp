#include "isobmff/BoxModel.hpp"

#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct Box::Impl
    {
        std::string name;
        std::vector<uint8_t> data;
    };

    Box::Box(const std::string& name) : impl(std::make_unique<Impl>())
    {
        impl->name = name;
    }

    Box::~Box() = default;

    std::string Box::GetName() const
    {
        return impl->name;
    }

    void Box::ReadData(Parser&, BinaryStream& stream)
    {
        impl->data = stream.ReadAllBytes();
    }

    std::vector<uint8_t> Box::GetData() const
    {
        return impl->data;
    }
}
