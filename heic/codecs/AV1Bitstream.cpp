/*
 * Parses AV1 low-overhead streams far enough to learn a picture's sample layout and colour
 * description. SplitOBUs walks the OBU headers and leb128 size fields to list each unit's type and
 * payload bounds. ReadAV1SequenceHeader finds the first sequence header among them, and
 * ParseAV1SequenceHeader reads its payload bit by bit through BitReader. It skips the timing,
 * operating point and inter-tool fields until it reaches the colour configuration. Every field is
 * read in stream order, so a miscounted skip would shift every field after it.
 */
#include "heic/codecs/AV1Bitstream.hpp"

namespace HEIC
{
    namespace
    {
        // Thrown past the end of the payload; caught before anything leaves this file.
        struct EndOfData
        {
        };

        // Reads bits most significant first across a byte array; position counts bits, not bytes,
        // and only grows.
        class BitReader
        {
        public:
            BitReader(const uint8_t* data, std::size_t size) : data(data), size(size) {}

            // Returns count bits as an unsigned number: with the byte 0xA0, Bits(3) reads 1, 0, 1
            // and gives 5. The callers here ask for at most 32 bits, the width of the result.
            uint32_t Bits(unsigned count)
            {
                uint32_t value = 0;
                for (unsigned index = 0; index < count; ++index)
                {
                    // The comparison is made in 64 bits, so size * 8 cannot wrap.
                    if (position >= static_cast<uint64_t>(size) * 8)
                    {
                        throw EndOfData{};
                    }
                    const uint8_t byte = data[position / 8];
                    value = (value << 1) | ((byte >> (7 - position % 8)) & 1U);
                    ++position;
                }
                return value;
            }

            bool Flag() { return Bits(1) != 0; }

            // Variable-length unsigned number (uvlc); only skipped here, so values past 32 bits
            // are read and dropped like any other.
            void SkipUVLC()
            {
                // Counts zero bits up to the first one, then skips that many value bits: 001
                // followed by two bits is two leading zeros and two value bits. Thirty-two zeros
                // are treated like running out of data.
                unsigned leadingZeros = 0;
                while (!Flag())
                {
                    if (++leadingZeros >= 32)
                    {
                        throw EndOfData{};
                    }
                }
                Bits(leadingZeros);
            }

        private:
            const uint8_t* data;
            std::size_t size;
            uint64_t position = 0;
        };

        // leb128(): up to eight bytes of seven bits each, least significant first.
        std::optional<uint64_t> ReadLEB128(const uint8_t* data, std::size_t size, std::size_t& position)
        {
            // Each byte adds its low seven bits at the next multiple of seven, and a clear top bit
            // ends the number: 0x96 0x01 gives 0x16 + (1 << 7) = 150. position moves past every
            // byte read, even when the read fails.
            uint64_t value = 0;
            for (unsigned index = 0; index < 8; ++index)
            {
                if (position >= size)
                {
                    return std::nullopt;
                }
                const uint8_t byte = data[position++];
                value |= static_cast<uint64_t>(byte & 0x7F) << (index * 7);
                if ((byte & 0x80) == 0)
                {
                    return value;
                }
            }
            // An eighth byte with its continuation bit still set makes the number invalid rather
            // than longer.
            return std::nullopt;
        }

        void ReadColourConfiguration(BitReader& reader, AV1SequenceHeader& header)
        {
            // high_bitdepth alone decides between 8 and 10 bits; only profile 2 spends one more
            // bit to pick 12 over 10.
            const bool highBitdepth = reader.Flag();
            if (header.profile == 2 && highBitdepth)
            {
                header.bitDepth = reader.Flag() ? 12 : 10;
            }
            else
            {
                header.bitDepth = highBitdepth ? 10 : 8;
            }
            // Profile 1 codes no monochrome flag and is never monochrome.
            header.monochrome = header.profile == 1 ? false : reader.Flag();

            // These defaults apply when no colour description is coded. They keep the sRGB test
            // below from matching, and the header's optional colour fields stay empty.
            uint32_t primaries = 2;
            uint32_t transfer = 2;
            uint32_t matrix = 2;
            if (reader.Flag())
            {
                primaries = reader.Bits(8);
                transfer = reader.Bits(8);
                matrix = reader.Bits(8);
                header.colourPrimaries = primaries;
                header.transferCharacteristics = transfer;
                header.matrixCoefficients = matrix;
            }

            // A monochrome picture codes only its range; its subsampling is set to 1 in both
            // directions without reading further bits.
            if (header.monochrome)
            {
                header.fullRange = reader.Flag();
                header.subsamplingX = 1;
                header.subsamplingY = 1;
                return;
            }
            // sRGB primaries and transfer with the identity matrix: full-range 4:4:4, nothing coded.
            if (primaries == 1 && transfer == 13 && matrix == 0)
            {
                header.fullRange = true;
                header.subsamplingX = 0;
                header.subsamplingY = 0;
                return;
            }
            header.fullRange = reader.Flag();
            // The profile fixes the subsampling: 4:2:0 for profile 0 and 4:4:4 for profile 1.
            // Profile 2 reads coded bits at 12-bit depth and is 4:2:2 otherwise.
            if (header.profile == 0)
            {
                header.subsamplingX = 1;
                header.subsamplingY = 1;
            }
            else if (header.profile == 1)
            {
                header.subsamplingX = 0;
                header.subsamplingY = 0;
            }
            else if (header.bitDepth == 12)
            {
                // subsampling_y is coded only when subsampling_x is 1; an x of 0 means 4:4:4.
                header.subsamplingX = reader.Bits(1);
                header.subsamplingY = header.subsamplingX != 0 ? reader.Bits(1) : 0;
            }
            else
            {
                header.subsamplingX = 1;
                header.subsamplingY = 0;
            }
        }

