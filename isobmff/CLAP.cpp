#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

#include <string>

namespace ISOBMFF
{
    namespace
    {
        CLAP::Fraction ReadFraction(BinaryStream& stream)
        {
            CLAP::Fraction fraction;
            fraction.numerator = static_cast<int32_t>(stream.ReadUInt32());
            fraction.denominator = stream.ReadUInt32();
            return fraction;
        }

        // "N/D", the numerator with its sign, so that the value reads as the file gives it.
        std::string FractionText(const CLAP::Fraction& fraction)
        {
            return std::to_string(fraction.numerator) + "/" + std::to_string(fraction.denominator);
        }
    }

    struct CLAP::Impl
    {
        Fraction width;
        Fraction height;
        Fraction horizontalOffset;
        Fraction verticalOffset;
    };

    CLAP::CLAP() : Box("clap"), impl(std::make_unique<Impl>()) {}

    CLAP::~CLAP() = default;

    void CLAP::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddString("Width", FractionText(impl->width));
        inspector.AddString("Height", FractionText(impl->height));
        inspector.AddString("Horizontal offset", FractionText(impl->horizontalOffset));
        inspector.AddString("Vertical offset", FractionText(impl->verticalOffset));
    }

    void CLAP::ReadData(Parser&, BinaryStream& stream)
    {
        impl->width = ReadFraction(stream);
        impl->height = ReadFraction(stream);
        impl->horizontalOffset = ReadFraction(stream);
        impl->verticalOffset = ReadFraction(stream);
    }

    CLAP::Fraction CLAP::GetWidth() const
    {
        return impl->width;
    }

    CLAP::Fraction CLAP::GetHeight() const
    {
        return impl->height;
    }

    CLAP::Fraction CLAP::GetHorizontalOffset() const
    {
        return impl->horizontalOffset;
    }

    CLAP::Fraction CLAP::GetVerticalOffset() const
    {
        return impl->verticalOffset;
    }
}
