/*
 * Finds the first HEVC sequence parameter set in an Annex B stream and reads its picture size
 * after cropping, chroma format, bit depths and the VUI range and matrix. BitReader removes the
 * emulation prevention bytes once up front, then Parse walks the syntax in order, skipping every
 * field it does not keep, and each count that bounds a loop passes through Bounded. Running out of
 * bits or meeting an out-of-range count throws EndOfData, which ParseSequenceParameterSet turns
 * into an empty result.
 */
#include "heic/codecs/SequenceParameterSet.hpp"

#include <algorithm>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // Thrown past the end of the parameter set; caught before anything leaves this file.
        struct EndOfData
        {
        };

        // An Exp-Golomb capable bit reader over the NAL unit's payload with the emulation
        // prevention bytes (0x03 after two zero bytes) taken out.
        class BitReader
        {
        public:
            // Zeros are counted over kept bytes and a dropped 0x03 resets the count: 00 00 03 01
            // becomes 00 00 01, and 00 00 03 00 00 03 becomes 00 00 00 00.
            BitReader(const uint8_t* data, std::size_t size)
            {
                bytes.reserve(size);
                std::size_t zeros = 0;
                for (std::size_t index = 0; index < size; ++index)
                {
                    if (zeros >= 2 && data[index] == 0x03)
                    {
                        zeros = 0;
                        continue;
                    }
                    zeros = data[index] == 0 ? zeros + 1 : 0;
                    bytes.push_back(data[index]);
                }
            }

            // Reads most significant bit first; the callers here ask for at most 31 bits at once,
            // and any read past the last byte throws EndOfData.
            uint32_t Bits(unsigned count)
            {
                uint32_t value = 0;
                for (unsigned index = 0; index < count; ++index)
                {
                    if (position >= bytes.size() * 8)
                    {
                        throw EndOfData{};
                    }
                    const uint8_t byte = bytes[position / 8];
                    value = (value << 1) | ((byte >> (7 - position % 8)) & 1U);
                    ++position;
                }
                return value;
            }

            bool Flag() { return Bits(1) != 0; }

            // Goes one bit at a time so that a skip running past the data throws like any other
            // read.
            void Skip(uint64_t count)
            {
                for (uint64_t index = 0; index < count; ++index)
                {
                    Bits(1);
                }
            }

            // Exp-Golomb ue(v): counts zeros up to the first 1, then reads as many bits as suffix;
            // 00101 has two zeros and suffix 01, giving 3 + 1 = 4. More than 31 zeros throws.
            uint32_t Unsigned()
            {
                unsigned leadingZeros = 0;
                while (!Flag())
                {
                    if (++leadingZeros > 31)
                    {
                        throw EndOfData{};
                    }
                }
                const uint64_t value = (uint64_t{1} << leadingZeros) - 1 + Bits(leadingZeros);
                if (value > 0xFFFFFFFFULL)
                {
                    throw EndOfData{};
                }
                return static_cast<uint32_t>(value);
            }

            // se(v) maps codes 0, 1, 2, 3, 4 to 0, 1, -1, 2, -2.
            int32_t Signed()
            {
                const uint32_t code = Unsigned();
                return code % 2 != 0 ? static_cast<int32_t>((code + 1) / 2) : -static_cast<int32_t>(code / 2);
            }

        private:
            std::vector<uint8_t> bytes;
            std::size_t position = 0;
        };

        // Values that bound loops are held to the limits the format sets, so that damaged
        // bytes end the reading instead of running long.
        uint32_t Bounded(uint32_t value, uint32_t maximum)
        {
            if (value > maximum)
            {
                throw EndOfData{};
            }
            return value;
        }

        // After the 96 fixed bits come one profile and level flag pair per sub-layer, padding,
        // then each sub-layer's optional fields.
        void SkipProfileTierLevel(BitReader& reader, uint32_t maxSubLayersMinus1)
        {
            reader.Skip(2 + 1 + 5 + 32 + 4 + 43 + 1 + 8); // general profile, flags and level
            std::vector<bool> profilePresent(maxSubLayersMinus1);
            std::vector<bool> levelPresent(maxSubLayersMinus1);
            for (uint32_t layer = 0; layer < maxSubLayersMinus1; ++layer)
            {
                profilePresent[layer] = reader.Flag();
                levelPresent[layer] = reader.Flag();
            }
            // The flag pairs are padded to eight pairs: with maxSubLayersMinus1 1 one pair is read
            // and 14 reserved bits are skipped.
            if (maxSubLayersMinus1 > 0)
            {
                reader.Skip(2 * (8 - maxSubLayersMinus1));
            }
            for (uint32_t layer = 0; layer < maxSubLayersMinus1; ++layer)
            {
                // A sub-layer with its profile present takes 88 bits, with its level present 8.
                reader.Skip(profilePresent[layer] ? 88 : 0);
                reader.Skip(levelPresent[layer] ? 8 : 0);
            }
        }

        void SkipScalingListData(BitReader& reader)
        {
            // Four block sizes with six matrices each, except the largest, which steps by 3 and so
            // reads only matrices 0 and 3.
            for (uint32_t sizeId = 0; sizeId < 4; ++sizeId)
            {
                for (uint32_t matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1)
                {
                    // A matrix not coded explicitly takes a single ue(v) naming the one it copies.
                    if (!reader.Flag())
                    {
                        reader.Unsigned(); // scaling_list_pred_matrix_id_delta
                        continue;
                    }
                    // 16 coefficients for sizeId 0 and 64 from sizeId 1 up; sizeIds 2 and 3 also
                    // carry a DC value first.
                    const uint32_t coefficients = std::min<uint32_t>(64, 1U << (4 + (sizeId << 1)));
                    if (sizeId > 1)
                    {
                        reader.Signed(); // scaling_list_dc_coef_minus8
                    }
                    for (uint32_t index = 0; index < coefficients; ++index)
                    {
                        reader.Signed();
                    }
                }
            }
        }

        // The delta picture order counts of one short-term reference picture set, negative ones
        // and positive ones; a set predicted from an earlier one needs that one's values.
        struct ReferenceSet
        {
            std::vector<int32_t> negative;
            std::vector<int32_t> positive;
        };

        ReferenceSet ReadShortTermReferenceSet(BitReader& reader, uint32_t index,
                                               const std::vector<ReferenceSet>& earlier)
        {
            ReferenceSet set;
            // The prediction flag is present only from the second set on, so set 0 always reads
            // explicit counts, and earlier[index - 1] always exists.
            if (index != 0 && reader.Flag())
            {
                // Predicted from the set just before (delta_idx_minus1 exists only in slice
                // headers).
                const ReferenceSet& reference = earlier[index - 1];
                const bool negativeSign = reader.Flag();
                // The magnitude minus 1 is held to 32767, so deltaRps is between 1 and 32768
                // either side of zero.
                const int32_t deltaRps =
                    (negativeSign ? -1 : 1) * static_cast<int32_t>(Bounded(reader.Unsigned(), 32767) + 1);
                std::vector<int32_t> referenceDeltas = reference.negative;
                referenceDeltas.insert(referenceDeltas.end(), reference.positive.begin(), reference.positive.end());
                // One flag pair for each entry of the reference set plus one for deltaRps itself,
                // so the bits read depend on the earlier set's size, which is why earlier sets are
                // kept.
                std::vector<bool> use(referenceDeltas.size() + 1);
                for (std::size_t j = 0; j <= referenceDeltas.size(); ++j)
                {
                    const bool usedByCurrent = reader.Flag();
                    // The second flag is coded only when the entry is not used by the current
                    // picture; an entry used by it counts as kept without reading it.
                    use[j] = usedByCurrent || reader.Flag();
                }
                // Which entries the prediction keeps; their order does not matter here, only
                // how many of each sign there are.
                for (std::size_t j = 0; j < referenceDeltas.size(); ++j)
                {
                    // Worked: reference negative {-1}, deltaRps -1, every flag set: the entry
                    // gives -2, the last pair adds -1, so two negative deltas; a sum of zero joins
                    // neither list.
                    const int32_t delta = referenceDeltas[j] + deltaRps;
                    if (use[j] && delta < 0)
                    {
                        set.negative.push_back(delta);
                    }
                    else if (use[j] && delta > 0)
                    {
                        set.positive.push_back(delta);
                    }
                }
                if (use[referenceDeltas.size()])
                {
                    (deltaRps < 0 ? set.negative : set.positive).push_back(deltaRps);
                }
                return set;
            }
            // Each explicit list holds at most 16 entries.
            const uint32_t negativeCount = Bounded(reader.Unsigned(), 16);
            const uint32_t positiveCount = Bounded(reader.Unsigned(), 16);
            int32_t poc = 0;
            for (uint32_t n = 0; n < negativeCount; ++n)
            {
                // Deltas accumulate away from zero: coded values 0 and 1 give -1 and -3; the used
                // flag after each is read and dropped.
                poc -= static_cast<int32_t>(Bounded(reader.Unsigned(), 32767) + 1);
                reader.Flag();
                set.negative.push_back(poc);
            }
            poc = 0;
            for (uint32_t n = 0; n < positiveCount; ++n)
            {
                poc += static_cast<int32_t>(Bounded(reader.Unsigned(), 32767) + 1);
                reader.Flag();
                set.positive.push_back(poc);
            }
            return set;
        }

        // Reading stops after the matrix coefficients, as no later VUI field is kept.
        void ReadVideoUsability(BitReader& reader, SequenceParameterSet& sps)
        {
            if (reader.Flag()) // aspect_ratio_info_present_flag
            {
                // Aspect ratio code 255 is followed by a 16-bit sample aspect width and height.
                if (reader.Bits(8) == 255)
                {
                    reader.Skip(32);
                }
            }
            if (reader.Flag()) // overscan_info_present_flag
            {
                reader.Skip(1);
            }
            if (reader.Flag()) // video_signal_type_present_flag
            {
                reader.Skip(3); // video_format
                sps.fullRange = reader.Flag();
                if (reader.Flag()) // colour_description_present_flag
                {
                    reader.Skip(16); // colour primaries, transfer characteristics
                    sps.matrixCoefficients = reader.Bits(8);
                }
            }
        }

        // Every field must be consumed in syntax order, since each skip shifts the position of all
        // later fields.
        SequenceParameterSet Parse(BitReader& reader)
        {
            SequenceParameterSet sps;
            reader.Skip(16); // NAL unit header
            reader.Skip(4);  // sps_video_parameter_set_id
            const uint32_t maxSubLayersMinus1 = Bounded(reader.Bits(3), 6);
            reader.Skip(1);
            SkipProfileTierLevel(reader, maxSubLayersMinus1);
            reader.Unsigned(); // sps_seq_parameter_set_id
            sps.chromaFormat = Bounded(reader.Unsigned(), 3);
            if (sps.chromaFormat == 3)
            {
                reader.Skip(1); // separate_colour_plane_flag
            }
            sps.width = reader.Unsigned();
            sps.height = reader.Unsigned();
            if (reader.Flag()) // conformance_window_flag
            {
                const uint32_t left = reader.Unsigned();
                const uint32_t right = reader.Unsigned();
                const uint32_t top = reader.Unsigned();
                const uint32_t bottom = reader.Unsigned();
                // Offsets count chroma samples.
                const uint64_t unitX = sps.chromaFormat == 1 || sps.chromaFormat == 2 ? 2 : 1;
                const uint64_t unitY = sps.chromaFormat == 1 ? 2 : 1;
                const uint64_t cropX = unitX * (uint64_t{left} + right);
                const uint64_t cropY = unitY * (uint64_t{top} + bottom);
                // Worked: a 4:2:0 picture coded 1920x1088 with bottom offset 4 loses 8 rows and
                // reads as 1080 high; a crop as large as the picture gives 0.
                sps.width = cropX < sps.width ? sps.width - cropX : 0;
                sps.height = cropY < sps.height ? sps.height - cropY : 0;
            }
            // Bit depths come out as 8 to 16 and the POC LSB length as 4 to 16 bits, the latter
            // needed to skip the long-term entries.
            sps.lumaBitDepth = Bounded(reader.Unsigned(), 8) + 8;
            sps.chromaBitDepth = Bounded(reader.Unsigned(), 8) + 8;
            const uint32_t pocLsbBits = Bounded(reader.Unsigned(), 12) + 4;
            const bool orderingForAllLayers = reader.Flag();
            // Without the all-layers flag only the highest sub-layer's three values are present.
            for (uint32_t layer = orderingForAllLayers ? 0 : maxSubLayersMinus1; layer <= maxSubLayersMinus1; ++layer)
            {
                reader.Unsigned();
                reader.Unsigned();
                reader.Unsigned();
            }
            for (int index = 0; index < 6; ++index)
            {
                reader.Unsigned(); // coding and transform block sizes, hierarchy depths
            }
            // The data-present flag is read only when scaling lists are enabled, as the syntax
            // nests it.
            if (reader.Flag() && reader.Flag()) // scaling list enabled, data present
            {
                SkipScalingListData(reader);
            }
            reader.Skip(2); // amp_enabled_flag, sample_adaptive_offset_enabled_flag
            if (reader.Flag()) // pcm_enabled_flag
            {
                // PCM sample bit depths for luma and chroma, four bits each.
                reader.Skip(8);
                reader.Unsigned();
                reader.Unsigned();
                reader.Skip(1);
            }
            // At most 64 sets; each is read with the ones before it so that a predicted set can
            // find its reference.
            const uint32_t shortTermSets = Bounded(reader.Unsigned(), 64);
            std::vector<ReferenceSet> sets;
            for (uint32_t index = 0; index < shortTermSets; ++index)
            {
                sets.push_back(ReadShortTermReferenceSet(reader, index, sets));
            }
            if (reader.Flag()) // long_term_ref_pics_present_flag
            {
                const uint32_t longTermPictures = Bounded(reader.Unsigned(), 32);
                // Each long-term picture is a POC LSB of pocLsbBits bits plus one used flag.
                reader.Skip(static_cast<uint64_t>(longTermPictures) * (pocLsbBits + 1));
            }
            reader.Skip(2); // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
            if (reader.Flag()) // vui_parameters_present_flag
            {
                ReadVideoUsability(reader, sps);
            }
            return sps;
        }
    }

    // Only EndOfData is caught, so a parameter set cut short or out of range gives no value, never
    // a partial one.
    std::optional<SequenceParameterSet> ParseSequenceParameterSet(const uint8_t* nalUnit, std::size_t size)
    {
        try
        {
            BitReader reader(nalUnit, size);
            return Parse(reader);
        }
        catch (const EndOfData&)
        {
            return std::nullopt;
        }
    }

    std::optional<SequenceParameterSet> ReadSequenceParameterSet(const std::vector<uint8_t>& annexB)
    {
        // NAL units start after each 0x00 0x00 0x01 and end at the next start code.
        const std::size_t size = annexB.size();
        std::size_t index = 0;
        while (index + 3 <= size)
        {
            if (annexB[index] != 0 || annexB[index + 1] != 0 || annexB[index + 2] != 1)
            {
                ++index;
                continue;
            }
            const std::size_t begin = index + 3;
            std::size_t end = begin;
            // The unit ends before the next 00 00 01 or 00 00 00 01, so the extra zero of a
            // four-byte start code is not counted in it.
            while (end + 3 <= size && !(annexB[end] == 0 && annexB[end + 1] == 0 &&
                                        (annexB[end + 2] == 1 || (annexB[end + 2] == 0 && end + 3 < size &&
                                                                  annexB[end + 3] == 1))))
            {
                ++end;
            }
            // Without a following start code the unit runs to the end of the stream.
            if (end + 3 > size)
            {
                end = size;
            }
            // The type sits in bits 1 to 6 of the first header byte: 0x42 gives 33, the SPS type.
            // The first SPS found decides the result; if it cannot be read, later ones are not
            // tried.
            if (begin < size && ((annexB[begin] >> 1) & 0x3F) == 33)
            {
                return ParseSequenceParameterSet(annexB.data() + begin, end - begin);
            }
            // The search resumes at the start code that ended this unit.
            index = end;
        }
        return std::nullopt;
    }
}
