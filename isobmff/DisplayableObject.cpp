#include "isobmff/BoxModel.hpp"

#include <algorithm>
#include <sstream>

namespace ISOBMFF
{
    namespace
    {
        std::string Indentation(std::size_t indentLevel)
        {
            return std::string(indentLevel * 4, ' ');
        }

        void WriteLineBreak(std::ostream& os)
        {
            os << '\n';
            os.flush();
        }

        // The children block: nothing for no children, otherwise each child one level deeper
        // between braces at this level.
        template <class Children>
        void WriteChildrenBlock(std::ostream& os, std::size_t indentLevel, const Children& children)
        {
            if (children.empty())
            {
                return;
            }
            const std::string indent = Indentation(indentLevel);
            WriteLineBreak(os);
            os << indent << "{";
            WriteLineBreak(os);
            for (const auto& child : children)
            {
                child->WriteDescription(os, indentLevel + 1);
                WriteLineBreak(os);
            }
            os << indent << "}";
        }
    }

    DisplayableObject::~DisplayableObject() = default;

    void DisplayableObject::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        const std::string indent = Indentation(indentLevel);
        os << indent << "[ " << GetName() << " ]";

        const DisplayableProperties properties = GetDisplayableProperties();
        if (properties.empty())
        {
            return;
        }
        std::size_t width = 0;
        for (const auto& [name, value] : properties)
        {
            width = std::max(width, name.size() + 2);
        }
        WriteLineBreak(os);
        os << indent << "{";
        for (const auto& [name, value] : properties)
        {
            std::string key = name + ": ";
            key.resize(std::max(key.size(), width), ' ');
            WriteLineBreak(os);
            os << indent << "    - " << key << value;
        }
        WriteLineBreak(os);
        os << indent << "}";
    }

    std::string DisplayableObject::ToString() const
    {
        std::ostringstream os;
        WriteDescription(os, 0);
        return os.str();
    }

    DisplayableObjectContainer::~DisplayableObjectContainer() = default;

    void DisplayableObjectContainer::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        WriteChildrenBlock(os, indentLevel, GetDisplayableObjects());
    }

    Container::~Container() = default;

    std::shared_ptr<Box> Container::GetBox(const std::string& name) const
    {
        for (const auto& box : GetBoxes())
        {
            if (box->GetName() == name)
            {
                return box;
            }
        }
        return nullptr;
    }

    void Container::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        WriteChildrenBlock(os, indentLevel, GetBoxes());
    }
}