        // The timing, decoder model and operating point fields of a sequence header without the
        // reduced still picture form: read past, as the converter needs none of them.
        void SkipOperatingPoints(BitReader& reader)
        {
            // The operating point loop needs to know whether decoder model fields exist and how
            // wide their delays are, so both are kept from the timing block.
            bool decoderModelInfoPresent = false;
            unsigned bufferDelayLength = 0;
            if (reader.Flag()) // timing_info_present_flag
            {
                reader.Bits(32); // num_units_in_display_tick
                reader.Bits(32); // time_scale
                if (reader.Flag()) // equal_picture_interval
                {
                    reader.SkipUVLC(); // num_ticks_per_picture_minus_1
                }
                decoderModelInfoPresent = reader.Flag();
                if (decoderModelInfoPresent)
                {
                    // The coded value is the length minus one, so the delays read below take 1 to
                    // 32 bits.
                    bufferDelayLength = reader.Bits(5) + 1;
                    reader.Bits(32); // num_units_in_decoding_tick
                    reader.Bits(5);  // buffer_removal_time_length_minus_1
                    reader.Bits(5);  // frame_presentation_time_length_minus_1
                }
            }
            const bool initialDisplayDelayPresent = reader.Flag();
            // The count is also coded minus one: 1 to 32 points, each read with the same layout.
            const uint32_t operatingPoints = reader.Bits(5) + 1;
            for (uint32_t point = 0; point < operatingPoints; ++point)
            {
                reader.Bits(12); // operating_point_idc
                // Only levels above 7 code a tier bit.
                if (reader.Bits(5) > 7) // seq_level_idx
                {
                    reader.Bits(1); // seq_tier
                }
                // The per-point decoder model flag exists only when decoder model info was
                // present; the && keeps that flag unread otherwise.
                if (decoderModelInfoPresent && reader.Flag()) // decoder_model_present_for_this_op
                {
                    reader.Bits(bufferDelayLength); // decoder_buffer_delay
                    reader.Bits(bufferDelayLength); // encoder_buffer_delay
                    reader.Bits(1);                 // low_delay_mode_flag
                }
                if (initialDisplayDelayPresent && reader.Flag())
                {
                    reader.Bits(4); // initial_display_delay_minus_1
                }
            }
        }

        // The inter-prediction tools of a sequence header without the reduced still picture
        // form: read past.
        void SkipInterTools(BitReader& reader)
        {
            reader.Bits(4); // interintra, masked compound, warped motion, dual filter
            const bool enableOrderHint = reader.Flag();
            if (enableOrderHint)
            {
                reader.Bits(2); // enable_jnt_comp, enable_ref_frame_mvs
            }
            // This starts above 0, so choosing screen content tools per frame still leads to the
            // integer MV choice below; a coded 0 skips that choice.
            uint32_t forceScreenContentTools = 2;
            if (!reader.Flag()) // seq_choose_screen_content_tools
            {
                forceScreenContentTools = reader.Bits(1);
            }
            if (forceScreenContentTools > 0 && !reader.Flag()) // seq_choose_integer_mv
            {
                reader.Bits(1); // seq_force_integer_mv
            }
            if (enableOrderHint)
            {
                reader.Bits(3); // order_hint_bits_minus_1
            }
        }
    }

