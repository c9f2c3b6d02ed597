#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/FileBoxes.hpp"
#include "isobmff/MovieBoxes.hpp"
#include "isobmff/Parser.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    Writer& IdentityMatrix(Writer& writer)
    {
        return writer.U32(0x10000).U32(0).U32(0).U32(0).U32(0x10000).U32(0).U32(0).U32(0).U32(0x40000000);
    }

    const char* const IdentityText =
        "{ a = 65536, b = 0, u = 0, c = 0, d = 65536, v = 0, x = 0, y = 0, w = 1073741824 }";

    Bytes Mvhd(uint8_t version)
    {
        Writer writer;
        writer.FullHeader(version, 0);
        if (version == 1)
        {
            writer.U64(3603449810).U64(3603449811).U32(1000).U64(3000);
        }
        else
        {
            writer.U32(3603449810).U32(3603449811).U32(1000).U32(3000);
        }
        writer.U32(0x10000).U16(0x100).U16(0).U32(0).U32(0);
        IdentityMatrix(writer);
        for (int index = 0; index < 6; ++index)
        {
            writer.U32(0);
        }
        return writer.U32(3);
    }

    Bytes Tkhd(uint8_t version, std::initializer_list<uint8_t> width, std::initializer_list<uint8_t> height)
    {
        Writer writer;
        writer.FullHeader(version, 3);
        if (version == 1)
        {
            writer.U64(1).U64(2).U32(7).U32(0).U64(5000);
        }
        else
        {
            writer.U32(1).U32(2).U32(7).U32(0).U32(5000);
        }
        writer.U32(0).U32(0).U16(0xFFFF).U16(1).U16(0x100).U16(0);
        IdentityMatrix(writer);
        return writer.Raw(width).Raw(height);
    }
}

TEST(Matrix, DescriptionIsOneLine)
{
    Writer writer;
    BinaryDataStream stream(IdentityMatrix(writer).Build());
    const Matrix matrix = stream.ReadMatrix();
    EXPECT_EQ(matrix.ToString(), IdentityText);
    std::ostringstream os;
    matrix.WriteDescription(os, 1);
    EXPECT_EQ(os.str(), std::string("    ") + IdentityText);
    EXPECT_EQ(matrix.GetName(), "Matrix");
    EXPECT_EQ(matrix.GetDisplayableProperties().size(), 9u);
    EXPECT_EQ(matrix.GetDisplayableProperties()[8], (DisplayableProperty{"w", "1073741824"}));

    Matrix copy;
    EXPECT_EQ(copy.GetA(), 0u);
    copy = matrix;
    EXPECT_EQ(copy.GetW(), 0x40000000u);
}

TEST(MVHD, VersionsDescribeIdentically)
{
    const auto version0 = ReadBox<MVHD>(Mvhd(0));
    const auto version1 = ReadBox<MVHD>(Mvhd(1));
    EXPECT_EQ(version0->GetCreationTime(), 3603449810u);
    EXPECT_EQ(version1->GetModificationTime(), 3603449811u);
    EXPECT_EQ(version0->GetTimescale(), 1000u);
    EXPECT_EQ(version1->GetDuration(), 3000u);
    EXPECT_EQ(version1->GetRate(), 0x10000u);
    EXPECT_EQ(version1->GetVolume(), 0x100u);
    EXPECT_EQ(version1->GetMatrix().GetD(), 0x10000u);
    EXPECT_EQ(version1->GetNextTrackID(), 3u);

    auto propertiesWithoutVersion = [](const MVHD& box) {
        DisplayableProperties properties = box.GetDisplayableProperties();
        properties.erase(properties.begin());
        return properties;
    };
    EXPECT_EQ(propertiesWithoutVersion(*version0), propertiesWithoutVersion(*version1));
    EXPECT_EQ(version0->ToString(), std::string("[ mvhd ]\n"
                                                "{\n"
                                                "    - Version:           0\n"
                                                "    - Flags:             0x00000000\n"
                                                "    - Creation time:     3603449810\n"
                                                "    - Modification time: 3603449811\n"
                                                "    - Timescale:         1000\n"
                                                "    - Duration:          3000\n"
                                                "    - Rate:              65536\n"
                                                "    - Volume:            256\n"
                                                "    - Matrix:            ") +
                                        IdentityText +
                                        "\n"
                                        "    - Next track ID:     3\n"
                                        "}");
}

TEST(MVHD, OnlyVersionOneIsLong)
{
    for (uint8_t version : {uint8_t{2}, uint8_t{255}})
    {
        Bytes payload = Mvhd(0);
        payload[0] = version;
        const auto mvhd = ReadBox<MVHD>(payload);
        EXPECT_EQ(mvhd->GetDuration(), 3000u);
        EXPECT_EQ(mvhd->GetNextTrackID(), 3u);
    }
    const Bytes version1 = Mvhd(1);
    EXPECT_EQ(ErrorOf([&] { ReadBox<MVHD>(Bytes(version1.begin(), version1.end() - 1)); }), NotEnoughData);
}

