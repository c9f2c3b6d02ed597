#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct A1LX::Impl
    {
        bool largeSizes = false;
        std::vector<uint32_t> layerSizes;
    };

    A1LX::A1LX() : Box("a1lx"), impl(std::make_unique<Impl>()) {}

    A1LX::~A1LX() = default;

    void A1LX::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddBool("Large size", impl->largeSizes);
        inspector.AddNumbers("Layer sizes", FieldValue::Numbers(impl->layerSizes.begin(), impl->layerSizes.end()));
    }

    void A1LX::ReadData(Parser&, BinaryStream& stream)
    {
        // Seven reserved bits, then the bit that widens the three sizes.
        impl->largeSizes = (stream.ReadUInt8() & 0x01) != 0;
        impl->layerSizes.clear();
        for (int layer = 0; layer < 3; ++layer)
        {
            impl->layerSizes.push_back(impl->largeSizes ? stream.ReadUInt32() : stream.ReadUInt16());
        }
    }

    bool A1LX::HasLargeSizes() const
    {
        return impl->largeSizes;
    }

    std::vector<uint32_t> A1LX::GetLayerSizes() const
    {
        return impl->layerSizes;
    }
}
