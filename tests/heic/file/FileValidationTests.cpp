// Construction of HEIC::File: which boxes a file needs, in which order they are checked, and
// how a JPEG file under a HEIC name is recognised.

#include "tests/heic/file/FileTestSupport.hpp"

#include <vector>

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::ErrorText;
    using HEICTest::HEICWriter;
    using Part = HEICTest::HEICWriter::Part;

    // One "hvc1" item (ID 1) with "hvcC" and "ispe", a thumbnail (ID 2) with a "thmb"
    // reference to it, so that every box a HEIC file can have is present.
    HEICWriter CompleteFile()
    {
        HEICWriter writer;
        const ByteVector payload = HEICTest::LengthPrefixed({HEICTest::MakeNALUnit(19, {0xAB})});
        const auto image = writer.AddItem("hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(64, 48)});
        const auto thumbnail = writer.AddItem("hvc1", payload, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(8, 6)});
        writer.AddReference("thmb", thumbnail, {image});
        writer.SetPrimary(image);
        // No item reads these bytes; they only give the file idat content.
        writer.AppendIdat({1, 2, 3});
        return writer;
    }

    class FileValidationTest : public HEICTest::FileTest
    {
    protected:
        // Constructs a File from path inside ErrorText and returns the error text, which is empty
        // when construction succeeds; the object is dropped at once.
        std::string Open(const std::string& path)
        {
            return ErrorText([&path] { HEIC::File file(path); });
        }
    };

    TEST_F(FileValidationTest, CompleteFileOpens)
    {
        const HEIC::File file(WriteFixture(CompleteFile()));
        EXPECT_FALSE(file.IsJPEG());
        EXPECT_EQ(file.GetPrimaryItemID(), 1u);
        EXPECT_EQ(file.GetThumbnailItemID(), 2u);
    }

    // Boxes are checked in the order FTYP, META, IINF, ILOC, IPRP, PITM, IPCO, IPMA, and when
    // several are missing the earliest is named. A missing ftyp is reported as such only when the
    // file starts with another box such as free; when meta comes first, the file is taken as not
    // HEIC at all. IREF is not among the required boxes.
    TEST_F(FileValidationTest, ReportsTheFirstMissingBoxInValidationOrder)
    {
        struct Case
        {
            const char* description;
            std::function<void(HEICWriter&)> damage;
            const char* expected;
        };
        // Builds a damage function that drops every listed part. The list is captured by value, so
        // it lives on inside each case.
        const auto omit = [](std::vector<Part> parts)
        {
            return [parts](HEICWriter& writer)
            {
                for (const Part part : parts)
                {
                    writer.Omit(part);
                }
            };
        };
        // Replaces the ftyp with an empty free box at the start, so the file still begins with a
        // well-formed box.
        const auto startWithFree = [](HEICWriter& writer)
        { writer.Omit(Part::FTYP).AddLeadingBox(HEICTest::MakeBox("free", {})); };

        const Case cases[] = {
            {"ftyp missing, file starts with free", startWithFree, "FTYP box is missing"},
            {"ftyp missing, file starts with meta", omit({Part::FTYP}), "File is not a valid HEIC file"},
            {"ftyp and meta missing",
             [&](HEICWriter& writer)
             {
                 startWithFree(writer);
                 writer.Omit(Part::META);
             },
             "FTYP box is missing"},
            {"meta missing", omit({Part::META}), "META box is missing"},
            {"meta missing, brand wrong",
             [](HEICWriter& writer) { writer.Omit(Part::META).SetBrands("mif1", {"mif1"}); }, "META box is missing"},
            // The brands do not decide (see AcceptsAnyBrandWhenThePrimaryImageIsHEVCCoded); the
            // boxes are checked before the primary item's coding.
            {"brands without heic, iinf missing",
             [](HEICWriter& writer) { writer.SetBrands("mif1", {"mif1"}).Omit(Part::IINF); },
             "META.IINF box is missing"},
            {"iinf missing", omit({Part::IINF}), "META.IINF box is missing"},
            {"iinf, iloc, iprp, pitm missing", omit({Part::IINF, Part::ILOC, Part::IPRP, Part::PITM}),
             "META.IINF box is missing"},
            {"iloc missing", omit({Part::ILOC}), "META.ILOC box is missing"},
            {"iloc, iprp, pitm missing", omit({Part::ILOC, Part::IPRP, Part::PITM}), "META.ILOC box is missing"},
            {"iprp missing", omit({Part::IPRP}), "META.IPRP box is missing"},
            {"iprp, pitm missing", omit({Part::IPRP, Part::PITM}), "META.IPRP box is missing"},
            {"pitm missing", omit({Part::PITM}), "META.PITM box is missing"},
            {"pitm, ipco, ipma missing", omit({Part::PITM, Part::IPCO, Part::IPMA}), "META.PITM box is missing"},
            {"ipco missing", omit({Part::IPCO}), "META.IPRP.IPCO box is missing"},
            {"ipco, ipma missing", omit({Part::IPCO, Part::IPMA}), "META.IPRP.IPCO box is missing"},
            {"ipma missing", omit({Part::IPMA}), "META.IPRP.IPMA box is missing"},
            {"iref missing as well as ipma", omit({Part::IREF, Part::IPMA}), "META.IPRP.IPMA box is missing"},
        };

        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            // Each case damages a fresh complete file, so omissions never carry over between
            // cases.
            HEICWriter writer = CompleteFile();
            c.damage(writer);
            EXPECT_EQ(Open(WriteFixture(writer)), c.expected);
        }
    }

    // Dropping any one of these still lets the file open, which the empty error text confirms.
    TEST_F(FileValidationTest, OptionalBoxesMayBeAbsent)
    {
        struct Case
        {
            const char* description;
            std::vector<Part> omitted;
        };
        const Case cases[] = {
            // An absent "iref" is an empty list of references.
            {"iref", {Part::IREF}},
            {"idat", {Part::IDAT}},
            {"hdlr", {Part::HDLR}},
            {"mdat", {Part::MDAT}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            HEICWriter writer = CompleteFile();
            for (const Part part : c.omitted)
            {
                writer.Omit(part);
            }
            EXPECT_EQ(Open(WriteFixture(writer)), "");
        }
    }

    // A file with no references yields its image and has no thumbnail. The second file reuses the
    // same writer, adds a grid over the image and drops iref. With no dimg reference the grid has
    // no tiles, and so no colour to inherit. streams still holds the first stream, so the empty
    // result shows that GetCodedData replaces its contents.
    TEST_F(FileValidationTest, FileWithoutItemReferencesServesItsImage)
    {
        HEICWriter writer;
        const ByteVector slice = HEICTest::MakeNALUnit(19, {0x01, 0x02});
        const auto image =
            writer.AddItem("hvc1", HEICTest::LengthPrefixed({slice}), {HEICTest::HVCCBox({}), HEICTest::ISPEBox(16, 16)});
        writer.SetPrimary(image);

        const HEIC::File file(WriteFixture(writer));
        EXPECT_EQ(file.GetThumbnailItemID(), 0u);
        std::vector<HEIC::CodedStream> streams;
        file.GetCodedData(image, streams);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].size, (HEIC::ImageSize{16, 16}));

        // Without references a grid has no tiles to offer.
        const auto grid = writer.AddGrid(1, 1, 16, 16, {image});
        writer.SetPrimary(grid).Omit(Part::IREF);
        const HEIC::File gridFile(WriteFixture(writer));
        gridFile.GetCodedData(grid, streams);
        EXPECT_TRUE(streams.empty());
        EXPECT_EQ(gridFile.GetColourInformation(grid), nullptr);
    }

    // KeepEmptyReferenceBox writes an iref box with no entries. It is read as no references, so
    // there is no thumbnail.
    TEST_F(FileValidationTest, EmptyReferenceBoxIsValid)
    {
        HEICWriter empty;
        const auto image = empty.AddItem("hvc1", {0, 0, 0, 1, 0x26}, {HEICTest::HVCCBox({}), HEICTest::ISPEBox(1, 1)});
        empty.SetPrimary(image).KeepEmptyReferenceBox();
        const HEIC::File file(WriteFixture(empty));
        EXPECT_EQ(file.GetThumbnailItemID(), 0u);
    }

    // The brand set decides nothing here: with an HEVC-coded primary the file opens, even with
    // "mif1" alone, upper-case "HEIC" or four spaces.
    TEST_F(FileValidationTest, AcceptsAnyBrandWhenThePrimaryImageIsHEVCCoded)
    {
        struct Case
        {
            std::string major;
            std::vector<std::string> compatible;
        };
        const Case cases[] = {
            {"heic", {}},
            {"mif1", {"mif1", "heic"}},
            {"msf1", {"msf1", "hevc", "heic"}},
            {"heix", {"mif1", "heix"}}, // cameras' 10-bit and 4:2:2 files
            {"heim", {"mif1"}},
            {"heis", {"msf1"}},
            {"hevx", {}},
            {"mif1", {"mif1"}},
            {"HEIC", {"HEIC"}},
            {"    ", {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.major);
            HEICWriter writer = CompleteFile();
            writer.SetBrands(c.major, c.compatible);
            EXPECT_EQ(Open(WriteFixture(writer)), "");
        }
    }

    // The primary is accepted when it is an hvc1 or av01 item, or a derived item whose dimg
    // references lead to one, through two levels as in the identity of a grid. A JPEG item, an
    // Exif item, a grid of JPEG and an ID that does not exist are refused. A grid with no tiles is
    // accepted, and so is a grid mixing AV1 and HEVC tiles.
    TEST_F(FileValidationTest, PrimaryImageCodedNeitherInHEVCNorInAV1IsRefused)
    {
        const ByteVector coded{0, 0, 0, 1, 0x26};
        const std::vector<ByteVector> properties{HEICTest::HVCCBox({}), HEICTest::ISPEBox(16, 16)};
        struct Case
        {
            const char* description;
            std::function<HEIC::ItemID(HEICWriter&)> primary;
            const char* expected;
        };
        const Case cases[] = {
            {"hvc1", [&](HEICWriter& w) { return w.AddItem("hvc1", coded, properties); }, ""},
            {"grid of hvc1",
             [&](HEICWriter& w) { return w.AddGrid(1, 1, 16, 16, {w.AddItem("hvc1", coded, properties)}); }, ""},
            {"identity of hvc1",
             [&](HEICWriter& w)
             {
                 const auto source = w.AddItem("hvc1", coded, properties);
                 const auto identity = w.AddItem("iden", {}, {HEICTest::ISPEBox(16, 16)});
                 w.AddReference("dimg", identity, {source});
                 return identity;
             },
             ""},
            {"identity of a grid",
             [&](HEICWriter& w)
             {
                 const auto grid = w.AddGrid(1, 1, 16, 16, {w.AddItem("hvc1", coded, properties)});
                 const auto identity = w.AddItem("iden", {}, {HEICTest::ISPEBox(16, 16)});
                 w.AddReference("dimg", identity, {grid});
                 return identity;
             },
             ""},
            {"overlay of hvc1",
             [&](HEICWriter& w)
             {
                 const auto source = w.AddItem("hvc1", coded, properties);
                 const auto overlay = w.AddItem("iovl", {0, 0, 0, 0, 0, 16, 0, 16, 0, 0, 0, 0}, {});
                 w.AddReference("dimg", overlay, {source});
                 return overlay;
             },
             ""},
            {"AV1", [&](HEICWriter& w) { return w.AddItem("av01", coded, {HEICTest::ISPEBox(16, 16)}); }, ""},
            {"JPEG", [&](HEICWriter& w) { return w.AddItem("jpeg", {0xFF, 0xD8, 0xFF, 0xD9}, {}); },
             "File is neither HEVC nor AV1 encoded"},
            {"grid of AV1",
             [&](HEICWriter& w)
             { return w.AddGrid(1, 1, 16, 16, {w.AddItem("av01", coded, {HEICTest::ISPEBox(16, 16)})}); }, ""},
            {"identity of AV1",
             [&](HEICWriter& w)
             {
                 const auto source = w.AddItem("av01", coded, {HEICTest::ISPEBox(16, 16)});
                 const auto identity = w.AddItem("iden", {}, {HEICTest::ISPEBox(16, 16)});
                 w.AddReference("dimg", identity, {source});
                 return identity;
             },
             ""},
            {"overlay of AV1",
             [&](HEICWriter& w)
             {
                 const auto source = w.AddItem("av01", coded, {HEICTest::ISPEBox(16, 16)});
                 const auto overlay = w.AddItem("iovl", {0, 0, 0, 0, 0, 16, 0, 16, 0, 0, 0, 0}, {});
                 w.AddReference("dimg", overlay, {source});
                 return overlay;
             },
             ""},
            {"grid of JPEG",
             [&](HEICWriter& w)
             { return w.AddGrid(1, 1, 16, 16, {w.AddItem("jpeg", {0xFF, 0xD8, 0xFF, 0xD9}, {})}); },
             "File is neither HEVC nor AV1 encoded"},
            // Nothing says how it is coded; it fails when it is converted.
            {"grid without tiles", [&](HEICWriter& w) { return w.AddGrid(1, 1, 16, 16, {}); }, ""},
            {"grid of AV1 and HEVC",
             [&](HEICWriter& w)
             {
                 return w.AddGrid(1, 2, 32, 16,
                                  {w.AddItem("av01", coded, {HEICTest::ISPEBox(16, 16)}),
                                   w.AddItem("hvc1", coded, properties)});
             },
             ""},
            {"Exif", [&](HEICWriter& w) { return w.AddItem("Exif", {0, 0, 0, 0}, {}); },
             "File is neither HEVC nor AV1 encoded"},
            {"no such item", [&](HEICWriter&) { return HEIC::ItemID{77}; }, "File is neither HEVC nor AV1 encoded"},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            HEICWriter writer;
            // Brands that include heic, so that only the primary's coding can cause a refusal.
            writer.SetBrands("mif1", {"mif1", "heic"});
            // Items of other kinds next to the primary image are ignored.
            writer.AddItem("jpeg", {0xFF, 0xD8, 0xFF, 0xD9}, {});
            writer.AddItem("mime", {'<', 'x', '/', '>'}, {});
            // c.primary runs after the two extra items are added, so those take the lower IDs, and
            // the primary is whatever item the lambda returns.
            writer.SetPrimary(c.primary(writer));
            EXPECT_EQ(Open(WriteFixture(writer)), c.expected);
        }
    }

    TEST_F(FileValidationTest, DamagedFilesAreNotValidHEICFiles)
    {
        // Every case is made by damaging the bytes of one complete file.
        const ByteVector complete = CompleteFile().Bytes();
        struct Case
        {
            const char* description;
            ByteVector bytes;
        };
        ByteVector wrongFirstSize = complete;
        // Byte 3 is the low byte of the first big-endian box size; 4 is less than the eight bytes
        // of a box header.
        wrongFirstSize[3] = 0x04; // "ftyp" of size 4
        ByteVector metaTooLong = complete;
        // Reads the ftyp size from its two low bytes, which holds while that size is below 65536.
        // meta follows ftyp, so meta's size field starts at metaStart.
        const size_t metaStart = (size_t{complete[2]} << 8) | complete[3]; // the "ftyp" size
        // Setting the second byte of meta's size to 0x7F makes that size at least 0x7F0000, which
        // is 8323072 bytes, far more than the file holds.
        metaTooLong[metaStart + 2] = 0x7F;
        // Seven bytes are short of one box header yet get the structural message, unlike the
        // two-byte file further down, which fails as a short read.
        const Case cases[] = {
            {"cut in the middle", ByteVector(complete.begin(), complete.begin() + static_cast<long>(complete.size() / 2))},
            {"cut inside mdat", ByteVector(complete.begin(), complete.end() - 2)},
            {"first box size too small", wrongFirstSize},
            {"meta larger than the file", metaTooLong},
            {"unknown first box", {0, 0, 0, 8, 'a', 'b', 'c', 'd'}},
            {"seven bytes", {0, 0, 0, 8, 'f', 't', 'y'}},
            {"PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}},
            {"almost a JPEG signature", {0xFF, 0xD8, 0xFE, 0x00, 0x10}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.description);
            EXPECT_EQ(Open(WriteFixture(c.bytes)), "File is not a valid HEIC file");
        }
    }

    // The three bytes FF D8 FF are enough for a file to be taken as JPEG, and the last case shows
    // the signature is checked before any box is parsed. A JPEG file answers every item query with
    // empty or zero results. The prefilled data and streams show that those outputs are cleared.
    TEST_F(FileValidationTest, RecognisesAJPEGFileUnderAHEICName)
    {
        const ByteVector cases[] = {
            {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00, 0x00, 0x01},
            {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0x00, 0x00},
            {0xFF, 0xD8, 0xFF},
            // A signature followed by something the parser accepts as a box type.
            {0xFF, 0xD8, 0xFF, 0xE0, 'f', 't', 'y', 'p', 0x00},
        };
        for (const ByteVector& bytes : cases)
        {
            SCOPED_TRACE(testing::PrintToString(bytes));
            const HEIC::File file(WriteFixture(bytes));
            EXPECT_TRUE(file.IsJPEG());

            // A JPEG file has no items.
            EXPECT_EQ(file.GetPrimaryItemID(), 0u);
            EXPECT_EQ(file.GetThumbnailItemID(), 0u);
            EXPECT_TRUE(file.GetItemIDs().empty());
            EXPECT_EQ(file.GetItemType(1), "");
            EXPECT_TRUE(file.GetItemProperties(1).empty());
            EXPECT_EQ(file.GetImageSize(1), (HEIC::ImageSize{0, 0}));
            std::vector<uint8_t> data = {1};
            file.GetItemData(1, data);
            EXPECT_TRUE(data.empty());
            std::vector<HEIC::CodedStream> streams(1);
            file.GetCodedData(1, streams);
            EXPECT_TRUE(streams.empty());
        }
    }

    // An empty file, and the two bytes FF D8 that fall short of the three-byte JPEG signature,
    // fail as short reads. A path in the folder that was never written fails when its stream is
    // opened.
    TEST_F(FileValidationTest, ShortOrUnreadableFilesFailWithTheStreamText)
    {
        EXPECT_EQ(Open(WriteFixture(ByteVector{})), "Invalid read - Not enough data available");
        EXPECT_EQ(Open(WriteFixture(ByteVector{0xFF, 0xD8})), "Invalid read - Not enough data available");
        EXPECT_EQ(Open(folder / "missing.heic"), "Invalid file stream");
    }
}
