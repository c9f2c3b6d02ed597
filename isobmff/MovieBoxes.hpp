#pragma once

#include "isobmff/BoxInspector.hpp"
#include "isobmff/BoxModel.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ISOBMFF
{
    // A 3x3 transformation matrix of movie and track headers, values kept raw (16.16 and
    // 2.30 fixed point) in file order, row by row: a, b, u, c, d, v, x, y, w.
    class Matrix : public DisplayableObject
    {
    public:
        // All zeros.
        Matrix();
        explicit Matrix(const std::array<uint32_t, 9>& values);
        ~Matrix() override;

        Matrix(const Matrix& other);
        Matrix& operator=(const Matrix& other);

        std::string GetName() const override;

        // One line: "{ a = A, b = B, ... w = W }" after the indentation. The headers that
        // hold a matrix show it this way as the value of their "Matrix" field.
        void WriteDescription(std::ostream& os, std::size_t indentLevel) const override;

        // The nine values under their names "a" to "w", in file order.
        FieldValue::NamedNumbers GetNamedValues() const;

        uint32_t GetA() const;
        uint32_t GetB() const;
        uint32_t GetU() const;
        uint32_t GetC() const;
        uint32_t GetD() const;
        uint32_t GetV() const;
        uint32_t GetX() const;
        uint32_t GetY() const;
        uint32_t GetW() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "mvhd": the movie header.
    class MVHD : public FullBox
    {
    public:
        MVHD();
        ~MVHD() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint64_t GetCreationTime() const;
        uint64_t GetModificationTime() const;
        uint32_t GetTimescale() const;
        uint64_t GetDuration() const;

        // 16.16 fixed point, raw.
        uint32_t GetRate() const;

        // 8.8 fixed point, raw.
        uint16_t GetVolume() const;
        Matrix GetMatrix() const;
        uint32_t GetNextTrackID() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "tkhd": the track header.
    class TKHD : public FullBox
    {
    public:
        TKHD();
        ~TKHD() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint64_t GetCreationTime() const;
        uint64_t GetModificationTime() const;
        uint32_t GetTrackID() const;
        uint64_t GetDuration() const;
        uint16_t GetLayer() const;
        uint16_t GetAlternateGroup() const;
        uint16_t GetVolume() const;
        Matrix GetMatrix() const;

        // Converted from 16.16 fixed point.
        float GetWidth() const;
        float GetHeight() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "dref": the data references; its entries are child boxes.
    class DREF : public FullBox, public Container
    {
    public:
        DREF();
        ~DREF() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;
        void AddBox(std::shared_ptr<Box> box) override;
        std::vector<std::shared_ptr<Box>> GetBoxes() const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "stsd": the sample descriptions; its entries are child boxes.
    class STSD : public FullBox, public Container
    {
    public:
        STSD();
        ~STSD() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;
        void AddBox(std::shared_ptr<Box> box) override;
        std::vector<std::shared_ptr<Box>> GetBoxes() const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "url ": a data reference entry; only version and flags are read.
    class URL : public FullBox
    {
    public:
        URL();
        ~URL() override;
    };

    // "urn ": a data reference entry; only version and flags are read.
    class URN : public FullBox
    {
    public:
        URN();
        ~URN() override;
    };

    // "frma": the data format before protection.
    class FRMA : public Box
    {
    public:
        FRMA();
        ~FRMA() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        std::string GetDataFormat() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "schm": the protection scheme type.
    class SCHM : public FullBox
    {
    public:
        SCHM();
        ~SCHM() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        std::string GetSchemeType() const;
        uint32_t GetSchemeVersion() const;

        // Empty unless flag bit 0 is set.
        std::string GetSchemeURI() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