TEST(TKHD, FixedPointSizesAndRawSixteenBitFields)
{
    const auto tkhd = ReadBox<TKHD>(Tkhd(0, {0x07, 0x80, 0x00, 0x00}, {0x00, 0x01, 0x80, 0x00}));
    EXPECT_EQ(tkhd->GetWidth(), 1920.0f);
    EXPECT_EQ(tkhd->GetHeight(), 1.5f);
    EXPECT_EQ(tkhd->GetTrackID(), 7u);
    EXPECT_EQ(tkhd->GetDuration(), 5000u);
    EXPECT_EQ(tkhd->GetLayer(), 0xFFFFu);
    EXPECT_EQ(tkhd->GetAlternateGroup(), 1u);
    EXPECT_EQ(tkhd->GetVolume(), 0x100u);
    EXPECT_EQ(tkhd->ToString(), std::string("[ tkhd ]\n"
                                            "{\n"
                                            "    - Version:           0\n"
                                            "    - Flags:             0x00000003\n"
                                            "    - Creation time:     1\n"
                                            "    - Modification time: 2\n"
                                            "    - Track ID:          7\n"
                                            "    - Duration:          5000\n"
                                            "    - Layer:             65535\n"
                                            "    - Alternate group:   1\n"
                                            "    - Volume:            256\n"
                                            "    - Matrix:            ") +
                                    IdentityText +
                                    "\n"
                                    "    - Width:             1920.000000\n"
                                    "    - Height:            1.500000\n"
                                    "}");
}

TEST(TKHD, LongFormAndLargestSize)
{
    const auto tkhd = ReadBox<TKHD>(Tkhd(1, {0xFF, 0xFF, 0x80, 0x00}, {0x00, 0x00, 0x00, 0x01}));
    EXPECT_EQ(tkhd->GetDuration(), 5000u);
    EXPECT_EQ(tkhd->GetWidth(), 65535.5f) << "both halves are unsigned";
    EXPECT_EQ(tkhd->GetDisplayableProperties()[11], (DisplayableProperty{"Height", "0.000015"}));
}

TEST(DREF, EntriesAreChildrenWhateverTheCount)
{
    const auto dref = ReadBox<DREF>(Writer().FullHeader(0, 0).U32(5).Append(MakeFullBox("url ", 0, 1)));
    ASSERT_EQ(dref->GetBoxes().size(), 1u);
    const auto url = dref->GetTypedBox<URL>("url ");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->GetFlags(), 1u);
    EXPECT_EQ(dref->ToString(), "[ dref ]\n"
                                "{\n"
                                "    - Version: 0\n"
                                "    - Flags:   0x00000000\n"
                                "}\n"
                                "{\n"
                                "    [ url  ]\n"
                                "    {\n"
                                "        - Version: 0\n"
                                "        - Flags:   0x00000001\n"
                                "    }\n"
                                "}");
}

TEST(DataReferenceEntries, LocationTextIsIgnored)
{
    const auto url = ReadBox<URL>(Writer().FullHeader(0, 0).CString("http://example.com/"));
    EXPECT_EQ(url->GetDisplayableProperties(), (DisplayableProperties{{"Version", "0"}, {"Flags", "0x00000000"}}));
    EXPECT_TRUE(url->GetData().empty());
    const auto urn = ReadBox<URN>(Writer().FullHeader(1, 0).CString("urn").CString("here"));
    EXPECT_EQ(urn->GetName(), "urn ");
    EXPECT_EQ(urn->GetVersion(), 1u);
}

TEST(STSD, SampleEntriesArePlainChildBoxes)
{
    const auto stsd = ReadBox<STSD>(Writer().FullHeader(0, 0).U32(1).Append(MakeBox("hvc1", Bytes(20, 1))));
    ASSERT_EQ(stsd->GetBoxes().size(), 1u);
    EXPECT_EQ(stsd->GetBox("hvc1")->GetData(), Bytes(20, 1));
    EXPECT_EQ(stsd->ToString(), "[ stsd ]\n"
                                "{\n"
                                "    - Version: 0\n"
                                "    - Flags:   0x00000000\n"
                                "}\n"
                                "{\n"
                                "    [ hvc1 ]\n"
                                "}");
    EXPECT_EQ(ErrorOf([] { ReadBox<STSD>(Writer().FullHeader(0, 0).U16(1)); }), NotEnoughData);
}

TEST(FRMA, DataFormat)
{
    const auto frma = ReadBox<FRMA>(Writer().Chars("hvc1").Chars("rest"));
    EXPECT_EQ(frma->GetDataFormat(), "hvc1");
    EXPECT_EQ(frma->ToString(), "[ frma ]\n{\n    - Data format: hvc1\n}");
}

TEST(SCHM, SchemeURIOnlyWithFlagBitZero)
{
    const auto without = ReadBox<SCHM>(Writer().FullHeader(0, 0).Chars("cenc").U32(0x10000).CString("ignored"));
    EXPECT_EQ(without->GetSchemeType(), "cenc");
    EXPECT_EQ(without->GetSchemeVersion(), 0x10000u);
    EXPECT_EQ(without->GetSchemeURI(), "");
    EXPECT_EQ(without->ToString(), "[ schm ]\n"
                                   "{\n"
                                   "    - Version:        0\n"
                                   "    - Flags:          0x00000000\n"
                                   "    - Scheme type:    cenc\n"
                                   "    - Scheme version: 65536\n"
                                   "    - Scheme URI:     \n"
                                   "}");

    EXPECT_EQ(ReadBox<SCHM>(Writer().FullHeader(0, 1).Chars("cenc").U32(1).CString("http://x"))->GetSchemeURI(), "http://x");
    EXPECT_EQ(ErrorOf([] { ReadBox<SCHM>(Writer().FullHeader(0, 1).Chars("cenc").U32(1).Chars("http://x")); }), NotEnoughData);
}

TEST(SCHM, QuickTimeFilesUsePascalURIs)
{
    const Bytes schm = MakeFullBox("schm", 0, 1, Writer().Chars("cbcs").U32(1).PString("uri"));
    const auto file = ParseBytes(Concat({MakeBox("ftyp", Writer().Chars("qt  ").U32(0)), MakeBox("sinf", MakeBox("schi", {})), schm}));
    EXPECT_EQ(file->GetTypedBox<SCHM>("schm")->GetSchemeURI(), "uri");
}
