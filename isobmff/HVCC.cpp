/*
 * Reads the "hvcC" box, an HEVC decoder configuration record. It holds a fixed header of profile,
 * level, format and timing values packed into bit fields, followed by a list of parameter-set
 * arrays. Each Array reads its header and NAL units from the same stream when it is built, and
 * each NALUnit reads a length-prefixed byte block, so the stream advances strictly in file order.
 * Arrays and NAL units are returned by GetDisplayableObjects, which lets the shared Inspect walk
 * describe them beneath the box's own fields.
 */
#include "isobmff/PropertyBoxes.hpp"

#include "isobmff/BoxInspector.hpp"
#include "isobmff/Streams.hpp"

namespace ISOBMFF
{
    struct HVCC::Impl
    {
        uint8_t configurationVersion = 0;
        uint8_t generalProfileSpace = 0;
        uint8_t generalTierFlag = 0;
        uint8_t generalProfileIDC = 0;
        uint32_t generalProfileCompatibilityFlags = 0;
        uint64_t generalConstraintIndicatorFlags = 0;
        uint8_t generalLevelIDC = 0;
        uint16_t minSpatialSegmentationIDC = 0;
        uint8_t parallelismType = 0;
        uint8_t chromaFormat = 0;
        uint8_t bitDepthLumaMinus8 = 0;
        uint8_t bitDepthChromaMinus8 = 0;
        uint16_t avgFrameRate = 0;
        uint8_t constantFrameRate = 0;
        uint8_t numTemporalLayers = 0;
        uint8_t temporalIdNested = 0;
        uint8_t lengthSizeMinusOne = 0;
        // Filled only by ReadData; held by shared pointer so that GetArrays and
        // GetDisplayableObjects hand out the same objects.
        std::vector<std::shared_ptr<Array>> arrays;
    };

    HVCC::HVCC() : Box("hvcC"), impl(std::make_unique<Impl>()) {}

    HVCC::~HVCC() = default;

