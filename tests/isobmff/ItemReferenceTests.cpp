#include "BoxBuilder.hpp"
#include "ErrorMatchers.hpp"

#include "isobmff/ItemBoxes.hpp"
#include "isobmff/Parser.hpp"

#include <gtest/gtest.h>

using namespace ISOBMFF;
using namespace BoxBuilder;

namespace
{
    std::shared_ptr<SingleItemTypeReferenceBox> OnlyReference(const IREF& iref)
    {
        EXPECT_EQ(iref.GetBoxes().size(), 1u);
        return std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(iref.GetBoxes().at(0));
    }
}

TEST(IREF, Version0ReadsShortIDs)
{
    const auto iref = ReadBox<IREF>(Writer().FullHeader(0, 0).Append(MakeBox("dimg", Writer().U16(1).U16(4).U16(2).U16(3).U16(4).U16(5))));
    const auto dimg = iref->GetTypedBox<DIMG>("dimg");
    ASSERT_NE(dimg, nullptr);
    EXPECT_EQ(dimg->GetFromItemID(), 1u);
    EXPECT_EQ(dimg->GetToItemIDs(), (std::vector<uint32_t>{2, 3, 4, 5}));
    EXPECT_TRUE(dimg->GetData().empty());
    EXPECT_EQ(iref->ToString(), "[ iref ]\n"
                                "{\n"
                                "    - Version: 0\n"
                                "    - Flags:   0x00000000\n"
                                "}\n"
                                "{\n"
                                "    [ dimg ]\n"
                                "    {\n"
                                "        - From item ID: 1\n"
                                "        - To item IDs:  2, 3, 4, 5\n"
                                "    }\n"
                                "}");
}

TEST(IREF, Version1ReadsWideIDsWithAShortCount)
{
    const auto iref = ReadBox<IREF>(Writer().FullHeader(1, 0).Append(MakeBox("thmb", Writer().U32(70000).U16(2).U32(70001).U32(1))));
    const auto thmb = std::dynamic_pointer_cast<THMB>(OnlyReference(*iref));
    ASSERT_NE(thmb, nullptr);
    EXPECT_EQ(thmb->GetFromItemID(), 70000u);
    EXPECT_EQ(thmb->GetToItemIDs(), (std::vector<uint32_t>{70001, 1}));
}

TEST(IREF, OtherVersionsReadNoIDs)
{
    const auto iref = ReadBox<IREF>(Writer().FullHeader(2, 0).Append(MakeBox("cdsc", Writer().U32(1).U16(1).U32(2))));
    const auto cdsc = std::dynamic_pointer_cast<CDSC>(OnlyReference(*iref));
    ASSERT_NE(cdsc, nullptr);
    EXPECT_EQ(cdsc->GetFromItemID(), 0u);
    EXPECT_TRUE(cdsc->GetToItemIDs().empty());
    EXPECT_TRUE(cdsc->GetData().empty());
}

TEST(IREF, KeepsReferencesOfUnknownTypesAsPlainBoxes)
{
    const Bytes unknown = Writer().U16(2).U16(1).U16(1);
    const auto iref = ReadBox<IREF>(Writer().FullHeader(0, 0).Append(MakeBox("fdel", unknown)).Append(MakeBox("cdsc", Writer().U16(3).U16(0))));
    ASSERT_EQ(iref->GetBoxes().size(), 2u);
    EXPECT_EQ(std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(iref->GetBoxes()[0]), nullptr);
    EXPECT_EQ(iref->GetBoxes()[0]->GetData(), unknown);

    const auto cdsc = iref->GetTypedBox<CDSC>("cdsc");
    EXPECT_TRUE(cdsc->GetToItemIDs().empty());
    EXPECT_EQ(cdsc->GetDisplayableProperties().back(), (DisplayableProperty{"To item IDs", ""}));
}

TEST(IREF, ReferenceShorterThanItsCountFails)
{
    Parser parser;
    EXPECT_EQ(ErrorOf([&] { ReadBox<IREF>(Writer().FullHeader(0, 0).Append(MakeBox("dimg", Writer().U16(1).U16(3).U16(2))), parser); }),
              NotEnoughData);
    // The IREF is withdrawn from the info store on failure too: nothing may keep pointing at
    // a box that is about to be released.
    EXPECT_EQ(parser.GetInfo("iref"), nullptr);
}

TEST(IREF, WithdrawnFromTheInfoStoreAfterReading)
{
    Parser parser;
    ReadBox<IREF>(Writer().FullHeader(0, 0).Append(MakeBox("dimg", Writer().U16(1).U16(0))), parser);
    EXPECT_EQ(parser.GetInfo("iref"), nullptr);
}

TEST(SingleItemTypeReferenceBox, OutsideAnIrefKeepsItsPayload)
{
    const Bytes payload = Writer().U16(1).U16(1).U16(2);
    const auto file = ParseBytes(Concat({MakeBox("free"), MakeBox("thmb", payload)}));
    const auto thmb = file->GetTypedBox<THMB>("thmb");
    ASSERT_NE(thmb, nullptr);
    EXPECT_EQ(thmb->GetFromItemID(), 0u);
    EXPECT_TRUE(thmb->GetToItemIDs().empty());
    EXPECT_EQ(thmb->GetData(), payload);
}

TEST(SingleItemTypeReferenceBox, ReferencesAfterAnIrefAreReadOutsideIt)
{
    const Bytes payload = Writer().U16(1).U16(1).U16(2);
    const auto file = ParseBytes(Concat({MakeBox("free"), MakeFullBox("iref", 0, 0, MakeBox("dimg", payload)), MakeBox("dimg", payload)}));
    const auto boxes = file->GetBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(std::dynamic_pointer_cast<DIMG>(boxes[2])->GetData(), payload);
}

TEST(SingleItemTypeReferenceBox, AddToItemIDAppends)
{
    DIMG dimg;
    dimg.AddToItemID(4);
    dimg.AddToItemID(2);
    EXPECT_EQ(dimg.GetToItemIDs(), (std::vector<uint32_t>{4, 2}));
    EXPECT_EQ(dimg.GetName(), "dimg");
    EXPECT_EQ(SingleItemTypeReferenceBox("auxl").GetName(), "auxl");
}

TEST(IREF, AuxiliaryAndPremultipliedReferencesAreTyped)
{
    const auto iref = ReadBox<IREF>(Writer()
                                        .FullHeader(0, 0)
                                        .Append(MakeBox("auxl", Writer().U16(2).U16(1).U16(1)))
                                        .Append(MakeBox("prem", Writer().U16(1).U16(1).U16(2))));
    ASSERT_EQ(iref->GetBoxes().size(), 2u);
    const auto auxl = std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(iref->GetBoxes()[0]);
    const auto prem = std::dynamic_pointer_cast<SingleItemTypeReferenceBox>(iref->GetBoxes()[1]);
    ASSERT_NE(auxl, nullptr);
    ASSERT_NE(prem, nullptr);
    EXPECT_EQ(auxl->GetName(), "auxl");
    EXPECT_EQ(auxl->GetFromItemID(), 2u);
    EXPECT_EQ(auxl->GetToItemIDs(), std::vector<uint32_t>{1});
    EXPECT_EQ(prem->GetName(), "prem");
    EXPECT_EQ(prem->GetFromItemID(), 1u);
    EXPECT_EQ(prem->GetToItemIDs(), std::vector<uint32_t>{2});
}
