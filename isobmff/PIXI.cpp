/*
 * Reads the "pixi" property. It reads a one-byte channel count, then one Channel per count, and
 * each Channel is constructed straight from the stream by reading its own bits-per-channel byte.
 * The box's own fields show only the count. GetDisplayableObjects exposes the same channels as
 * DisplayableObject pointers.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct PIXI::Impl
    {
        std::vector<std::shared_ptr<Channel>> channels;
    };

    PIXI::PIXI() : FullBox("pixi"), impl(std::make_unique<Impl>()) {}

    PIXI::~PIXI() = default;

    void PIXI::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Channels", impl->channels.size());
    }

    void PIXI::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // The count is one byte, so at most 255 channels are read; a count of 0 leaves the list
        // empty.
        const uint8_t channelCount = stream.ReadUInt8();
        // Clearing first means a second ReadData replaces the channels rather than appending to
        // them.
        impl->channels.clear();
        for (uint8_t index = 0; index < channelCount; ++index)
        {
            impl->channels.push_back(std::make_shared<Channel>(stream));
        }
    }

    std::vector<std::shared_ptr<DisplayableObject>> PIXI::GetDisplayableObjects() const
    {
        return {impl->channels.begin(), impl->channels.end()};
    }

    std::vector<std::shared_ptr<PIXI::Channel>> PIXI::GetChannels() const
    {
        return impl->channels;
    }

    struct PIXI::Channel::Impl
    {
        uint8_t bitsPerChannel = 0;
    };

    PIXI::Channel::Channel(BinaryStream& stream) : impl(std::make_unique<Impl>())
    {
        impl->bitsPerChannel = stream.ReadUInt8();
    }

    PIXI::Channel::~Channel() = default;

    void PIXI::Channel::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Bits per channel", impl->bitsPerChannel);
    }

    std::string PIXI::Channel::GetName() const
    {
        return "Channel";
    }

    uint8_t PIXI::Channel::GetBitsPerChannel() const
    {
        return impl->bitsPerChannel;
    }
}
