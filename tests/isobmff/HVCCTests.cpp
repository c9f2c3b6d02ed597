/*
 * Checks reading of the "hvcC" configuration record. FixedFields writes its 23 fixed bytes, with
 * several fields packed into shared bytes under set reserved bits, and Array writes one
 * parameter-set array to follow them. The tests check that each packed field is unpacked, that
 * arrays and NAL units keep file order, that a record may stop before an array but not inside one,
 * and that the description prints every field and nested array.
 */
#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/PropertyBoxes.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    // The fixed part of a configuration record, with every field distinct and the reserved
    // bits set, as encoders write them.
    Writer FixedFields(uint8_t arrayCount)
    {
        // Packing, traced: 0b01100010 splits into 01, 1 and 00010; 0xF123 keeps its low 12 bits;
        // 0xFE and 0xFD keep their low 2 bits (2, 1) and 0xFA and 0xF9 their low 3 bits (2, 1);
        // 0b10101111 splits into 10, 101, 1 and 11, that is 2, 5, 1 and 3.
        return Writer()
            .U8(1)           // configuration version
            .U8(0b01100010)  // profile space 1, tier 1, profile IDC 2
            .U32(0x60000000)
            .Raw({0x90, 0x00, 0x00, 0x00, 0x00, 0x00})  // constraint indicator flags
            .U8(93)
            .U16(0xF123)  // min spatial segmentation 0x123
            .U8(0xFE)     // parallelism 2
            .U8(0xFD)     // chroma format 1
            .U8(0xFA)     // luma minus 8: 2
            .U8(0xF9)     // chroma minus 8: 1
            .U16(3000)
            .U8(0b10101111)  // constant 2, layers 5, nested 1, length size minus one 3
            .U8(arrayCount);
    }

    // One array: a header byte, a 16-bit unit count, then each NAL unit as a 16-bit length
    // followed by its bytes.
    Writer Array(uint8_t header, std::initializer_list<Bytes> nalUnits)
    {
        Writer writer;
        writer.U8(header).U16(nalUnits.size());
        for (const Bytes& nal : nalUnits)
        {
            writer.U16(nal.size()).Append(nal);
        }
        return writer;
    }
}

TEST(HVCC, FixedFields)
{
    const auto hvcc = ReadBox<HVCC>(FixedFields(0));
    EXPECT_EQ(hvcc->GetConfigurationVersion(), 1u);
    EXPECT_EQ(hvcc->GetGeneralProfileSpace(), 1u);
    EXPECT_EQ(hvcc->GetGeneralTierFlag(), 1u);
    EXPECT_EQ(hvcc->GetGeneralProfileIDC(), 2u);
    EXPECT_EQ(hvcc->GetGeneralProfileCompatibilityFlags(), 0x60000000u);
    // The six flag bytes form a 48-bit value whose top byte 0x90 sets bits 47 and 44.
    EXPECT_EQ(hvcc->GetGeneralConstraintIndicatorFlags(), (uint64_t{1} << 47) | (uint64_t{1} << 44));
    EXPECT_EQ(hvcc->GetGeneralLevelIDC(), 93u);
    EXPECT_EQ(hvcc->GetMinSpatialSegmentationIDC(), 0x123u);
    EXPECT_EQ(hvcc->GetParallelismType(), 2u);
    EXPECT_EQ(hvcc->GetChromaFormat(), 1u);
    EXPECT_EQ(hvcc->GetBitDepthLumaMinus8(), 2u);
    EXPECT_EQ(hvcc->GetBitDepthChromaMinus8(), 1u);
    EXPECT_EQ(hvcc->GetAvgFrameRate(), 3000u);
    EXPECT_EQ(hvcc->GetConstantFrameRate(), 2u);
    EXPECT_EQ(hvcc->GetNumTemporalLayers(), 5u);
    EXPECT_EQ(hvcc->GetTemporalIdNested(), 1u);
    EXPECT_EQ(hvcc->GetLengthSizeMinusOne(), 3u);
    EXPECT_TRUE(hvcc->GetArrays().empty());
    EXPECT_TRUE(hvcc->GetData().empty());
}

