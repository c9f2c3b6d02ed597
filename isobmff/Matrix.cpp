#include "isobmff/MovieBoxes.hpp"

#include <sstream>

namespace ISOBMFF
{
    namespace
    {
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

    Matrix::Matrix(const Matrix& other) : DisplayableObject(other), impl(std::make_unique<Impl>(*other.impl)) {}

    Matrix& Matrix::operator=(const Matrix& other)
    {
        if (this != &other)
        {
            *impl = *other.impl;
        }
        return *this;
    }

    DisplayableProperties Matrix::GetDisplayableProperties() const
    {
        DisplayableProperties properties;
        for (std::size_t index = 0; index < ValueNames.size(); ++index)
        {
            properties.emplace_back(ValueNames[index], std::to_string(impl->values[index]));
        }
        return properties;
    }

    std::string Matrix::GetName() const
    {
        return "Matrix";
    }

    void Matrix::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        std::string line = std::string(indentLevel * 4, ' ') + "{ ";
        for (std::size_t index = 0; index < ValueNames.size(); ++index)
        {
            if (index != 0)
            {
                line += ", ";
            }
            line += std::string(ValueNames[index]) + " = " + std::to_string(impl->values[index]);
        }
        os << line << " }";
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
