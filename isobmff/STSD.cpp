/*
 * Holds the sample description entries of "stsd" as a list of child boxes. ReadData fills the list
 * from the stream and AddBox appends to it; GetBoxes returns a copy.
 */
#include "isobmff/MovieBoxes.hpp"

#include "isobmff/BoxReading.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct STSD::Impl
    {
        std::vector<std::shared_ptr<Box>> boxes;
    };

    STSD::STSD() : FullBox("stsd"), impl(std::make_unique<Impl>()) {}

    STSD::~STSD() = default;

    void STSD::ReadData(Parser& parser, BinaryStream& stream)
    {
        FullBox::ReadData(parser, stream);
        // The entry count is not trusted: the sample entries ("hvc1", ...) are the children present.
        stream.ReadUInt32();
        // Assignment replaces any boxes added earlier through AddBox.
        impl->boxes = ReadChildBoxes(parser, stream);
    }

    void STSD::AddBox(std::shared_ptr<Box> box)
    {
        // A null box is dropped rather than stored.
        if (box)
        {
            impl->boxes.push_back(std::move(box));
        }
    }

    std::vector<std::shared_ptr<Box>> STSD::GetBoxes() const
    {
        return impl->boxes;
    }
}
