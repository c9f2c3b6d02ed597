#pragma once

#include "isobmff/BoxModel.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF
{
    // "ipco": the item property container. Property index N (from 1) is the N-th child.
    class IPCO : public ContainerBox
    {
    public:
        IPCO();
        ~IPCO() override;
    };

    // "ipma": binds items to the properties of "ipco" by 1-based index.
    class IPMA : public FullBox, public DisplayableObjectContainer
    {
    public:
        class Entry;

        IPMA();
        ~IPMA() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;
        std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const override;

        std::vector<std::shared_ptr<Entry>> GetEntries() const;

        // The first entry for itemID; null when none.
        std::shared_ptr<Entry> GetEntry(uint32_t itemID) const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // The properties of one item.
    class IPMA::Entry : public DisplayableObject, public DisplayableObjectContainer
    {
    public:
        class Association;

        // Reads one entry laid out by ipma's version and flags.
        Entry(BinaryStream& stream, const IPMA& ipma);
        ~Entry() override;

        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

        std::string GetName() const override;
        std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const override;

        uint32_t GetItemID() const;
        std::vector<std::shared_ptr<Association>> GetAssociations() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // One property of an item.
    class IPMA::Entry::Association : public DisplayableObject
    {
    public:
        // Reads one association, 8 or 16 bits wide by ipma's flags.
        Association(BinaryStream& stream, const IPMA& ipma);
        ~Association() override;

        Association(const Association&) = delete;
        Association& operator=(const Association&) = delete;

        std::string GetName() const override;

        bool IsEssential() const;

        // 1-based index into "ipco"; 0 designates no property.
        uint16_t GetPropertyIndex() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "ispe": image spatial extents in pixels.
    class ISPE : public FullBox
    {
    public:
        ISPE();
        ~ISPE() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint32_t GetDisplayWidth() const;
        uint32_t GetDisplayHeight() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "pixi": bits per channel of an image.
    class PIXI : public FullBox, public DisplayableObjectContainer
    {
    public:
        class Channel;

        PIXI();
        ~PIXI() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;
        std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const override;

        std::vector<std::shared_ptr<Channel>> GetChannels() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    class PIXI::Channel : public DisplayableObject
    {
    public:
        // Reads one bits-per-channel byte.
        explicit Channel(BinaryStream& stream);
        ~Channel() override;

        Channel(const Channel&) = delete;
        Channel& operator=(const Channel&) = delete;

        std::string GetName() const override;

        uint8_t GetBitsPerChannel() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "colr": colour information, either "nclx" code points or an ICC profile ("rICC",
    // "prof"). Other colour types keep their payload as raw box data.
    class COLR : public Box
    {
    public:
        COLR();
        ~COLR() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        std::string GetColourType() const;
        uint16_t GetColourPrimaries() const;
        uint16_t GetTransferCharacteristics() const;
        uint16_t GetMatrixCoefficients() const;
        bool IsFullRange() const;
        std::vector<uint8_t> GetICCProfile() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "irot": image rotation.
    class IROT : public Box
    {
    public:
        IROT();
        ~IROT() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        // Number of 90-degree anti-clockwise turns, 0 to 3.
        uint8_t GetAngle() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "mdcv": the colour volume of the display an HDR picture was mastered on (SMPTE ST 2086):
    // three display primaries and a white point in units of 0.00002 of CIE 1931 x and y, and
    // the display's largest and smallest luminance in units of 0.0001 cd/m2.
    class MDCV : public Box
    {
    public:
        struct Chromaticity
        {
            uint16_t x = 0;
            uint16_t y = 0;
        };

        MDCV();
        ~MDCV() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        // The primaries in the order the file gives them (green, blue, red by convention).
        const std::array<Chromaticity, 3>& GetDisplayPrimaries() const;
        Chromaticity GetWhitePoint() const;
        uint32_t GetMaximumLuminance() const;
        uint32_t GetMinimumLuminance() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "clli": the content light level of an HDR picture in cd/m2: the brightest pixel
    // (MaxCLL) and the brightest frame average (MaxFALL).
    class CLLI : public Box
    {
    public:
        CLLI();
        ~CLLI() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint16_t GetMaximumContentLightLevel() const;
        uint16_t GetMaximumFrameAverageLightLevel() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "a1op": the operating point of a layered AV1 image that is to be decoded.
    class A1OP : public Box
    {
    public:
        A1OP();
        ~A1OP() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        // The operating point's index in the sequence header, 0 to 31 in a valid stream.
        uint8_t GetOperatingPoint() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "lsel": the layer of a layered image that is to be shown.
    class LSEL : public Box
    {
    public:
        // A layer ID that selects no particular layer: the decoder shows its highest one.
        static constexpr uint16_t anyLayer = 0xFFFF;

        LSEL();
        ~LSEL() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint16_t GetLayerID() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "a1lx": the byte sizes of the first three layers of a layered AV1 image's data (16-bit
    // fields, 32-bit with the large-size bit); the last layer takes the rest, and a size of 0
    // means the layers before it are all there is.
    class A1LX : public Box
    {
    public:
        A1LX();
        ~A1LX() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        bool HasLargeSizes() const;
        std::vector<uint32_t> GetLayerSizes() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "auxC": what an auxiliary image holds (an alpha plane, a depth map, ...), named by a URN,
    // with the bytes of its subtype. The type is read up to its terminating zero or to the end
    // of the payload when a writer leaves the zero out; everything after it is the subtype.
    class AUXC : public FullBox
    {
    public:
        AUXC();
        ~AUXC() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        // "urn:mpeg:hevc:2015:auxid:1", ...; empty when the box has none.
        std::string GetAuxiliaryType() const;
        std::vector<uint8_t> GetAuxiliarySubtype() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "clap": the clean aperture, a crop window given by its size and by the offset of its
    // centre from the picture's centre, each a fraction. Numerators are signed; a zero
    // denominator is kept as read (judging the window is its user's task).
    class CLAP : public Box
    {
    public:
        struct Fraction
        {
            int32_t numerator = 0;
            uint32_t denominator = 0;

            friend bool operator==(const Fraction&, const Fraction&) = default;
        };

        CLAP();
        ~CLAP() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        Fraction GetWidth() const;
        Fraction GetHeight() const;
        Fraction GetHorizontalOffset() const;
        Fraction GetVerticalOffset() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "imir": image mirroring about one axis.
    class IMIR : public Box
    {
    public:
        // The axis the picture is mirrored about, as the box's low bit gives it: 0, a horizontal
        // axis, exchanges top and bottom; 1, a vertical one, exchanges left and right.
        enum class Axis : uint8_t
        {
            Horizontal = 0,
            Vertical = 1
        };

        IMIR();
        ~IMIR() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;

        // The low bit of the box's byte; the upper seven bits are reserved.
        Axis GetAxis() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "hvcC": the HEVC decoder configuration record with its parameter-set NAL units.
    class HVCC : public Box, public DisplayableObjectContainer
    {
    public:
        class Array;

        HVCC();
        ~HVCC() override;

        void ReadData(Parser& parser, BinaryStream& stream) override;
        std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const override;

        uint8_t GetConfigurationVersion() const;
        uint8_t GetGeneralProfileSpace() const;
        uint8_t GetGeneralTierFlag() const;
        uint8_t GetGeneralProfileIDC() const;
        uint32_t GetGeneralProfileCompatibilityFlags() const;
        uint64_t GetGeneralConstraintIndicatorFlags() const;
        uint8_t GetGeneralLevelIDC() const;
        uint16_t GetMinSpatialSegmentationIDC() const;
        uint8_t GetParallelismType() const;
        uint8_t GetChromaFormat() const;
        uint8_t GetBitDepthLumaMinus8() const;
        uint8_t GetBitDepthChromaMinus8() const;
        uint16_t GetAvgFrameRate() const;
        uint8_t GetConstantFrameRate() const;
        uint8_t GetNumTemporalLayers() const;
        uint8_t GetTemporalIdNested() const;
        uint8_t GetLengthSizeMinusOne() const;
        std::vector<std::shared_ptr<Array>> GetArrays() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // The NAL units of one type.
    class HVCC::Array : public DisplayableObject, public DisplayableObjectContainer
    {
    public:
        class NALUnit;

        // Reads the completeness/type byte, the count and the NAL units.
        explicit Array(BinaryStream& stream);
        ~Array() override;

        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;

        std::string GetName() const override;
        std::vector<std::shared_ptr<DisplayableObject>> GetDisplayableObjects() const override;

        bool GetArrayCompleteness() const;

        // 32 = video, 33 = sequence, 34 = picture parameter set.
        uint8_t GetNALUnitType() const;
        std::vector<std::shared_ptr<NALUnit>> GetNALUnits() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // One NAL unit as stored: header included, no start code, no length prefix.
    class HVCC::Array::NALUnit : public DisplayableObject
    {
    public:
        // Reads a 16-bit length and that many bytes.
        explicit NALUnit(BinaryStream& stream);
        ~NALUnit() override;

        NALUnit(const NALUnit&) = delete;
        NALUnit& operator=(const NALUnit&) = delete;

        std::string GetName() const override;

        std::vector<uint8_t> GetData() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // "av1C": the AV1 codec configuration record: the sequence's profile, level and sample
    // layout, then the configuration OBUs (normally the sequence header) as stored.
    class AV1C : public Box
    {
    public:
        AV1C();
        ~AV1C() override;

        // Fails with the stream's read error when the four fixed bytes are cut short; the
        // configuration OBUs are whatever follows, up to the end of the box.
        void ReadData(Parser& parser, BinaryStream& stream) override;

        uint8_t GetMarker() const;  // 1 in a well-formed record
        uint8_t GetVersion() const; // 1 in a well-formed record
        uint8_t GetSeqProfile() const;
        uint8_t GetSeqLevelIdx0() const;
        uint8_t GetSeqTier0() const;
        uint8_t GetHighBitdepth() const;
        uint8_t GetTwelveBit() const;
        uint8_t GetMonochrome() const;
        uint8_t GetChromaSubsamplingX() const;
        uint8_t GetChromaSubsamplingY() const;
        uint8_t GetChromaSamplePosition() const;
        uint8_t GetInitialPresentationDelayPresent() const;
        // 0 unless GetInitialPresentationDelayPresent.
        uint8_t GetInitialPresentationDelayMinusOne() const;
        std::vector<uint8_t> GetConfigOBUs() const;

    protected:
        void InspectFields(BoxInspector& inspector) const override;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
