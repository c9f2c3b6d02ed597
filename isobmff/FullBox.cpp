/*
 * Base for boxes whose payload starts with a 32-bit version-and-flags word. Subclasses call
 * FullBox::ReadData first, so the stream is past that word before their own fields. They also call
 * InspectFields first, so version and flags lead their description.
 */
#include "isobmff/BoxModel.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct FullBox::Impl
    {
        uint8_t version = 0;
        uint32_t flags = 0;
    };

    FullBox::FullBox(const std::string& name) : Box(name), impl(std::make_unique<Impl>()) {}

    FullBox::~FullBox() = default;

    void FullBox::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Version", impl->version);
        inspector.AddHexNumber("Flags", impl->flags, 8);
    }

    void FullBox::ReadData(Parser&, BinaryStream& stream)
    {
        const uint32_t header = stream.ReadUInt32();
        // The top byte is the version and the low 24 bits are the flags: 0x01000005 gives version
        // 1 and flags 0x000005.
        impl->version = static_cast<uint8_t>(header >> 24);
        impl->flags = header & 0x00FFFFFF;
    }

    uint8_t FullBox::GetVersion() const
    {
        return impl->version;
    }

    uint32_t FullBox::GetFlags() const
    {
        return impl->flags;
    }
}
