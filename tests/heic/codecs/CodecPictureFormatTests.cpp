// The layout and colour description of coded pictures: read from the sequence parameter set
// and "nclx", and decoded into planes of that layout.

#include "tests/fixtures/HEVCDecoder.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/codecs/SequenceParameterSet.hpp"
#include "heic/runtime/Task.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/Streams.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"
#include "tests/fixtures/HEVCItemParts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace
{
    using HEIC::ChromaFormat;
    using HEIC::ColourMatrix;
    using HEIC::PictureFormat;

    // One coded profile: the chroma layout, the bit depth, the range and the matrix code written
    // into the stream.
    struct ProfileCase
    {
        const char* name;
        ChromaFormat chroma;
        int bitDepth;
        bool fullRange;
        int matrix; // -1: no colour description
    };

    // Lets googletest print a case by its name in failure messages.
    std::ostream& operator<<(std::ostream& stream, const ProfileCase& c)
    {
        return stream << c.name;
    }

    // An HEVC stream as the file model hands it over; only its codec and bytes matter here.
    HEIC::CodedStream HEVCStream(const std::vector<uint8_t>& bytes)
    {
        // The nominal size is left empty.
        return HEIC::CodedStream{HEIC::Codec::HEVC, {}, bytes};
    }

    HEICTest::SamplePicture PictureFor(const ProfileCase& c, uint32_t width = 48, uint32_t height = 32)
    {
        // top is the largest sample at this bit depth, 255 for 8 bits and 1023 for 10. Masking
        // with it keeps every sample in range; at 8 bits, (1, 0) gives Y = 97.
        const uint32_t top = (1U << c.bitDepth) - 1;
        return HEICTest::MakeSamplePicture(width, height, c.chroma, c.bitDepth,
                                           [top](uint32_t x, uint32_t y)
                                           {
                                               return std::array<uint16_t, 3>{
                                                   static_cast<uint16_t>((x * 97 + y * 31) & top),
                                                   static_cast<uint16_t>((x * 13 + y * 7 + 3) & top),
                                                   static_cast<uint16_t>((x * 5 + y * 61 + 9) & top)};
                                           });
    }

    std::vector<uint8_t> Encode(const ProfileCase& c, const HEICTest::SamplePicture& picture)
    {
        // Lossless coding, so decoded planes can be compared with the source samples exactly. The
        // range and matrix code come from the case, and -1 writes no colour description.
        HEICTest::HEVCSettings settings;
        settings.lossless = true;
        settings.fullRange = c.fullRange;
        settings.matrixCoefficients = c.matrix;
        return HEICTest::EncodeHEVC(picture, settings);
    }

    class CodedProfile : public testing::TestWithParam<ProfileCase>
    {
    };

    TEST_P(CodedProfile, SequenceParameterSetTellsLayoutAndColour)
    {
        const ProfileCase& c = GetParam();
        // ReadSequenceParameterSet finds the SPS in the Annex B bytes; PictureFor's default size
        // is 48x32.
        const auto sps = HEIC::ReadSequenceParameterSet(Encode(c, PictureFor(c)));
        ASSERT_TRUE(sps.has_value());
        EXPECT_EQ(sps->chromaFormat, static_cast<uint32_t>(c.chroma));
        EXPECT_EQ(sps->lumaBitDepth, static_cast<uint32_t>(c.bitDepth));
        EXPECT_EQ(sps->width, 48u);
        EXPECT_EQ(sps->height, 32u);
        EXPECT_EQ(sps->fullRange, std::optional<bool>(c.fullRange));
        // Without a colour description, the SPS gives no matrix code.
        EXPECT_EQ(sps->matrixCoefficients,
                  c.matrix < 0 ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(c.matrix)));
    }

    TEST_P(CodedProfile, DecodesIntoThePlanesOfItsFormat)
    {
        const ProfileCase& c = GetParam();
        const HEICTest::SamplePicture picture = PictureFor(c);
        const auto stream = Encode(c, picture);
        // Passing nullptr as the colour box leaves the stream as the only source of the format.
        const PictureFormat format = HEIC::DescribePicture(HEVCStream(stream), nullptr);
        EXPECT_EQ(format.chroma, c.chroma);
        EXPECT_EQ(format.bitDepth, static_cast<uint32_t>(c.bitDepth));
        EXPECT_EQ(format.fullRange, c.fullRange);

        HEIC::DecodedPicture decoded;
        // This overload decodes into the planes that the given format describes, rather than only
        // 8-bit 4:2:0.
        HEICTest::HEVCDecoder().Decode({HEIC::Codec::HEVC, {48, 32}, stream}, format, decoded);
        EXPECT_EQ(decoded.size, (HEIC::ImageSize{48, 32}));
        EXPECT_EQ(decoded.planes, picture.DecodedBytes()) << "lossless coding gives the samples back";

        // A smaller nominal size takes the top-left part of every plane (odd sizes are coded
        // in whole chroma blocks and cropped).
        HEIC::DecodedPicture cropped;
        HEICTest::HEVCDecoder().Decode({HEIC::Codec::HEVC, {45, 31}, stream}, format, cropped);
        // A 45x31 crop must have exactly the byte count the format gives for that size.
        ASSERT_EQ(cropped.planes.size(), format.PictureBytes({45, 31}));
        const uint64_t sampleBytes = format.BytesPerSample();
        // The cropped first row must match the first 45 samples of the full first row.
        EXPECT_TRUE(std::equal(cropped.planes.begin(), cropped.planes.begin() + static_cast<long>(45 * sampleBytes),
                               decoded.planes.begin()));
        const uint64_t secondRow = 45 * sampleBytes;
        // The cropped second row begins 45 samples in. It must match the full picture's second
        // row, which begins 48 samples in.
        EXPECT_TRUE(std::equal(cropped.planes.begin() + static_cast<long>(secondRow),
                               cropped.planes.begin() + static_cast<long>(2 * secondRow),
                               decoded.planes.begin() + static_cast<long>(48 * sampleBytes)));
    }

    TEST_P(CodedProfile, AnotherLayoutOrALargerSizeIsInvalidData)
    {
        const ProfileCase& c = GetParam();
        const auto stream = Encode(c, PictureFor(c));
        // Three descriptions of one stream: one with the wrong bit depth, one with the wrong
        // chroma layout, and one left right.
        PictureFormat wrongDepth = HEIC::DescribePicture(HEVCStream(stream), nullptr);
        wrongDepth.bitDepth = c.bitDepth == 8 ? 10 : 8;
        PictureFormat wrongChroma = HEIC::DescribePicture(HEVCStream(stream), nullptr);
        wrongChroma.chroma = c.chroma == ChromaFormat::YUV444 ? ChromaFormat::YUV420 : ChromaFormat::YUV444;
        const PictureFormat right = HEIC::DescribePicture(HEVCStream(stream), nullptr);
        // Gives back the decoder's message, or an empty string if nothing was thrown, which makes
        // the expectation fail. On a throw, the output must have no planes.
        const auto error = [&](const PictureFormat& format, HEIC::ImageSize size)
        {
            HEIC::DecodedPicture output;
            try
            {
                HEICTest::HEVCDecoder().Decode({HEIC::Codec::HEVC, size, stream}, format, output);
            }
            catch (const std::runtime_error& failure)
            {
                EXPECT_TRUE(output.planes.empty());
                return std::string(failure.what());
            }
            return std::string();
        };
        EXPECT_EQ(error(wrongDepth, {48, 32}), "Invalid data size");
        EXPECT_EQ(error(wrongChroma, {48, 32}), "Invalid data size");
        // Sizes larger than the coded 48x32 are refused, though smaller ones crop.
        EXPECT_EQ(error(right, {50, 32}), "Invalid data size");
        EXPECT_EQ(error(right, {48, 34}), "Invalid data size");
        if (c.chroma != ChromaFormat::YUV420 || c.bitDepth != 8)
        {
            // The 8-bit 4:2:0 decoding takes no other picture.
            HEIC::DecodedPicture output;
            EXPECT_THROW(HEICTest::HEVCDecoder().Decode({HEIC::Codec::HEVC, {48, 32}, stream}, output), std::runtime_error);
        }
    }

    // Twelve profiles over the four chroma layouts and bit depths 8, 10 and 12. Each name becomes
    // the test's suffix.
    const ProfileCase profiles[] = {
        {"Main", ChromaFormat::YUV420, 8, true, 6},
        {"MainVideoRange", ChromaFormat::YUV420, 8, false, 1},
        {"Main10", ChromaFormat::YUV420, 10, true, 9},
        {"Main10VideoRange", ChromaFormat::YUV420, 10, false, -1},
        {"Main12", ChromaFormat::YUV420, 12, false, 5},
        {"Main422_10", ChromaFormat::YUV422, 10, false, 1},
        {"Main422_12", ChromaFormat::YUV422, 12, true, 5},
        {"Main444_8", ChromaFormat::YUV444, 8, true, 6},
        {"Main444_10", ChromaFormat::YUV444, 10, false, 9},
        {"Monochrome8", ChromaFormat::Monochrome, 8, true, -1},
        {"Monochrome10", ChromaFormat::Monochrome, 10, false, -1},
        {"Monochrome12", ChromaFormat::Monochrome, 12, true, -1},
    };

    INSTANTIATE_TEST_SUITE_P(Profiles, CodedProfile, testing::ValuesIn(profiles),
                             [](const testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

    // A "colr" box of colour type "nclx" as a file holds it.
    std::shared_ptr<ISOBMFF::COLR> ReadNCLX(uint16_t matrix, bool fullRange)
    {
        // The "colr" box follows an "ftyp" box so that the Parser reads the bytes as a file.
        auto bytes = HEICTest::MakeBox("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0});
        const auto colour = HEICTest::COLRNclxBox(1, 13, matrix, fullRange);
        bytes.insert(bytes.end(), colour.begin(), colour.end());
        ISOBMFF::BinaryDataStream stream(bytes);
        ISOBMFF::Parser parser;
        parser.Parse(stream);
        return parser.GetFile()->GetTypedBox<ISOBMFF::COLR>("colr");
    }

    TEST(PictureDescription, MatrixAndRangeComeFromNCLXThenTheStreamThenTheDefaults)
    {
        const ProfileCase videoBT709{"", ChromaFormat::YUV420, 8, false, 1};
        const auto stream = Encode(videoBT709, PictureFor(videoBT709));

        // With no box, the matrix and range come from the stream, which is BT.709 video range.
        const PictureFormat fromStream = HEIC::DescribePicture(HEVCStream(stream), nullptr);
        EXPECT_EQ(fromStream.matrix, ColourMatrix::BT709);
        EXPECT_FALSE(fromStream.fullRange);

        // An nclx box overrides the stream: code 9 gives BT.2020 and full range.
        const PictureFormat fromNCLX = HEIC::DescribePicture(HEVCStream(stream), ReadNCLX(9, true).get());
        EXPECT_EQ(fromNCLX.matrix, ColourMatrix::BT2020);
        EXPECT_TRUE(fromNCLX.fullRange);
        EXPECT_EQ(fromNCLX.chroma, ChromaFormat::YUV420) << "the layout always comes from the stream";

        // Nothing readable: 8-bit 4:2:0 BT.601 full range.
        const PictureFormat fallback = HEIC::DescribePicture(HEVCStream({0, 0, 0, 1, 0x42, 0x01}), nullptr);
        EXPECT_EQ(fallback, PictureFormat{});
        EXPECT_TRUE(fallback.IsEightBitFullRange420BT601());
    }

    TEST(PictureDescription, MatrixCodesMapToTheKnownMatrices)
    {
        const ProfileCase anyStream{"", ChromaFormat::YUV420, 8, true, -1};
        const auto stream = Encode(anyStream, PictureFor(anyStream));
        struct Case
        {
            uint16_t code;
            ColourMatrix matrix;
            bool logged;
        };
        // Codes 1, 2, 5, 6 and 9 map without a log line. Any other code falls back to BT.601 and
        // logs one line.
        const Case cases[] = {
            {1, ColourMatrix::BT709, false}, {2, ColourMatrix::BT601, false}, {5, ColourMatrix::BT601, false},
            {6, ColourMatrix::BT601, false}, {9, ColourMatrix::BT2020, false}, {0, ColourMatrix::BT601, true},
            {4, ColourMatrix::BT601, true},  {10, ColourMatrix::BT601, true}, {14, ColourMatrix::BT601, true},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.code);
            std::vector<std::string> lines;
            {
                // The box is read before the capture starts, so only the lines from
                // DescribePicture are collected.
                const auto nclx = ReadNCLX(c.code, true);
                // The capture is scoped to this block, so it has stopped before the lines are
                // checked.
                const HEIC::LogCapture capture(lines);
                EXPECT_EQ(HEIC::DescribePicture(HEVCStream(stream), nclx.get()).matrix, c.matrix);
            }
            if (c.logged)
            {
                EXPECT_EQ(lines, std::vector<std::string>{"Colour matrix " + std::to_string(c.code) +
                                                          " is not supported, converting as BT.601"});
            }
            else
            {
                EXPECT_TRUE(lines.empty());
            }
        }
    }

    // Damaged parameter sets end the reading without reading past them.
    TEST(SequenceParameterSetReading, CutOrDamagedParameterSetsGiveNothingOrAValue)
    {
        const ProfileCase main10{"", ChromaFormat::YUV422, 10, false, 1};
        const auto stream = Encode(main10, PictureFor(main10));
        std::vector<uint8_t> sps;
        // If the stream holds more than one SPS unit, the last one is kept.
        for (const auto& unit : HEICTest::SplitAnnexBIntoNALUnits(stream))
        {
            if (HEICTest::NALUnitType(unit) == HEICTest::NALType::SPS)
            {
                sps = unit;
            }
        }
        ASSERT_FALSE(sps.empty());
        ASSERT_TRUE(HEIC::ParseSequenceParameterSet(sps.data(), sps.size()).has_value());
        // Every cut from 0 bytes up to one short of the whole unit. Each cut must either give
        // nothing or read the 4:2:2 layout correctly.
        for (std::size_t length = 0; length < sps.size(); ++length)
        {
            // Each prefix is read as far as it goes; on the heap, so that a read past it shows.
            const std::vector<uint8_t> prefix(sps.begin(), sps.begin() + static_cast<long>(length));
            const auto parsed = HEIC::ParseSequenceParameterSet(prefix.data(), prefix.size());
            if (parsed.has_value())
            {
                EXPECT_EQ(parsed->chromaFormat, 2u) << length;
            }
        }
        // A fixed seed, so the same damage happens on every run.
        std::mt19937 random(15);
        for (int round = 0; round < 2000; ++round)
        {
            std::vector<uint8_t> damaged = sps;
            // The flip skips the first two bytes, so the NAL unit header stays intact.
            damaged[2 + random() % (damaged.size() - 2)] ^= static_cast<uint8_t>(1U << (random() % 8));
            // On even rounds the whole buffer is overwritten with random bytes, which discards
            // that flip.
            if (round % 2 == 0)
            {
                damaged.assign(damaged.size(), 0);
                std::generate(damaged.begin(), damaged.end(), [&] { return static_cast<uint8_t>(random()); });
            }
            const auto parsed = HEIC::ParseSequenceParameterSet(damaged.data(), damaged.size());
            if (parsed.has_value())
            {
                // Any value read from damaged data must still stay within the ranges the format
                // allows.
                EXPECT_LE(parsed->chromaFormat, 3u);
                EXPECT_LE(parsed->lumaBitDepth, 16u);
            }
        }
        EXPECT_FALSE(HEIC::ReadSequenceParameterSet({}).has_value());
        // A bare start code with nothing after it.
        EXPECT_FALSE(HEIC::ReadSequenceParameterSet({0, 0, 1}).has_value());
        EXPECT_FALSE(HEIC::ReadSequenceParameterSet({0, 0, 0, 1, 0x40, 0x01, 0x0C}).has_value()) << "only a VPS";
    }
}
