#include "isobmff/BoxReading.hpp"

#include "isobmff/Parser.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    std::vector<std::shared_ptr<Box>> ReadChildBoxes(Parser& parser, BinaryStream& stream)
    {
        ContainerBox children("????");
        children.ReadData(parser, stream);
        return children.GetBoxes();
    }

    std::string ReadPreferredString(Parser& parser, BinaryStream& stream)
    {
        if (parser.GetPreferredStringType() == Parser::StringType::Pascal)
        {
            return stream.ReadPascalString();
        }
        return stream.ReadNullTerminatedString();
    }

    std::string ReadOptionalPreferredString(Parser& parser, BinaryStream& stream)
    {
        if (stream.BytesAvailable() == 0)
        {
            return {};
        }
        return ReadPreferredString(parser, stream);
    }

    uint64_t ReadSizedValue(BinaryStream& stream, uint8_t size)
    {
        switch (size)
        {
        case 8:
            return stream.ReadUInt64();
        case 4:
            return stream.ReadUInt32();
        case 2:
            return stream.ReadUInt16();
        default:
            return 0;
        }
    }
}
