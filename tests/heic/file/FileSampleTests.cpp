// HEIC::File on real files made by other software. Each test skips when its file is absent.

#include "tests/heic/file/FileTestSupport.hpp"

#include "isobmff/PropertyBoxes.hpp"
#include "tests/fixtures/ImageRotation.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using HEICTest::ErrorText;

    // Joins the name onto the folder given by HEIC_SAMPLES_DIR.
    std::string SamplePath(const std::string& name)
    {
        return std::string(HEIC_SAMPLES_DIR) + "/" + name;
    }

    // Each test checks this first, then skips, or passes over a case, when the file is absent.
    bool HasSample(const std::string& name)
    {
        return std::filesystem::exists(SamplePath(name));
    }

    // Every stream starts with a parameter set behind a four-byte start code.
    void ExpectDecodableStream(const HEIC::CodedStream& stream)
    {
        // ASSERT returns before the byte reads when the stream is too short for a start code plus
        // one header byte.
        ASSERT_GE(stream.bytes.size(), 5u);
        EXPECT_EQ(stream.bytes[0], 0);
        EXPECT_EQ(stream.bytes[1], 0);
        EXPECT_EQ(stream.bytes[2], 0);
        EXPECT_EQ(stream.bytes[3], 1);
        // The first header byte holds the six-bit NAL unit type above its lowest bit; the shift
        // drops that bit and the mask keeps six.
        EXPECT_EQ((stream.bytes[4] >> 1) & 0x3F, 32); // VPS
    }

    // Walks every item ID and keeps the last one whose type matches, so among several Exif items
    // the one listed last is used; 0 means none matched.
    HEIC::ItemID LastItemOfType(const HEIC::File& file, const std::string& type)
    {
        HEIC::ItemID found = 0;
        for (const HEIC::ItemID id : file.GetItemIDs())
        {
            if (file.GetItemType(id) == type)
            {
                found = id;
            }
        }
        return found;
    }

    // The 4032 by 3024 primary grid is built from 48 tiles of 512 by 512. Eight columns cover 4096
    // and six rows cover 3072, the fewest that reach the output size. The thumbnail is a single
    // coded stream of 320 by 240.
    TEST(FileSampleTest, PhonePhotoGridThumbnailAndExif)
    {
        if (!HasSample("iphone7.heic"))
        {
            GTEST_SKIP() << "sample iphone7.heic is not available";
        }
        const HEIC::File file(SamplePath("iphone7.heic"));
        ASSERT_FALSE(file.IsJPEG());

        const HEIC::ItemID primary = file.GetPrimaryItemID();
        EXPECT_EQ(file.GetItemType(primary), "grid");
        EXPECT_EQ(file.GetImageSize(primary), (HEIC::ImageSize{4032, 3024}));

        std::vector<HEIC::CodedStream> tiles;
        file.GetCodedData(primary, tiles);
        ASSERT_EQ(tiles.size(), 48u);
        for (const auto& tile : tiles)
        {
            EXPECT_EQ(tile.size, (HEIC::ImageSize{512, 512}));
            ExpectDecodableStream(tile);
        }

        const auto colour = file.GetColourInformation(primary);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->GetColourType(), "prof");
        EXPECT_FALSE(colour->GetICCProfile().empty());
        // A rotation property is present, with angle 0.
        const auto rotation = HEICTest::RotationOf(file, primary);
        ASSERT_NE(rotation, nullptr);
        EXPECT_EQ(rotation->GetAngle(), 0);

        const HEIC::ItemID thumbnail = file.GetThumbnailItemID();
        ASSERT_NE(thumbnail, 0u);
        EXPECT_EQ(file.GetItemType(thumbnail), "hvc1");
        std::vector<HEIC::CodedStream> thumbnailStream;
        file.GetCodedData(thumbnail, thumbnailStream);
        ASSERT_EQ(thumbnailStream.size(), 1u);
        EXPECT_EQ(thumbnailStream[0].size, (HEIC::ImageSize{320, 240}));
        ExpectDecodableStream(thumbnailStream[0]);

        const HEIC::ItemID exif = LastItemOfType(file, "Exif");
        ASSERT_NE(exif, 0u);
        std::vector<uint8_t> exifData;
        file.GetItemData(exif, exifData);
        // At least 11 bytes, so the six bytes from index 4 to 9 read below exist.
        ASSERT_GT(exifData.size(), 10u);
        // After the 4-byte offset: "Exif\0\0" and a TIFF header, or the TIFF header itself.
        const std::string afterOffset(exifData.begin() + 4, exifData.begin() + 10);
        EXPECT_TRUE(afterOffset == std::string("Exif\0\0", 6) || afterOffset.substr(0, 2) == "MM" ||
                    afterOffset.substr(0, 2) == "II")
            << afterOffset;
    }

    TEST(FileSampleTest, RotatedPhotoReportsItsRotation)
    {
        if (!HasSample("portrait_rotated.heic"))
        {
            GTEST_SKIP() << "sample portrait_rotated.heic is not available";
        }
        const HEIC::File file(SamplePath("portrait_rotated.heic"));
        const auto rotation = HEICTest::RotationOf(file, file.GetPrimaryItemID());
        ASSERT_NE(rotation, nullptr);
        EXPECT_EQ(rotation->GetAngle(), 3);
    }

    TEST(FileSampleTest, GridsYieldTheirTiles)
    {
        struct Case
        {
            const char* name;
            size_t tileCount;
            HEIC::ImageSize tileSize;
        };
        const Case cases[] = {
            {"grid_960x640.heic", 4, {480, 320}}, // grid record in "idat"
            {"RGB_8__29x100.heif", 1, {64, 100}}, // tile larger than the 29 x 100 output
        };
        // any stays false only when no case's file exists; the test then skips instead of passing
        // with nothing checked.
        bool any = false;
        for (const Case& c : cases)
        {
            if (!HasSample(c.name))
            {
                continue;
            }
            any = true;
            SCOPED_TRACE(c.name);
            const HEIC::File file(SamplePath(c.name));
            const HEIC::ItemID primary = file.GetPrimaryItemID();
            ASSERT_EQ(file.GetItemType(primary), "grid");

            // The grid record is the grid item's own payload, read through GetItemData.
            std::vector<uint8_t> record;
            file.GetItemData(primary, record);
            ASSERT_GE(record.size(), 8u);
            EXPECT_EQ(record[0], 0); // grid record version

            std::vector<HEIC::CodedStream> tiles;
            file.GetCodedData(primary, tiles);
            ASSERT_EQ(tiles.size(), c.tileCount);
            for (const auto& tile : tiles)
            {
                EXPECT_EQ(tile.size, c.tileSize);
                ExpectDecodableStream(tile);
            }
        }
        if (!any)
        {
            GTEST_SKIP() << "no samples available";
        }
    }

    // For a single coded image, the size of its one stream equals the image size property.
    TEST(FileSampleTest, SingleCodedImages)
    {
        struct Case
        {
            const char* name;
            HEIC::ImageSize size;
        };
        const Case cases[] = {
            {"autumn_1440x960.heic", {1440, 960}},
            {"bird_burst.heic", {1280, 720}},
        };
        bool any = false;
        for (const Case& c : cases)
        {
            if (!HasSample(c.name))
            {
                continue;
            }
            any = true;
            SCOPED_TRACE(c.name);
            const HEIC::File file(SamplePath(c.name));
            const HEIC::ItemID primary = file.GetPrimaryItemID();
            std::vector<HEIC::CodedStream> streams;
            file.GetCodedData(primary, streams);
            ASSERT_EQ(streams.size(), 1u);
            ExpectDecodableStream(streams[0]);
            EXPECT_EQ(streams[0].size, c.size);
            EXPECT_EQ(file.GetImageSize(primary), c.size);
        }
        if (!any)
        {
            GTEST_SKIP() << "no samples available";
        }
    }

    // Each file that is present opens without item references and still yields one stream; absent
    // files are passed over.
    TEST(FileSampleTest, FilesWithoutItemReferencesOpen)
    {
        for (const char* name : {"L_8__128x128.heif", "RGB_10__128x128.heif"})
        {
            if (!HasSample(name))
            {
                continue;
            }
            SCOPED_TRACE(name);
            const HEIC::File file(SamplePath(name));
            EXPECT_FALSE(file.IsJPEG());
            const HEIC::ItemID primary = file.GetPrimaryItemID();
            EXPECT_EQ(file.GetImageSize(primary), (HEIC::ImageSize{128, 128}));
            std::vector<HEIC::CodedStream> streams;
            file.GetCodedData(primary, streams);
            ASSERT_EQ(streams.size(), 1u);
            ExpectDecodableStream(streams[0]);
        }
    }

    // An overlay is not split into coded streams, so the list stays empty.
    TEST(FileSampleTest, OverlayPrimaryYieldsNoStreams)
    {
        if (!HasSample("overlay_1000x680.heic"))
        {
            GTEST_SKIP() << "sample overlay_1000x680.heic is not available";
        }
        const HEIC::File file(SamplePath("overlay_1000x680.heic"));
        const HEIC::ItemID primary = file.GetPrimaryItemID();
        EXPECT_EQ(file.GetItemType(primary), "iovl");
        std::vector<HEIC::CodedStream> streams;
        file.GetCodedData(primary, streams);
        EXPECT_TRUE(streams.empty());
    }

    TEST(FileSampleTest, JPEGUnderAHEICName)
    {
        if (!HasSample("jpeg_named.heic"))
        {
            GTEST_SKIP() << "sample jpeg_named.heic is not available";
        }
        EXPECT_TRUE(HEIC::File(SamplePath("jpeg_named.heic")).IsJPEG());
    }

    // An empty file fails as a short read, while files with content that cannot be parsed get the
    // structural message.
    TEST(FileSampleTest, BrokenFilesFailWithTheirTexts)
    {
        struct Case
        {
            const char* name;
            const char* expected;
        };
        const Case cases[] = {
            {"empty.heic", "Invalid read - Not enough data available"},
            {"truncated.heic", "File is not a valid HEIC file"},
            {"corrupted.heic", "File is not a valid HEIC file"},
        };
        for (const Case& c : cases)
        {
            if (!HasSample(c.name))
            {
                continue;
            }
            SCOPED_TRACE(c.name);
            EXPECT_EQ(ErrorText([&] { HEIC::File file(SamplePath(c.name)); }), c.expected);
        }
    }
}
