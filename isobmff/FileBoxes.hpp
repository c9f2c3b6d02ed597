#pragma once

#include "isobmff/BoxModel.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF
{
    // "ftyp": the file type and its brands. Reading it sets the parser's preferred string type
    // (Pascal for the QuickTime major brand "qt  ").
    class FTYP : public Box
    {
    public:
        FTYP();
        ~FTYP() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        std::string GetMajorBrand() const;
        uint32_t GetMinorVersion() const;
        std::vector<std::string> GetCompatibleBrands() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "meta": the metadata container. QuickTime files omit its version and flags; a payload
    // that starts with an "hdlr" child is read as children only.
    class META : public FullBox, public Container
    {
    public:
        META();
        ~META() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        void AddBox(std::shared_ptr<Box> box) override;
        std::vector<std::shared_ptr<Box>> GetBoxes() const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "hdlr": the handler type of the enclosing "meta" (or media) box.
    class HDLR : public FullBox
    {
    public:
        HDLR();
        ~HDLR() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        std::string GetHandlerType() const;
        std::string GetHandlerName() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "pitm": the primary item.
    class PITM : public FullBox
    {
    public:
        PITM();
        ~PITM() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint32_t GetItemID() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
