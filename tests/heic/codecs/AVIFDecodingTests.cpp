// The AV1 side of decoding: the sequence header read before decoding, the coded pictures that
// HEIC::File builds from "av01" items, and CodedImageDecoder on AV1 streams.

#include "heic/codecs/AV1Bitstream.hpp"
#include "heic/codecs/CodedImage.hpp"
#include "heic/codecs/CodedImageDecoder.hpp"
#include "heic/codecs/PictureFormat.hpp"
#include "heic/file/File.hpp"
#include "isobmff/Parser.hpp"
#include "isobmff/PropertyBoxes.hpp"
#include "isobmff/Streams.hpp"
#include "tests/fixtures/AV1Encoding.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    using HEIC::ChromaFormat;
    using HEICTest::ByteVector;
    using HEICTest::HEICWriter;

    HEICTest::SamplePicture Picture(ChromaFormat chroma, int bitDepth, uint32_t width = 32, uint32_t height = 16)
    {
        const uint32_t values = 1U << bitDepth;
        return HEICTest::MakeSamplePicture(width, height, chroma, bitDepth,
                                           [=](uint32_t x, uint32_t y)
                                           {
                                               return std::array<uint16_t, 3>{
                                                   static_cast<uint16_t>((x * 37 + y * 11) % values),
                                                   static_cast<uint16_t>((x * 5 + y * 19 + 3) % values),
                                                   static_cast<uint16_t>((x * 23 + y * 7 + 9) % values)};
                                           });
    }

    // The picture format the decoder is told to expect.
    HEIC::PictureFormat FormatOf(ChromaFormat chroma, unsigned int bitDepth)
    {
        HEIC::PictureFormat format;
        format.chroma = chroma;
        format.bitDepth = bitDepth;
        return format;
    }

    // An AV1 stream as the file model hands it over; only its codec and bytes matter here.
    HEIC::CodedStream AV1Stream(const ByteVector& bytes)
    {
        return HEIC::CodedStream{HEIC::Codec::AV1, {}, bytes};
    }

    std::shared_ptr<ISOBMFF::COLR> NCLX(uint16_t matrix, bool fullRange)
    {
        const ByteVector box = HEICTest::COLRNclxBox(1, 13, matrix, fullRange);
        ISOBMFF::BinaryDataStream stream(ByteVector(box.begin() + 8, box.end()));
        auto colour = std::make_shared<ISOBMFF::COLR>();
        ISOBMFF::Parser parser;
        colour->ReadData(parser, stream);
        return colour;
    }

    TEST(AV1SequenceHeader, DescribesEveryLayoutTheEncoderWrites)
    {
        struct Case
        {
            const char* name;
            ChromaFormat chroma;
            int bitDepth;
            bool fullRange;
            int matrix; // -1: no colour description
        };
        const Case cases[] = {
            {"8-bit 4:2:0", ChromaFormat::YUV420, 8, true, -1},
            {"10-bit 4:2:0 BT.709 video", ChromaFormat::YUV420, 10, false, 1},
            {"12-bit 4:2:0 BT.2020", ChromaFormat::YUV420, 12, true, 9},
            {"8-bit 4:4:4 video", ChromaFormat::YUV444, 8, false, 6},
            {"10-bit 4:2:2", ChromaFormat::YUV422, 10, true, 5},
            {"12-bit 4:4:4", ChromaFormat::YUV444, 12, false, -1},
            {"monochrome 10-bit", ChromaFormat::Monochrome, 10, true, -1},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            HEICTest::AV1Settings settings;
            settings.fullRange = c.fullRange;
            settings.matrixCoefficients = c.matrix;
            const HEICTest::AV1Image coded = HEICTest::EncodeAV1(Picture(c.chroma, c.bitDepth, 48, 32), settings);
            ASSERT_EQ(CodecTest::CodecOfBytes(coded.payload), HEIC::Codec::AV1);
            const auto header = HEIC::ReadAV1SequenceHeader(coded.payload);
            ASSERT_TRUE(header.has_value());
            EXPECT_EQ(header->bitDepth, static_cast<uint32_t>(c.bitDepth));
            EXPECT_EQ(header->monochrome, c.chroma == ChromaFormat::Monochrome);
            EXPECT_EQ(header->fullRange, c.fullRange);
            EXPECT_EQ(header->maxWidth, 48u);
            EXPECT_EQ(header->maxHeight, 32u);
            if (c.matrix >= 0)
            {
                EXPECT_EQ(header->matrixCoefficients, static_cast<uint32_t>(c.matrix));
            }
            else
            {
                EXPECT_FALSE(header->matrixCoefficients.has_value());
            }

            // What the converter takes the picture for: the header's, unless "nclx" says otherwise.
            const HEIC::PictureFormat format = HEIC::DescribePicture(AV1Stream(coded.payload), nullptr);
            EXPECT_EQ(format.chroma, c.chroma);
            EXPECT_EQ(format.bitDepth, static_cast<uint32_t>(c.bitDepth));
            EXPECT_EQ(format.fullRange, c.fullRange);
            const HEIC::PictureFormat overridden =
                HEIC::DescribePicture(AV1Stream(coded.payload), NCLX(1, !c.fullRange).get());
            EXPECT_EQ(overridden.matrix, HEIC::ColourMatrix::BT709);
            EXPECT_EQ(overridden.fullRange, !c.fullRange);
            EXPECT_EQ(overridden.chroma, c.chroma);
        }
    }

    TEST(AV1SequenceHeader, MalformedStreamsGiveNothingAndReadNoFurther)
    {
        const HEICTest::AV1Image coded = HEICTest::EncodeAV1(Picture(ChromaFormat::YUV420, 8));
        const ByteVector& header = coded.sequenceHeader;
        const std::vector<std::pair<const char*, ByteVector>> cases = {
            {"empty", {}},
            {"forbidden bit", {0x8A, 0x00}},
            {"size past the end", {0x0A, 0x7F, 0x00}},
            {"size field cut short", {0x0A, 0x80}},
            {"size field too long", {0x0A, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
            {"extension byte missing", {0x0C}},
            {"no sequence header", {0x12, 0x00, 0x32, 0x01, 0x00}},
            {"sequence header cut short", ByteVector(header.begin(), header.begin() + 4)},
            {"reserved profile", {0x0A, 0x02, 0xE0, 0x00}},
        };
        for (const auto& [name, bytes] : cases)
        {
            SCOPED_TRACE(name);
            EXPECT_FALSE(HEIC::ReadAV1SequenceHeader(bytes).has_value());
            // The picture is then taken as the common one and the decoder judges it.
            EXPECT_TRUE(HEIC::DescribePicture(AV1Stream(bytes), nullptr).IsEightBitFullRange420BT601());
        }
        // A header in the last OBU, which carries no size field, runs to the end of the data.
        ByteVector unsized(header.begin() + 1, header.end());
        unsized.front() = 0x08; // the OBU header, without its size field, in place of the size

        EXPECT_TRUE(HEIC::ReadAV1SequenceHeader(unsized).has_value());
    }

    class AVIFFileTest : public testing::Test
    {
    protected:
        HEICTest::TemporaryFolder folder;
        int written = 0;

        std::unique_ptr<HEIC::File> Open(const HEICWriter& writer)
        {
            const std::string path = folder / ("fixture-" + std::to_string(++written) + ".avif");
            writer.WriteTo(path);
            return std::make_unique<HEIC::File>(path);
        }
    };

    TEST_F(AVIFFileTest, CodedDataIsThePayloadBehindTheConfigurationWhenItLacksASequenceHeader)
    {
        const HEICTest::AV1Image coded = HEICTest::EncodeAV1(Picture(ChromaFormat::YUV420, 8));
        // The payload without its sequence header: the configuration brings it.
        const ByteVector frameOnly(coded.payload.begin() + static_cast<long>(coded.sequenceHeader.size()),
                                   coded.payload.end());
        HEICTest::AV1Image withoutHeader = coded;
        withoutHeader.payload = frameOnly;
        HEICTest::AV1Image withoutConfiguration = coded;
        withoutConfiguration.configuration.resize(4);

        HEICWriter writer;
        writer.SetBrands("avif", {"mif1", "avif"});
        const auto whole = HEICTest::AddAV1Image(writer, 32, 16, coded);
        const auto frame = HEICTest::AddAV1Image(writer, 32, 16, withoutHeader);
        const auto bare = HEICTest::AddAV1Image(writer, 32, 16, withoutConfiguration);
        const auto noConfiguration = writer.AddItem("av01", coded.payload, {HEICTest::ISPEBox(32, 16)});
        const auto empty = writer.AddItem("av01", {}, {HEICTest::AV1CBox(coded), HEICTest::ISPEBox(32, 16)});
        writer.SetPrimary(whole);
        const auto file = Open(writer);

        const struct
        {
            HEIC::ItemID item;
            std::vector<ByteVector> expected;
        } cases[] = {
            {whole, {coded.payload}},
            {frame, {coded.payload}},
            {bare, {coded.payload}},
            {noConfiguration, {}},
            {empty, {}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.item);
            std::vector<HEIC::CodedStream> data;
            file->GetCodedData(c.item, data);
            ASSERT_EQ(data.size(), c.expected.size());
            for (std::size_t index = 0; index < data.size(); ++index)
            {
                // The item type names the codec, whatever the bytes look like.
                EXPECT_EQ(data[index].codec, HEIC::Codec::AV1);
                EXPECT_EQ(data[index].size, (HEIC::ImageSize{32, 16}));
                EXPECT_EQ(data[index].bytes, c.expected[index]);
            }
        }
    }

    // The item type names each tile's codec: an AV1 stream that happens to begin with a zero
    // byte, as an Annex B stream does, is still AV1.
    TEST_F(AVIFFileTest, EachCodedStreamCarriesTheCodecOfItsItemType)
    {
        HEICTest::AV1Image bare = HEICTest::EncodeAV1(Picture(ChromaFormat::YUV420, 8));
        bare.configuration.resize(4);
        bare.payload = {0x00, 0x00, 0x00, 0x01, 0x26, 0x01};

        HEICWriter writer;
        const auto hevcTile =
            writer.AddItem("hvc1", {0, 0, 0, 1, 0x26}, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(32, 16)});
        const auto av1Tile = HEICTest::AddAV1Image(writer, 32, 16, bare);
        const auto grid = writer.AddGrid(1, 3, 96, 16, {hevcTile, av1Tile, hevcTile});
        writer.SetPrimary(grid);
        const auto file = Open(writer);

        std::vector<HEIC::CodedStream> streams;
        file->GetCodedData(grid, streams);
        ASSERT_EQ(streams.size(), 3u);
        EXPECT_EQ(streams[0].codec, HEIC::Codec::HEVC);
        EXPECT_EQ(streams[1].codec, HEIC::Codec::AV1);
        EXPECT_EQ(streams[1].bytes, bare.payload);
        EXPECT_EQ(streams[2].codec, HEIC::Codec::HEVC);
    }

    TEST_F(AVIFFileTest, DecodesThroughTheStreamsCodecAndFailsAsHEVCDoes)
    {
        const HEICTest::SamplePicture picture = Picture(ChromaFormat::YUV444, 10);
        const HEICTest::AV1Image coded = HEICTest::EncodeAV1(picture);

        const HEIC::PictureFormat format = FormatOf(ChromaFormat::YUV444, 10);
        HEIC::DecodedPicture decoded;
        const CodecTest::LoggedRun run = CodecTest::RunLogged(
            [&] { HEIC::CodedImageDecoder().Decode({HEIC::Codec::AV1, {32, 16}, coded.payload}, format, decoded); });
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(decoded.planes, picture.DecodedBytes());
        ASSERT_EQ(run.lines.size(), 2u);
        EXPECT_EQ(run.lines[0], "Initializing the AV1 codec - Packet size is " + std::to_string(coded.payload.size()) +
                                    " bytes");

        const HEICTest::AV1Image eightBit = HEICTest::EncodeAV1(Picture(ChromaFormat::YUV420, 8));
        struct Failure
        {
            const char* name;
            HEIC::ImageSize size;
            HEICTest::ByteVector stream;
            const HEIC::PictureFormat* format;
            std::string error;
        };
        const Failure failures[] = {
            {"layout other than expected", {32, 16}, eightBit.payload, &format, "Invalid data size"},
            {"nominal size larger", {64, 16}, eightBit.payload, nullptr, "Invalid data size"},
            {"10-bit picture for the 8-bit path", {32, 16}, coded.payload, nullptr, "Invalid data size"},
            {"sequence header only", {32, 16}, eightBit.sequenceHeader, nullptr,
             "Error receiving an AV frame: End of file (-541478725)"},
        };
        for (const Failure& failure : failures)
        {
            SCOPED_TRACE(failure.name);
            HEIC::DecodedPicture output{HEIC::ImageSize{7, 7}, std::vector<uint8_t>(10, 1)};
            const std::string error = CodecTest::ErrorOf(
                [&]
                {
                    const HEIC::CodedStream input{HEIC::Codec::AV1, failure.size, failure.stream};
                    if (failure.format != nullptr)
                    {
                        HEIC::CodedImageDecoder().Decode(input, *failure.format, output);
                    }
                    else
                    {
                        HEIC::CodedImageDecoder().Decode(input, output);
                    }
                });
            EXPECT_EQ(error, failure.error);
            EXPECT_EQ(output.size, (HEIC::ImageSize{0, 0}));
            EXPECT_TRUE(output.planes.empty());
        }
    }
}

