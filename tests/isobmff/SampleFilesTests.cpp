/*
 * Parses real HEIC samples from HEIC_SAMPLES_DIR and skips a test when its file is absent. Each
 * test walks the parsed tree the way a reader would: from pitm to the primary item's ID, then to
 * its type in iinf, and then to its properties in ipco, its references in iref or its location in
 * iloc.
 */
#include "isobmff/ISOBMFF.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace ISOBMFF;

namespace
{
    // Returns null rather than failing when the sample is missing, so the caller can skip.
    // SkipMdatData leaves image data unread, which is why the mdat box has no data later.
    std::shared_ptr<File> ParseSample(const std::string& name)
    {
        const std::filesystem::path path = std::filesystem::path(HEIC_SAMPLES_DIR) / name;
        if (!std::filesystem::exists(path))
        {
            return nullptr;
        }
        BinaryFileStream stream(path.string());
        Parser parser;
        parser.AddOption(Parser::Options::SkipMdatData);
        parser.Parse(stream);
        return parser.GetFile();
    }

    std::shared_ptr<META> MetaOf(const File& file)
    {
        return file.GetTypedBox<META>("meta");
    }
}

TEST(SampleFiles, SingleCodedImage)
{
    const auto file = ParseSample("autumn_1440x960.heic");
    if (!file)
    {
        GTEST_SKIP() << "sample files are not available";
    }
    EXPECT_EQ(file->GetTypedBox<FTYP>("ftyp")->GetMajorBrand(), "mif1");
    const auto meta = MetaOf(*file);
    ASSERT_NE(meta, nullptr);
    const auto primary = meta->GetTypedBox<PITM>("pitm")->GetItemID();
    EXPECT_EQ(meta->GetTypedBox<IINF>("iinf")->GetItemInfo(primary)->GetItemType(), "hvc1");

    const auto ipco = meta->GetTypedBox<ContainerBox>("iprp")->GetTypedBox<IPCO>("ipco");
    const auto ispe = ipco->GetTypedBox<ISPE>("ispe");
    ASSERT_NE(ispe, nullptr);
    EXPECT_EQ(ispe->GetDisplayWidth(), 1440u);
    EXPECT_EQ(ispe->GetDisplayHeight(), 960u);

    const auto hvcc = ipco->GetTypedBox<HVCC>("hvcC");
    ASSERT_NE(hvcc, nullptr);
    ASSERT_EQ(hvcc->GetArrays().size(), 3u);
    // The hvcC of this sample holds three NAL unit arrays, and the first has unit type 32.
    EXPECT_EQ(hvcc->GetArrays()[0]->GetNALUnitType(), 32u);
    EXPECT_NE(file->GetBox("mdat"), nullptr);
    EXPECT_TRUE(file->GetBox("mdat")->GetData().empty());
}

TEST(SampleFiles, PhoneGridOfFortyEightTiles)
{
    const auto file = ParseSample("iphone7.heic");
    if (!file)
    {
        GTEST_SKIP() << "sample files are not available";
    }
    const auto meta = MetaOf(*file);
    const auto primary = meta->GetTypedBox<PITM>("pitm")->GetItemID();
    EXPECT_EQ(meta->GetTypedBox<IINF>("iinf")->GetItemInfo(primary)->GetItemType(), "grid");
    std::shared_ptr<DIMG> tiles;
    // Among the iref children, the dimg whose source is the primary item lists the grid's tiles.
    // If several matched, the last would be kept.
    for (const auto& reference : meta->GetTypedBox<IREF>("iref")->GetBoxes())
    {
        const auto dimg = std::dynamic_pointer_cast<DIMG>(reference);
        if (dimg && dimg->GetFromItemID() == primary)
        {
            tiles = dimg;
        }
    }
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->GetToItemIDs().size(), 48u);
}

TEST(SampleFiles, GridRecordInItemData)
{
    const auto file = ParseSample("grid_960x640.heic");
    if (!file)
    {
        GTEST_SKIP() << "sample files are not available";
    }
    const auto meta = MetaOf(*file);
    const auto primary = meta->GetTypedBox<PITM>("pitm")->GetItemID();
    bool found = false;
    for (const auto& item : meta->GetTypedBox<ILOC>("iloc")->GetItems())
    {
        if (item->GetItemID() == primary)
        {
            found = true;
            // Construction method 1 means the item's data sits in meta's idat box, which is
            // checked next.
            EXPECT_EQ(item->GetConstructionMethod(), 1u);
        }
    }
    EXPECT_TRUE(found);
    EXPECT_NE(meta->GetBox("idat"), nullptr);
}