    std::optional<std::vector<OBUSpan>> SplitOBUs(const uint8_t* data, std::size_t size)
    {
        std::vector<OBUSpan> units;
        std::size_t position = 0;
        // Each pass consumes one OBU: a header byte, an optional extension byte, an optional
        // leb128 size, then the payload. The loop ends exactly at size because every payload size
        // is checked against the bytes left.
        while (position < size)
        {
            OBUSpan unit;
            unit.start = position;
            const uint8_t header = data[position++];
            // A set forbidden bit means the data is not an OBU stream.
            if ((header & 0x80) != 0)
            {
                return std::nullopt;
            }
            // Bits 3 to 6 hold the type: a header byte of 0x0A gives type 1, a sequence header,
            // with the size field flag (0x02) set and no extension.
            unit.type = (header >> 3) & 0x0F;
            const bool extension = (header & 0x04) != 0;
            const bool hasSize = (header & 0x02) != 0;
            if (extension)
            {
                // An extension flag that promises a byte which is not there fails, rather than
                // reading past size.
                if (position >= size)
                {
                    return std::nullopt;
                }
                ++position;
            }
            // Without a size field the payload runs to the end of the data, so such an OBU is
            // always the last one listed.
            uint64_t payloadSize = size - position;
            if (hasSize)
            {
                const auto coded = ReadLEB128(data, size, position);
                // A coded size larger than the bytes left is rejected, so position never passes
                // size and the cast below loses no bits.
                if (!coded || *coded > size - position)
                {
                    return std::nullopt;
                }
                payloadSize = *coded;
            }
            unit.payloadStart = position;
            unit.payloadSize = static_cast<std::size_t>(payloadSize);
            position += unit.payloadSize;
            units.push_back(unit);
        }
        return units;
    }

    bool ContainsOBU(const std::vector<uint8_t>& stream, uint8_t type)
    {
        // A stream that SplitOBUs rejects counts as holding no OBU of any type.
        const auto units = SplitOBUs(stream.data(), stream.size());
        if (!units)
        {
            return false;
        }
        for (const OBUSpan& unit : *units)
        {
            if (unit.type == type)
            {
                return true;
            }
        }
        return false;
    }

    std::optional<AV1SequenceHeader> ReadAV1SequenceHeader(const std::vector<uint8_t>& stream)
    {
        const auto units = SplitOBUs(stream.data(), stream.size());
        if (!units)
        {
            return std::nullopt;
        }
        for (const OBUSpan& unit : *units)
        {
            if (unit.type == OBUSequenceHeader)
            {
                // Only the first sequence header is parsed; if it fails, later ones are not tried.
                return ParseAV1SequenceHeader(stream.data() + unit.payloadStart, unit.payloadSize);
            }
        }
        return std::nullopt;
    }

    std::optional<AV1SequenceHeader> ParseAV1SequenceHeader(const uint8_t* payload, std::size_t size)
    {
        try
        {
            // The reader sees only this OBU's payload, so a header cut short throws EndOfData
            // instead of running into the next unit.
            BitReader reader(payload, size);
            AV1SequenceHeader header;
            header.profile = reader.Bits(3);
            // Profiles above 2 are rejected before their fields are read, since the colour
            // configuration handles only 0, 1 and 2.
            if (header.profile > 2)
            {
                return std::nullopt;
            }
            reader.Bits(1); // still_picture
            // The reduced still picture form carries a single level and none of the timing,
            // operating point, frame ID or inter-tool fields skipped below.
            const bool reducedStillPictureHeader = reader.Flag();
            if (reducedStillPictureHeader)
            {
                reader.Bits(5); // seq_level_idx[0]
            }
            else
            {
                SkipOperatingPoints(reader);
            }

            // Field widths and sizes are both coded minus one: a widthBits of 12 with a coded 4031
            // gives a maxWidth of 4032.
            const unsigned widthBits = reader.Bits(4) + 1;
            const unsigned heightBits = reader.Bits(4) + 1;
            header.maxWidth = uint64_t{reader.Bits(widthBits)} + 1;
            header.maxHeight = uint64_t{reader.Bits(heightBits)} + 1;
            // The reduced form never has frame IDs and codes no flag for them.
            const bool frameIDNumbersPresent = reducedStillPictureHeader ? false : reader.Flag();
            if (frameIDNumbersPresent)
            {
                reader.Bits(4); // delta_frame_id_length_minus_2
                reader.Bits(3); // additional_frame_id_length_minus_1
            }
            reader.Bits(3); // use_128x128_superblock, enable_filter_intra, enable_intra_edge_filter
            if (!reducedStillPictureHeader)
            {
                SkipInterTools(reader);
            }
            reader.Bits(3); // enable_superres, enable_cdef, enable_restoration
            // The colour configuration is read last; anything after it in the payload is ignored.
            ReadColourConfiguration(reader, header);
            return header;
        }
        catch (const EndOfData&)
        {
            // A short payload therefore yields nothing rather than a partly filled header.
            return std::nullopt;
        }
    }
}