    void HVCC::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddNumber("Configuration version", impl->configurationVersion);
        inspector.AddNumber("General profile space", impl->generalProfileSpace);
        // The tier flag is one bit, so with two hex digits it shows as 0x00 or 0x01.
        inspector.AddHexNumber("General tier flag", impl->generalTierFlag, 2);
        inspector.AddNumber("General profile IDC", impl->generalProfileIDC);
        inspector.AddHexNumber("General profile compatibility flags", impl->generalProfileCompatibilityFlags, 8);
        // Sixteen digits cover the full 64-bit field, though ReadData sets only the low 48 bits.
        inspector.AddHexNumber("General constraint indicator flags", impl->generalConstraintIndicatorFlags, 16);
        inspector.AddNumber("General level IDC", impl->generalLevelIDC);
        inspector.AddNumber("Min spacial segmentation IDC", impl->minSpatialSegmentationIDC);
        inspector.AddNumber("Parallelism type", impl->parallelismType);
        inspector.AddNumber("Chroma format", impl->chromaFormat);
        inspector.AddNumber("Bit depth luma minus 8", impl->bitDepthLumaMinus8);
        inspector.AddNumber("Bit depth chroma minus 8", impl->bitDepthChromaMinus8);
        inspector.AddNumber("Avg frame rate", impl->avgFrameRate);
        inspector.AddNumber("Constant frame rate", impl->constantFrameRate);
        inspector.AddNumber("Num temporal layers", impl->numTemporalLayers);
        inspector.AddNumber("Temporal id nested", impl->temporalIdNested);
        inspector.AddNumber("Length size minus one", impl->lengthSizeMinusOne);
        // Only the count is a field here; the arrays themselves are described as children through
        // GetDisplayableObjects.
        inspector.AddNumber("Arrays", impl->arrays.size());
    }

    void HVCC::ReadData(Parser&, BinaryStream& stream)
    {
        impl->configurationVersion = stream.ReadUInt8();

        // The top 2 bits are the profile space, the next bit is the tier flag, and the low 5 bits
        // are the profile IDC: 0x61 gives space 1, tier 1, IDC 1.
        const uint8_t profile = stream.ReadUInt8();
        impl->generalProfileSpace = profile >> 6;
        impl->generalTierFlag = (profile >> 5) & 0x01;
        impl->generalProfileIDC = profile & 0x1F;

        impl->generalProfileCompatibilityFlags = stream.ReadUInt32();
        // The 48-bit constraint flags arrive as a 16-bit high part and a 32-bit low part. Both are
        // held in 64-bit values so the shift by 32 keeps the high part: high 0x9000 and low 0 give
        // 0x0000900000000000.
        const uint64_t constraintHigh = stream.ReadUInt16();
        const uint64_t constraintLow = stream.ReadUInt32();
        impl->generalConstraintIndicatorFlags = (constraintHigh << 32) | constraintLow;
        impl->generalLevelIDC = stream.ReadUInt8();
        // Each masked read keeps only the value bits and drops the bits above them: 12 bits here,
        // 2 for parallelism type and chroma format, and 3 for each bit depth.
        impl->minSpatialSegmentationIDC = stream.ReadUInt16() & 0x0FFF;
        impl->parallelismType = stream.ReadUInt8() & 0x03;
        impl->chromaFormat = stream.ReadUInt8() & 0x03;
        impl->bitDepthLumaMinus8 = stream.ReadUInt8() & 0x07;
        impl->bitDepthChromaMinus8 = stream.ReadUInt8() & 0x07;
        impl->avgFrameRate = stream.ReadUInt16();

        // The top 2 bits are the constant frame rate, the next 3 the temporal layers, then 1 bit
        // for temporal ID nesting, and the low 2 bits are the length size minus one: 0x0F gives 0,
        // 1, 1, 3.
        const uint8_t timing = stream.ReadUInt8();
        impl->constantFrameRate = timing >> 6;
        impl->numTemporalLayers = (timing >> 3) & 0x07;
        impl->temporalIdNested = (timing >> 2) & 0x01;
        impl->lengthSizeMinusOne = timing & 0x03;

        const uint8_t arrayCount = stream.ReadUInt8();
        // Cleared so that a second read does not keep arrays from the first.
        impl->arrays.clear();
        // The count is one byte, so at most 255 arrays are attempted.
        for (uint8_t index = 0; index < arrayCount; ++index)
        {
            // Writers that overstate the count end the record early; that is not an error.
            if (stream.BytesAvailable() == 0)
            {
                break;
            }
            // Each Array consumes its own bytes from the stream as it is built, so arrays must be
            // created in this order.
            impl->arrays.push_back(std::make_shared<Array>(stream));
        }
    }

    std::vector<std::shared_ptr<DisplayableObject>> HVCC::GetDisplayableObjects() const
    {
        // Builds a new vector of base-class pointers that share the same array objects.
        return {impl->arrays.begin(), impl->arrays.end()};
    }

    uint8_t HVCC::GetConfigurationVersion() const
    {
        return impl->configurationVersion;
    }

    uint8_t HVCC::GetGeneralProfileSpace() const
    {
        return impl->generalProfileSpace;
    }

    uint8_t HVCC::GetGeneralTierFlag() const
    {
        return impl->generalTierFlag;
    }

    uint8_t HVCC::GetGeneralProfileIDC() const
    {
        return impl->generalProfileIDC;
    }

    uint32_t HVCC::GetGeneralProfileCompatibilityFlags() const
    {
        return impl->generalProfileCompatibilityFlags;
    }

    uint64_t HVCC::GetGeneralConstraintIndicatorFlags() const
    {
        return impl->generalConstraintIndicatorFlags;
    }

    uint8_t HVCC::GetGeneralLevelIDC() const
    {
        return impl->generalLevelIDC;
    }

    uint16_t HVCC::GetMinSpatialSegmentationIDC() const
    {
        return impl->minSpatialSegmentationIDC;
    }

    uint8_t HVCC::GetParallelismType() const
    {
        return impl->parallelismType;
    }

    uint8_t HVCC::GetChromaFormat() const
    {
        return impl->chromaFormat;
    }

    uint8_t HVCC::GetBitDepthLumaMinus8() const
    {
        return impl->bitDepthLumaMinus8;
    }

    uint8_t HVCC::GetBitDepthChromaMinus8() const
    {
        return impl->bitDepthChromaMinus8;
    }

    uint16_t HVCC::GetAvgFrameRate() const
    {
        return impl->avgFrameRate;
    }

    uint8_t HVCC::GetConstantFrameRate() const
    {
        return impl->constantFrameRate;
    }

    uint8_t HVCC::GetNumTemporalLayers() const
    {
        return impl->numTemporalLayers;
    }

    uint8_t HVCC::GetTemporalIdNested() const
    {
        return impl->temporalIdNested;
    }

    uint8_t HVCC::GetLengthSizeMinusOne() const
    {
        return impl->lengthSizeMinusOne;
    }

    std::vector<std::shared_ptr<HVCC::Array>> HVCC::GetArrays() const
    {
        return impl->arrays;
    }

    struct HVCC::Array::Impl
    {
        bool arrayCompleteness = false;
        uint8_t nalUnitType = 0;
        std::vector<std::shared_ptr<NALUnit>> nalUnits;
    };

    HVCC::Array::Array(BinaryStream& stream) : impl(std::make_unique<Impl>())
    {
        const uint8_t header = stream.ReadUInt8();
        // The top bit is completeness and the low 6 bits are the NAL unit type; the bit between
        // them is dropped. 0xA1 gives complete, type 33.
        impl->arrayCompleteness = (header >> 7) != 0;
        impl->nalUnitType = header & 0x3F;
        const uint16_t nalUnitCount = stream.ReadUInt16();
        // Every announced NAL unit is read; this loop has no early stop on an empty stream like
        // the one on the array count.
        for (uint16_t index = 0; index < nalUnitCount; ++index)
        {
            impl->nalUnits.push_back(std::make_shared<NALUnit>(stream));
        }
    }

    HVCC::Array::~Array() = default;

    void HVCC::Array::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddBool("Array completeness", impl->arrayCompleteness);
        inspector.AddNumber("NAL unit type", impl->nalUnitType);
        inspector.AddNumber("NAL units", impl->nalUnits.size());
    }

    std::string HVCC::Array::GetName() const
    {
        return "Array";
    }

    std::vector<std::shared_ptr<DisplayableObject>> HVCC::Array::GetDisplayableObjects() const
    {
        // The NAL units become this record's children in the shared Inspect walk.
        return {impl->nalUnits.begin(), impl->nalUnits.end()};
    }

    bool HVCC::Array::GetArrayCompleteness() const
    {
        return impl->arrayCompleteness;
    }

    uint8_t HVCC::Array::GetNALUnitType() const
    {
        return impl->nalUnitType;
    }

    std::vector<std::shared_ptr<HVCC::Array::NALUnit>> HVCC::Array::GetNALUnits() const
    {
        return impl->nalUnits;
    }

    struct HVCC::Array::NALUnit::Impl
    {
        std::vector<uint8_t> data;
    };

    HVCC::Array::NALUnit::NALUnit(BinaryStream& stream) : impl(std::make_unique<Impl>())
    {
        // A 16-bit length comes before the bytes, so one unit holds at most 65535 bytes, and a
        // length of 0 gives an empty unit.
        const uint16_t length = stream.ReadUInt16();
        impl->data = stream.ReadBytes(length);
    }

    HVCC::Array::NALUnit::~NALUnit() = default;

    void HVCC::Array::NALUnit::InspectFields(BoxInspector& inspector) const
    {
        inspector.AddBytes("Data", impl->data);
        // Size is the byte count of Data, listed after the bytes themselves.
        inspector.AddNumber("Size", impl->data.size());
    }

    std::string HVCC::Array::NALUnit::GetName() const
    {
        return "NALUnit";
    }

    std::vector<uint8_t> HVCC::Array::NALUnit::GetData() const
    {
        return impl->data;
    }
}