TEST(HVCC, ParameterSetArraysInFileOrder)
{
    // In each header byte the top bit is array completeness and the low six bits are the NAL unit
    // type: 0xA0 gives 1 and 32, 0xA1 gives 1 and 33, 0x22 gives 0 and 34.
    const auto hvcc = ReadBox<HVCC>(FixedFields(3)
                                        .Append(Array(0xA0, {{0x40, 0x01, 0x0C}}))
                                        .Append(Array(0xA1, {{0x42, 0x01}}))
                                        .Append(Array(0x22, {{0x44, 0x01, 0xC1}, {}})));
    const auto arrays = hvcc->GetArrays();
    ASSERT_EQ(arrays.size(), 3u);
    EXPECT_EQ(arrays[0]->GetNALUnitType(), 32u);
    EXPECT_EQ(arrays[1]->GetNALUnitType(), 33u);
    EXPECT_EQ(arrays[2]->GetNALUnitType(), 34u);
    EXPECT_TRUE(arrays[1]->GetArrayCompleteness());
    EXPECT_FALSE(arrays[2]->GetArrayCompleteness());
    EXPECT_EQ(arrays[0]->GetNALUnits().at(0)->GetData(), (Bytes{0x40, 0x01, 0x0C}));
    ASSERT_EQ(arrays[2]->GetNALUnits().size(), 2u);
    // A NAL unit of length 0 is kept as an empty entry rather than dropped.
    EXPECT_TRUE(arrays[2]->GetNALUnits()[1]->GetData().empty());
    // The record's displayable objects are its arrays, and each array's are its NAL units.
    EXPECT_EQ(hvcc->GetDisplayableObjects().size(), 3u);
    EXPECT_EQ(arrays[2]->GetDisplayableObjects().size(), 2u);
}

TEST(HVCC, RecordEndingBeforeAnArrayEndsQuietly)
{
    // The count says 3 but the record ends after two arrays; reading stops there without an error.
    const auto hvcc = ReadBox<HVCC>(FixedFields(3).Append(Array(0xA0, {{0x40}})).Append(Array(0xA1, {{0x42}})));
    EXPECT_EQ(hvcc->GetArrays().size(), 2u);
}

TEST(HVCC, RecordCutInsideFails)
{
    const Bytes full = FixedFields(1).Append(Array(0xA0, {{0x40, 0x01, 0x0C}}));
    // With arrays starting at offset 23: 5 cuts the compatibility flags, 22 drops the array count,
    // 24 leaves the array header without its unit count, 26 ends before the first unit's length,
    // and one byte short cuts the unit itself.
    for (std::size_t length : {std::size_t{0}, std::size_t{5}, std::size_t{22}, std::size_t{24}, std::size_t{26}, full.size() - 1})
    {
        EXPECT_EQ(ErrorOf([&] { ReadBox<HVCC>(Bytes(full.begin(), full.begin() + static_cast<long>(length))); }), NotEnoughData)
            << length;
    }
    // A NAL unit length beyond the record fails without allocating it.
    EXPECT_EQ(ErrorOf([] { ReadBox<HVCC>(FixedFields(1).U8(0xA0).U16(1).U16(0xFFFF).U8(1)); }), NotEnoughData);
}

TEST(HVCC, Description)
{
    // Flags print in hex padded to their width (2, 8 and 16 digits) while the other values print
    // in decimal, so 0x123 shows as 291; arrays and their NAL units follow as nested blocks, and
    // an empty unit prints an empty data line.
    const auto hvcc = ReadBox<HVCC>(FixedFields(1).Append(Array(0xA1, {{0x40, 0x01}, {}})));
    EXPECT_EQ(hvcc->ToString(), "[ hvcC ]\n"
                                "{\n"
                                "    - Configuration version:               1\n"
                                "    - General profile space:               1\n"
                                "    - General tier flag:                   0x01\n"
                                "    - General profile IDC:                 2\n"
                                "    - General profile compatibility flags: 0x60000000\n"
                                "    - General constraint indicator flags:  0x0000900000000000\n"
                                "    - General level IDC:                   93\n"
                                "    - Min spacial segmentation IDC:        291\n"
                                "    - Parallelism type:                    2\n"
                                "    - Chroma format:                       1\n"
                                "    - Bit depth luma minus 8:              2\n"
                                "    - Bit depth chroma minus 8:            1\n"
                                "    - Avg frame rate:                      3000\n"
                                "    - Constant frame rate:                 2\n"
                                "    - Num temporal layers:                 5\n"
                                "    - Temporal id nested:                  1\n"
                                "    - Length size minus one:               3\n"
                                "    - Arrays:                              1\n"
                                "}\n"
                                "{\n"
                                "    [ Array ]\n"
                                "    {\n"
                                "        - Array completeness: yes\n"
                                "        - NAL unit type:      33\n"
                                "        - NAL units:          2\n"
                                "    }\n"
                                "    {\n"
                                "        [ NALUnit ]\n"
                                "        {\n"
                                "            - Data: 40 01\n"
                                "            - Size: 2\n"
                                "        }\n"
                                "        [ NALUnit ]\n"
                                "        {\n"
                                "            - Data: \n"
                                "            - Size: 0\n"
                                "        }\n"
                                "    }\n"
                                "}");
}