namespace
{
    // A frame header that carries film grain parameters is decoded with the grain synthesised
    // over the picture, as libavcodec's libdav1d decoder gives it by default, on one thread or
    // several.
    TEST(AV1Decoding, FilmGrainIsAppliedAsLibavcodecAppliesIt)
    {
        const HEICTest::SamplePicture picture = Picture(ChromaFormat::YUV420, 8, 64, 64);
        HEICTest::AV1Settings settings;
        settings.lossless = false;
        const HEICTest::AV1Image plain = HEICTest::EncodeAV1(picture, settings);
        settings.filmGrainTest = 1;
        const HEICTest::AV1Image grainy = HEICTest::EncodeAV1(picture, settings);

        const HEICTest::SamplePicture reference = HEICTest::DecodeAV1(grainy.payload);
        ASSERT_NE(reference.DecodedBytes(), HEICTest::DecodeAV1(plain.payload).DecodedBytes()) << "no grain to see";
        for (const unsigned threads : {1u, 3u})
        {
            SCOPED_TRACE(threads);
            HEIC::DecodedPicture decoded;
            HEIC::CodedImageDecoder(threads).Decode({HEIC::Codec::AV1, {64, 64}, grainy.payload}, decoded);
            EXPECT_EQ(decoded.planes, reference.DecodedBytes());
        }
    }

