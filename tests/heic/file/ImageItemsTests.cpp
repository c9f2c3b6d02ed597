// The images a file holds besides its primary one, and each converted with its own metadata.

#include "heic/conversion/Converter.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ImageItems.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;

    // Four pictures of a burst (the second one primary) besides everything that is not an
    // image of its own: a thumbnail, a hidden picture, an auxiliary picture, the tiles of a
    // grid (the grid is an image), an Exif item for the third picture.
    struct Burst
    {
        // Builds the file in memory; each test turns its Bytes() into a file in a temporary folder
        // before opening it.
        HEICWriter writer;
        // The four burst pictures in the order they were added, so pictures[1] is the primary and
        // pictures[2] is the one the Exif item describes.
        std::vector<HEIC::ItemID> pictures;
        // Both stay 0 until the constructor stores the IDs the writer hands back.
        HEIC::ItemID grid = 0;
        HEIC::ItemID exif = 0;

        Burst()
        {
            // Each picture has its own size and colour, so converting the wrong item shows in the
            // output's dimensions or its centre colour.
            pictures.push_back(writer.AddHEVCImage(32, 32, SolidPictureHEVC(32, 32, red)));
            pictures.push_back(writer.AddHEVCImage(48, 32, SolidPictureHEVC(48, 32, green)));
            // The thumbnail belongs to the primary and must not appear among the top-level images.
            writer.AddThumbnail(16, 16, SolidPictureHEVC(16, 16, green), pictures[1]);
            pictures.push_back(writer.AddHEVCImage(32, 48, SolidPictureHEVC(32, 48, blue)));
            const HEIC::ItemID hidden = writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, yellow));
            HEICTest::ItemInfo hiddenInfo;
            // Setting this item's flags to 1 is what the expected lists rely on to keep the yellow
            // 16x16 picture out of them.
            hiddenInfo.flags = 1;
            writer.SetItemInfo(hidden, hiddenInfo);
            // Carries an auxC property and is tied to pictures[0] by the auxl reference below,
            // which keeps it out of the top-level list.
            const HEIC::ItemID alpha = writer.AddHEVCImage(
                32, 32, SolidPictureHEVC(32, 32, yellow),
                {HEICTest::MakeFullBox("auxC", 0, 0, {'u', 'r', 'n', ':', 'a', 0})});
            writer.AddReference("auxl", alpha, {pictures[0]});
            const HEIC::ItemID tile = writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, yellow));
            // The same tile is used for both cells; the grid counts as an image of its own while
            // the tile does not.
            grid = writer.AddGrid(1, 2, 32, 16, {tile, tile});
            // Added after the grid, so it comes after the grid in item order.
            pictures.push_back(writer.AddHEVCImage(64, 32, SolidPictureHEVC(64, 32, yellow)));
            // Attached to pictures[2] alone, which lets the conversion test check that Exif goes
            // only with its own picture.
            exif = writer.AddExif(HEICTest::MakeExifTIFF(), pictures[2]);
            // The primary is not the first item added, so the order test can tell primary-first
            // ordering from plain item order.
            writer.SetPrimary(pictures[1]);
        }
    };

    TEST(TopLevelImages, ThePrimaryFirstThenTheOtherImagesInItemOrder)
    {
        TemporaryFolder folder;
        Burst burst;
        const HEIC::File file(folder.Write("burst.heic", burst.writer.Bytes()));
        // Primary first, then the rest in the order they were added: pictures[0], pictures[2], the
        // grid, pictures[3]; the thumbnail, hidden, auxiliary and tile items are absent.
        const std::vector<HEIC::ItemID> expected{burst.pictures[1], burst.pictures[0], burst.pictures[2], burst.grid,
                                                 burst.pictures[3]};
        EXPECT_EQ(HEIC::TopLevelImageIDs(file), expected);
    }

    TEST(TopLevelImages, AGridWithItsThumbnailIsOneImage)
    {
        TemporaryFolder folder;
        HEICWriter writer;
        const HEIC::ItemID tile = writer.AddHEVCImage(16, 16, SolidPictureHEVC(16, 16, red));
        const HEIC::ItemID grid = writer.AddGrid(1, 2, 32, 16, {tile, tile});
        // The thumbnail refers to the grid and the tiles make up the grid, so neither adds an
        // entry.
        writer.AddThumbnail(16, 16, SolidPictureHEVC(16, 16, red), grid);
        writer.SetPrimary(grid);
        const HEIC::File file(folder.Write("one.heic", writer.Bytes()));
        EXPECT_EQ(HEIC::TopLevelImageIDs(file), std::vector<HEIC::ItemID>{grid});
    }

    TEST(DescribingItem, FollowsTheContentDescriptionReference)
    {
        TemporaryFolder folder;
        Burst burst;
        const HEIC::File file(folder.Write("burst.heic", burst.writer.Bytes()));
        EXPECT_EQ(HEIC::DescribingItem(file, burst.pictures[2], "Exif"), burst.exif);
        // 0 stands for no describing item: pictures[0] has no Exif.
        EXPECT_EQ(HEIC::DescribingItem(file, burst.pictures[0], "Exif"), 0u);
        // The burst holds no mime item with that content type, so nothing is found even for the
        // picture that does have Exif.
        EXPECT_EQ(HEIC::DescribingItem(file, burst.pictures[2], "mime", "application/rdf+xml"), 0u);
    }

    // An image chosen by item is converted at its own size, with the Exif data that describes
    // it and none of another image's.
    TEST(ItemConversion, ConvertsTheChosenImageWithItsOwnMetadata)
    {
        TemporaryFolder folder;
        Burst burst;
        const std::string source = folder.Write("burst.heic", burst.writer.Bytes());

        struct Case
        {
            HEIC::ItemID item;
            uint64_t width, height;
            HEICTest::RGBColour colour;
            bool exif;
        };
        // The cases leave out the primary, so a converter that ignored itemID and took the primary
        // would fail every one of them.
        for (const Case& c : {Case{burst.pictures[0], 32, 32, red, false}, Case{burst.pictures[2], 32, 48, blue, true},
                              Case{burst.pictures[3], 64, 32, yellow, false}})
        {
            SCOPED_TRACE("item " + std::to_string(c.item));
            HEIC::ConversionOptions options;
            options.image = HEIC::ImageChoice::Item;
            options.itemID = c.item;
            // Named after the item, so each case writes a JPEG of its own.
            const std::string destination = folder / ("item" + std::to_string(c.item) + ".jpg");
            HEIC::Converter converter;
            const ConversionRun run = RunConverter(
                converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
            // ASSERT ends the test on a conversion error, since there would be no output to
            // decode.
            ASSERT_EQ(run.error, "");
            const DecodedImage picture = DecodeJPEG(ReadFileBytes(destination));
            EXPECT_EQ(picture.width, c.width);
            EXPECT_EQ(picture.height, c.height);
            // Each picture is one solid colour, so the centre pixel shows which item was
            // converted.
            ExpectColourAt(picture, c.width / 2, c.height / 2, c.colour);
            // Only pictures[2] has an Exif item, so the Make tag must appear in its JPEG and in no
            // other.
            EXPECT_EQ(HEICTest::ReadExifTags(destination).count("Exif.Image.Make"), c.exif ? 1u : 0u);
        }
    }

    TEST(ItemConversion, NoItemIsABadItem)
    {
        TemporaryFolder folder;
        Burst burst;
        const std::string source = folder.Write("burst.heic", burst.writer.Bytes());
        HEIC::ConversionOptions options;
        // itemID is left as ConversionOptions initialises it, and choosing by item must then fail
        // rather than fall back to another image.
        options.image = HEIC::ImageChoice::Item;
        HEIC::Converter converter;
        const ConversionRun run = RunConverter(
            converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(folder / "out.jpg"), options); });
        EXPECT_EQ(run.error, "Bad item ID");
    }
}
