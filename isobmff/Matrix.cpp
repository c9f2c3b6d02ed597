/*
 * Holds the nine raw 32-bit values of a transformation matrix in Impl and presents them under the
 * letter names in ValueNames. GetNamedValues pairs names with values by index. Both InspectFields
 * and WriteDescription build on it, so the field list and the one-line description always agree.
 * Copying duplicates Impl, so each Matrix owns its own values.
 */
#include "isobmff/MovieBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/TextInspector.hpp"

namespace ISOBMFF
{
    namespace
    {
        // Index i names impl->values[i], so this order must match file order and the getters'
        // indices (GetA is 0, GetW is 8).
        constexpr std::array<const char*, 9> ValueNames = {"a", "b", "u", "c", "d", "v", "x", "y", "w"};
    }

    struct Matrix::Impl
    {
        std::array<uint32_t, 9> values{};
    };

    Matrix::Matrix() : impl(std::make_unique<Impl>()) {}

    Matrix::Matrix(const std::array<uint32_t, 9>& values) : impl(std::make_unique<Impl>())
    {
        impl->values = values;
    }

    Matrix::~Matrix() = default;

    // A deep copy, since a unique_ptr cannot be copied: each copy gets its own Impl.
    Matrix::Matrix(const Matrix& other) : DisplayableObject(other), impl(std::make_unique<Impl>(*other.impl)) {}

    Matrix& Matrix::operator=(const Matrix& other)
    {
        // Copying into the existing Impl keeps it allocated; the self-assignment check skips the
        // needless copy.
        if (this != &other)
        {
            *impl = *other.impl;
        }
        return *this;
    }

    void Matrix::InspectFields(BoxInspector& inspector) const
    {
        for (const auto& [name, value] : GetNamedValues())
        {
            inspector.AddNumber(name, value);
        }
    }

    FieldValue::NamedNumbers Matrix::GetNamedValues() const
    {
        FieldValue::NamedNumbers values;
        for (std::size_t index = 0; index < ValueNames.size(); ++index)
        {
            values.emplace_back(ValueNames[index], impl->values[index]);
        }
        return values;
    }

    std::string Matrix::GetName() const
    {
        return "Matrix";
    }

    void Matrix::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        // Indentation is four spaces per level, so indentLevel 2 writes eight spaces before the
        // braces.
        os << std::string(indentLevel * 4, ' ') << DescribeFieldValue({GetNamedValues()});
    }

    uint32_t Matrix::GetA() const
    {
        return impl->values[0];
    }

    uint32_t Matrix::GetB() const
    {
        return impl->values[1];
    }

    uint32_t Matrix::GetU() const
    {
        return impl->values[2];
    }

    uint32_t Matrix::GetC() const
    {
        return impl->values[3];
    }

    uint32_t Matrix::GetD() const
    {
        return impl->values[4];
    }

    uint32_t Matrix::GetV() const
    {
        return impl->values[5];
    }

    uint32_t Matrix::GetX() const
    {
        return impl->values[6];
    }

    uint32_t Matrix::GetY() const
    {
        return impl->values[7];
    }

    uint32_t Matrix::GetW() const
    {
        return impl->values[8];
    }
}
