/*
 * Runs the shared description walk for boxes and records. Inspect reports an object's start, then
 * its own fields through InspectFields, then recurses into whatever children its Container or
 * DisplayableObjectContainer side returns, then its end. WriteDescription and ToString run that
 * walk through a TextInspector. GetDisplayableProperties runs only InspectFields through a
 * FieldCollector, which gives name and text pairs, and Container::GetBox searches the child boxes
 * by name.
 */
#include "isobmff/BoxModel.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/TextInspector.hpp"

#include <sstream>

namespace ISOBMFF
{
    namespace
    {
        // Keeps the text form of the fields it is shown.
        class FieldCollector : public BoxInspector
        {
        public:
            // Start and end are ignored because GetDisplayableProperties calls only InspectFields,
            // so no nesting ever reaches this collector.
            void StartObject(ObjectKind, const std::string&) override {}

            void AddField(std::string_view name, const FieldValue& value) override
            {
                // The value is stored already converted to text by DescribeFieldValue, in the
                // order the fields are added.
                properties.emplace_back(std::string(name), DescribeFieldValue(value));
            }

            void EndObject() override {}

            DisplayableProperties properties;
        };
    }

    DisplayableObject::~DisplayableObject() = default;

    // The children of an object are whatever its container side holds, so no class has to
    // repeat how children are visited.
    void DisplayableObject::Inspect(BoxInspector& inspector) const
    {
        // The kind follows the dynamic type: any Box subclass is reported as a Box, and every
        // other displayable object as a Record.
        const bool isBox = dynamic_cast<const Box*>(this) != nullptr;
        inspector.StartObject(isBox ? BoxInspector::ObjectKind::Box : BoxInspector::ObjectKind::Record, GetName());
        InspectFields(inspector);
        if (const auto* container = dynamic_cast<const Container*>(this))
        {
            for (const auto& box : container->GetBoxes())
            {
                box->Inspect(inspector);
            }
        }
        // Both container checks run independently, so an object that is both kinds reports its
        // child boxes first and then its other objects.
        if (const auto* container = dynamic_cast<const DisplayableObjectContainer*>(this))
        {
            for (const auto& object : container->GetDisplayableObjects())
            {
                object->Inspect(inspector);
            }
        }
        inspector.EndObject();
    }

    // By default there are no fields; subclasses override this and call their base version first,
    // as HDLR does with FullBox, so inherited fields lead.
    void DisplayableObject::InspectFields(BoxInspector&) const {}

    DisplayableProperties DisplayableObject::GetDisplayableProperties() const
    {
        FieldCollector collector;
        InspectFields(collector);
        // Moves the collected list out of the local collector instead of copying it.
        return std::move(collector.properties);
    }

    void DisplayableObject::WriteDescription(std::ostream& os, std::size_t indentLevel) const
    {
        TextInspector inspector(os, indentLevel);
        Inspect(inspector);
    }

    std::string DisplayableObject::ToString() const
    {
        std::ostringstream os;
        // Indent level 0 starts the description at the outer margin.
        WriteDescription(os, 0);
        return os.str();
    }

    DisplayableObjectContainer::~DisplayableObjectContainer() = default;

    Container::~Container() = default;

    std::shared_ptr<Box> Container::GetBox(const std::string& name) const
    {
        // GetBoxes is called once, so its returned vector backs the whole loop; the first child
        // with a matching name wins, later duplicates are never returned, and no match gives null.
        for (const auto& box : GetBoxes())
        {
            if (box->GetName() == name)
            {
                return box;
            }
        }
        return nullptr;
    }
}
