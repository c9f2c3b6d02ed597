#include "isobmff/BoxModel.hpp"

#include "isobmff/NumericCast.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    namespace
    {
        constexpr uint32_t LargeSizeMarker = 1;
        constexpr uint32_t CompactHeaderLength = 8;
        constexpr uint64_t LargeHeaderLength = 16;
    }

    struct ContainerBox::Impl
    {
        std::vector<std::shared_ptr<Box>> boxes;
    };

    ContainerBox::ContainerBox(const std::string& name) : Box(name), impl(std::make_unique<Impl>()) {}

    ContainerBox::~ContainerBox() = default;

    namespace
    {
        // A stream over exactly the next length bytes, which the child reads as its payload.
        // Within an in-memory stream it is a slice of the same buffer; from any other stream
        // (the file, for top-level boxes) the bytes are copied once.
        std::unique_ptr<BinaryStream> ReadPayload(BinaryStream& stream, uint64_t length)
        {
            if (auto* memory = dynamic_cast<BinaryDataStream*>(&stream))
            {
                return memory->ReadSlice(length);
            }
            return std::make_unique<BinaryDataStream>(stream.ReadBytes(length));
        }
    }

    // Each child reads from a stream over its own payload, so it can never consume bytes of
    // its siblings or its parent, and bytes it leaves unread are simply dropped.
    void ContainerBox::ReadData(Parser& parser, BinaryStream& stream)
    {
        impl->boxes.clear();
        while (stream.BytesAvailable() != 0)
        {
            const uint32_t compactSize = stream.ReadUInt32();
            const std::string type = stream.ReadFourCC();

            const bool isLarge = compactSize == LargeSizeMarker;
            const uint64_t largeSize = isLarge ? stream.ReadUInt64() : 0;

            // A size below the header length wraps to a length no parent holds, so the read
            // below fails; there is no "to the end of the file" meaning of size 0.
            const uint64_t payloadLength = isLarge ? largeSize - LargeHeaderLength
                                                   : static_cast<uint32_t>(compactSize - CompactHeaderLength);

            std::unique_ptr<BinaryStream> payload;
            if (type == "mdat" && parser.HasOption(Parser::Options::SkipMdatData))
            {
                // Computed signed, so a size below the header length is caught as a bad
                // cast instead of wrapping into a huge forward seek.
                const uint64_t skip = ToUnsigned(isLarge ? ToSigned(largeSize) - static_cast<int64_t>(LargeHeaderLength)
                                                         : static_cast<int64_t>(compactSize) - CompactHeaderLength);
                stream.Seek(ToSigned(skip), SeekDirection::Current);
                payload = std::make_unique<BinaryDataStream>(std::vector<uint8_t>());
            }
            else
            {
                payload = ReadPayload(stream, payloadLength);
            }

            std::shared_ptr<Box> box = parser.CreateBox(type);
            if (!box)
            {
                continue;
            }
            {
                const Parser::NestingLevel level(parser);
                box->ReadData(parser, *payload);
            }
            AddBox(box);
        }
    }

    void ContainerBox::AddBox(std::shared_ptr<Box> box)
    {
        if (box)
        {
            impl->boxes.push_back(std::move(box));
        }
    }

    std::vector<std::shared_ptr<Box>> ContainerBox::GetBoxes() const
    {
        return impl->boxes;
    }
}
