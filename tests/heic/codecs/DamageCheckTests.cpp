// Damaged coded data is an error, never a picture: the structure checks of HEVC streams, and a
// decoded frame that does not cover its picture.

#include "heic/codecs/CodedImageDecoder.hpp"
#include "heic/codecs/DamageChecks.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/HEVCItemParts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
    using HEIC::CodedStream;
    using HEIC::ImageSize;

    const std::string damaged = "Coded image data is damaged";

    HEICTest::SamplePicture Gradient(uint32_t width, uint32_t height)
    {
        return HEICTest::MakeSamplePicture(width, height, HEIC::ChromaFormat::YUV420, 8,
                                           [](uint32_t x, uint32_t y) {
                                               return std::array<uint16_t, 3>{static_cast<uint16_t>((x * 3 + y) % 256),
                                                                              static_cast<uint16_t>(x % 256),
                                                                              static_cast<uint16_t>(y % 256)};
                                           });
    }

    std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& units)
    {
        std::vector<uint8_t> stream;
        for (const auto& unit : units)
        {
            stream.insert(stream.end(), {0, 0, 0, 1});
            stream.insert(stream.end(), unit.begin(), unit.end());
        }
        return stream;
    }

    bool IsSlice(const std::vector<uint8_t>& unit)
    {
        return !unit.empty() && ((unit[0] >> 1) & 0x3F) < 32;
    }

    // The check's failure, or "" when the stream passes.
    std::string CheckError(const std::vector<uint8_t>& stream, HEIC::Codec codec = HEIC::Codec::HEVC)
    {
        try
        {
            HEIC::CheckCodedStream({codec, {64, 64}, stream});
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "";
    }

    TEST(DamageChecks, AnHEVCStreamMustHoldWholeNALUnitsAndASlice)
    {
        HEICTest::HEVCSettings settings;
        settings.lossless = true;
        const std::vector<uint8_t> stream = HEICTest::EncodeHEVC(Gradient(64, 64), settings);
        const std::vector<std::vector<uint8_t>> units = HEICTest::SplitAnnexBIntoNALUnits(stream);
        std::size_t slice = 0;
        while (slice < units.size() && !IsSlice(units[slice]))
        {
            ++slice;
        }
        ASSERT_LT(slice, units.size());
        ASSERT_GT(units[slice].size(), 40u);

        EXPECT_EQ(CheckError(stream), "");
        EXPECT_EQ(CheckError(Join(units)), "") << "four-byte start codes everywhere";
        std::vector<uint8_t> trailing = stream;
        trailing.insert(trailing.end(), {0, 0, 0});
        EXPECT_EQ(CheckError(trailing), "") << "zero bytes after the last unit";
        std::vector<std::vector<uint8_t>> padded = units;
        padded[slice].insert(padded[slice].end(), {0, 0});
        EXPECT_EQ(CheckError(Join(padded)), "") << "zero bytes before a start code";

        const struct
        {
            const char* name;
            std::vector<uint8_t> stream;
        } cases[] = {
            {"zeros written over the slice data",
             [&] {
                 auto copy = units;
                 std::fill(copy[slice].begin() + 20, copy[slice].begin() + 36, 0);
                 return Join(copy);
             }()},
            {"three zero bytes in the slice data",
             [&] {
                 auto copy = units;
                 std::fill(copy[slice].begin() + 20, copy[slice].begin() + 23, 0);
                 return Join(copy);
             }()},
            {"0x000002 in the slice data",
             [&] {
                 auto copy = units;
                 copy[slice][20] = 0;
                 copy[slice][21] = 0;
                 copy[slice][22] = 2;
                 return Join(copy);
             }()},
            {"forbidden_zero_bit set",
             [&] {
                 auto copy = units;
                 copy[slice][0] |= 0x80;
                 return Join(copy);
             }()},
            {"nuh_temporal_id_plus1 of 0",
             [&] {
                 auto copy = units;
                 copy[slice][1] &= 0xF8;
                 return Join(copy);
             }()},
            {"no slice", [&] {
                 std::vector<std::vector<uint8_t>> parameterSets(units.begin(),
                                                                 units.begin() + static_cast<std::ptrdiff_t>(slice));
                 return Join(parameterSets);
             }()},
            {"no start code", std::vector<uint8_t>(stream.begin() + 4, stream.end())},
            {"empty", {}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(CheckError(c.stream), damaged);
        }
        // Other codecs have their own structure, which their decoder checks.
        EXPECT_EQ(CheckError({0, 0, 0, 0, 0}, HEIC::Codec::AV1), "");
    }

    // A slice that ends before its picture does: the slice of a 64 x 64 picture behind the
    // parameter sets of a 64 x 128 one (the same encoder settings, so the same slice header
    // syntax) covers the upper half and ends there, as a slice whose data was damaged into an
    // early end does. The decoder gives a picture all the same, its lower half whatever the
    // buffer held; the frame check refuses it.
    TEST(DamageChecks, AFrameThatDoesNotCoverThePictureIsDamaged)
    {
        const auto units = [](uint32_t height)
        { return HEICTest::SplitAnnexBIntoNALUnits(HEICTest::EncodeHEVC(Gradient(64, height), {})); };
        const std::vector<std::vector<uint8_t>> tall = units(128);
        const std::vector<std::vector<uint8_t>> square = units(64);
        std::vector<std::vector<uint8_t>> mixed;
        for (const auto& unit : tall)
        {
            if (!IsSlice(unit))
            {
                mixed.push_back(unit);
            }
        }
        for (const auto& unit : square)
        {
            if (IsSlice(unit))
            {
                mixed.push_back(unit);
            }
        }

        const HEIC::PictureFormat format;
        HEIC::DecodedPicture whole;
        HEIC::CodedImageDecoder().Decode({HEIC::Codec::HEVC, {64, 128}, Join(tall)}, format, whole);
        EXPECT_EQ(whole.size, (ImageSize{64, 128}));

        HEIC::DecodedPicture half;
        EXPECT_EQ(CodecTest::ErrorOf([&] {
                      HEIC::CodedImageDecoder().Decode({HEIC::Codec::HEVC, {64, 128}, Join(mixed)}, format, half);
                  }),
                  damaged);
        EXPECT_TRUE(half.planes.empty());
    }

    // A stream that carries an MD5 decoded picture hash is checked against it: a flipped bit
    // that leaves the slice's syntax whole, which the decoder alone would turn into a wrong
    // picture, fails as well.
    TEST(DamageChecks, APictureHashInTheStreamIsChecked)
    {
        HEICTest::HEVCSettings settings;
        settings.pictureHash = true;
        const std::vector<uint8_t> stream = HEICTest::EncodeHEVC(Gradient(64, 64), settings);
        std::vector<std::vector<uint8_t>> units = HEICTest::SplitAnnexBIntoNALUnits(stream);
        const auto slice = std::find_if(units.begin(), units.end(), IsSlice);
        ASSERT_NE(slice, units.end());
        ASSERT_TRUE(std::any_of(units.begin(), units.end(), [](const auto& unit)
                                { return !unit.empty() && ((unit[0] >> 1) & 0x3F) == 40; }))
            << "a suffix SEI with the hash";

        const HEIC::PictureFormat format;
        HEIC::DecodedPicture clean;
        HEIC::CodedImageDecoder().Decode({HEIC::Codec::HEVC, {64, 64}, stream}, format, clean);
        HEIC::DecodedPicture plain;
        HEIC::CodedImageDecoder().Decode({HEIC::Codec::HEVC, {64, 64}, HEICTest::EncodeHEVC(Gradient(64, 64), {})},
                                         format, plain);
        EXPECT_EQ(clean.planes, plain.planes) << "the hash changes nothing of a whole picture";

        // Without the in-loop filters the picture is not the one the hash describes, so the hash
        // is not checked: fine detail, lossily coded, which the filters change.
        const std::vector<uint8_t> detail = HEICTest::EncodeHEVC(
            HEICTest::MakeSamplePicture(64, 64, HEIC::ChromaFormat::YUV420, 8,
                                        [](uint32_t x, uint32_t y) {
                                            return std::array<uint16_t, 3>{static_cast<uint16_t>((x * x + y * 7) / 5 % 256),
                                                                           static_cast<uint16_t>((x ^ y) % 256),
                                                                           static_cast<uint16_t>((x / 9 + y / 5) * 23 % 256)};
                                        }),
            settings);
        CodedStream unfiltered{HEIC::Codec::HEVC, {64, 64}, detail};
        unfiltered.skipInLoopFilters = true;
        HEIC::DecodedPicture quick;
        EXPECT_NO_THROW(HEIC::CodedImageDecoder().Decode(unfiltered, format, quick));
        HEIC::DecodedPicture filtered;
        HEIC::CodedImageDecoder().Decode({HEIC::Codec::HEVC, {64, 64}, detail}, format, filtered);
        EXPECT_NE(quick.planes, filtered.planes) << "the filters changed nothing";

        (*slice)[slice->size() * 2 / 3] ^= 0x10;
        HEIC::DecodedPicture flipped;
        EXPECT_EQ(CodecTest::ErrorOf([&] {
                      HEIC::CodedImageDecoder().Decode({HEIC::Codec::HEVC, {64, 64}, Join(units)}, format, flipped);
                  }),
                  damaged);
    }
}