    // The planes of a frame's view packed one after the other, as Decode gives them.
    std::vector<uint8_t> PackedPlanes(const HEIC::DecodedPlanesView& view, const HEIC::PictureFormat& format)
    {
        std::vector<uint8_t> packed;
        for (int plane = 0; plane < 3; ++plane)
        {
            const uint64_t columns = plane == 0 ? view.size.width : format.ChromaWidth(view.size.width);
            const uint64_t rows = plane == 0 ? view.size.height : format.ChromaHeight(view.size.height);
            for (uint64_t row = 0; row < rows; ++row)
            {
                const uint8_t* start = view.planes[plane] + row * view.strides[plane];
                packed.insert(packed.end(), start, start + columns * format.BytesPerSample());
            }
        }
        return packed;
    }

    TEST_F(AVIFFileTest, AFrameKeptWithoutACopyOutlivesItsDecoderAndFailsAsDecodeDoes)
    {
        const HEICTest::SamplePicture picture = Picture(ChromaFormat::YUV444, 10);
        const HEICTest::AV1Image coded = HEICTest::EncodeAV1(picture);
        const HEIC::PictureFormat format = FormatOf(ChromaFormat::YUV444, 10);

        HEIC::DecodedFrame moved;
        std::vector<std::string> lines;
        {
            HEIC::DecodedFrame frame;
            const CodecTest::LoggedRun run = CodecTest::RunLogged(
                [&] { HEIC::CodedImageDecoder(2).DecodeFrame({HEIC::Codec::AV1, {32, 16}, coded.payload}, format, frame); });
            ASSERT_EQ(run.error, "");
            lines = run.lines;
            moved = std::move(frame);
            EXPECT_EQ(frame.View().size, (HEIC::ImageSize{0, 0}));
        }
        // Decoder, codec context and the first owner are gone; the buffers are still there.
        EXPECT_EQ(moved.View().size, (HEIC::ImageSize{32, 16}));
        EXPECT_EQ(PackedPlanes(moved.View(), format), picture.DecodedBytes());

        HEIC::DecodedPicture copied;
        const CodecTest::LoggedRun copy = CodecTest::RunLogged(
            [&] { HEIC::CodedImageDecoder().Decode({HEIC::Codec::AV1, {32, 16}, coded.payload}, format, copied); });
        EXPECT_EQ(lines, copy.lines);

        HEIC::PictureFormat eightBit;
        const std::string error = CodecTest::ErrorOf(
            [&] { HEIC::CodedImageDecoder().DecodeFrame({HEIC::Codec::AV1, {32, 16}, coded.payload}, eightBit, moved); });
        EXPECT_EQ(error, "Invalid data size");
        EXPECT_EQ(moved.View().size, (HEIC::ImageSize{0, 0}));
        EXPECT_EQ(moved.View().planes[0], nullptr);
    }
}
