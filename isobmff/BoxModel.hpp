#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace ISOBMFF
{
    class BinaryStream;
    class Parser;
    class Box;

    class BoxInspector;

    // One line of a description: property name and value, in display order.
    using DisplayableProperty = std::pair<std::string, std::string>;
    using DisplayableProperties = std::vector<DisplayableProperty>;

    // Anything that can describe itself: a box or a record inside one. Each object reports
    // its name, its fields and its children to a BoxInspector (Inspect); the text forms below
    // are made from that report by TextInspector:
    //
    //     [ NAME ]
    //     {
    //         - Property: value
    //     }
    //
    // with four spaces per nesting level and no line break after the last character.
    class DisplayableObject
    {
    public:
        DisplayableObject() = default;
        virtual ~DisplayableObject();

        DisplayableObject(const DisplayableObject&) = default;
        DisplayableObject& operator=(const DisplayableObject&) = default;

        virtual std::string GetName() const = 0;

        // Reports this object to inspector: StartObject (a Box, or a Record for any other
        // object), the fields, then the children (the child boxes of a Container, the
        // sub-objects of a DisplayableObjectContainer) each inspected in turn, and EndObject.
        void Inspect(BoxInspector& inspector) const;

        // The fields of this object in their text form, in display order.
        DisplayableProperties GetDisplayableProperties() const;

        // The title line, the block of property lines when there are properties, and the
        // block of children when there are children.
        virtual void WriteDescription(std::ostream& os, std::size_t indentLevel) const;

        // WriteDescription at level 0 as a string.
        std::string ToString() const;

    protected:
        // Reports the object's own fields; a derived class reports its base's fields first.
        virtual void InspectFields(BoxInspector& inspector) const;
    };

    // Objects that hold displayable sub-objects (entries, channels, arrays).
    class DisplayableObjectContainer
    {
    public:
        DisplayableObjectContainer() = default;
        virtual ~DisplayableObjectContainer();

        DisplayableObjectContainer(const DisplayableObjectContainer&) = default;
        DisplayableObjectContainer& operator=(const DisplayableObjectContainer&) = default;

        virtual std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const = 0;
    };

    // Objects that hold child boxes.
    class Container
    {
    public:
        Container() = default;
        virtual ~Container();

        Container(const Container&) = delete;
        Container& operator=(const Container&) = delete;

        // Appends the box; a null pointer is ignored.
        virtual void AddBox(std::shared_ptr<Box> box) = 0;

        // The children in insertion order.
        virtual std::vector<std::shared_ptr<Box>> GetBoxes() const = 0;

        // The first child whose type equals name exactly; null when there is none.
        std::shared_ptr<Box> GetBox(const std::string& name) const;

        // The first child of type name when it is a T; null otherwise.
        template <class T>
        std::shared_ptr<T> GetTypedBox(const std::string& name) const
        {
            return std::dynamic_pointer_cast<T>(GetBox(name));
        }
    };

    // A box of any type. Boxes of unknown types keep their raw payload.
    class Box : public DisplayableObject
    {
    public:
        explicit Box(const std::string& name);
        ~Box() override;

        Box(const Box&) = delete;
        Box& operator=(const Box&) = delete;

        // The four-character type as read from the file.
        std::string GetName() const override;

        // Reads the payload from stream, positioned at its start and ending where the box
        // ends. A plain box stores the whole payload, replacing what it held.
        virtual void ReadData(Parser& parser, BinaryStream& stream);

        // A copy of the stored payload; empty for every typed box.
        virtual std::vector<uint8_t> GetData() const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // A box whose payload starts with a version byte and 24 bits of flags.
    class FullBox : public Box
    {
    public:
        explicit FullBox(const std::string& name);
        ~FullBox() override;

        // Reads version and flags; derived boxes call this first, then read their fields.
        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint8_t GetVersion() const;
        uint32_t GetFlags() const;

    protected:
        // "Version" and "Flags"; derived boxes append theirs.
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // A box whose whole payload is a sequence of child boxes.
    class ContainerBox : public Box, public Container
    {
    public:
        explicit ContainerBox(const std::string& name);
        ~ContainerBox() override;

        // Reads child boxes until the stream is exhausted. On failure the children read
        // so far stay and the error propagates.
        void ReadData(Parser& parser, BinaryStream& stream) override;

        void AddBox(std::shared_ptr<Box> box) override;
        std::vector<std::shared_ptr<Box>> GetBoxes() const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "0x" and the value as at least eight upper-case hexadecimal digits.
    std::string ToHexString(uint32_t value);

    // The strings with ", " between them.
    std::string JoinStrings(const std::vector<std::string>& strings);
}
