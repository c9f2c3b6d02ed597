// The metadata the encoders write: where each piece goes in the file and in what form.

#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/PNGEncoder.hpp"
#include "heic/metadata/ColourProfiles.hpp"
#include "tests/fixtures/CodecTestSupport.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    // Gives the segment form, the identifier followed by the TIFF data, so the PNG test can drop
    // exactly its first six bytes.
    Bytes ExifPayload()
    {
        const Bytes tiff = HEICTest::MakeExifTIFF();
        Bytes payload = {'E', 'x', 'i', 'f', 0, 0};
        payload.insert(payload.end(), tiff.begin(), tiff.end());
        return payload;
    }

    // Fills all three pieces, so each encoder has a profile, Exif and XMP to place.
    HEIC::PictureMetadata Metadata()
    {
        HEIC::PictureMetadata metadata;
        metadata.exif = ExifPayload();
        metadata.iccProfile = HEIC::MakeProfileForColourDescription(12, 13);
        metadata.xmp = HEICTest::MakeXMPPacket();
        return metadata;
    }

    // Three bytes per pixel for the 4x2 size: 4 * 2 * 3 = 24 bytes, all 128.
    const Bytes pixels(4 * 2 * 3, 128);
    constexpr HEIC::ImageSize size{4, 2};

    TEST(CodecMetadataTest, JPEGCarriesProfileThenExifThenXMP)
    {
        const HEIC::PictureMetadata metadata = Metadata();
        ASSERT_FALSE(metadata.iccProfile.empty());
        HEIC::JPEGEncoder encoder(90);
        encoder.SetMetadata(metadata);
        Bytes jpeg;
        encoder.EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size), jpeg);

        std::vector<std::string> order;
        // A 0xE2 segment counts as the profile. A 0xE1 segment counts as Exif only when its data
        // equals the whole payload, identifier included. Any other 0xE1 segment must be XMP.
        for (const CodecTest::JPEGSegment& segment : CodecTest::ReadJPEGSegments(jpeg))
        {
            if (segment.marker == 0xE2)
            {
                order.push_back("ICC");
            }
            else if (segment.marker == 0xE1 && segment.data == metadata.exif)
            {
                order.push_back("Exif");
            }
            else if (segment.marker == 0xE1)
            {
                // 29 bytes with the terminating zero, which the explicit length keeps. Without it
                // the constructor would stop at the zero.
                const std::string identifier("http://ns.adobe.com/xap/1.0/\0", 29);
                ASSERT_GE(segment.data.size(), identifier.size());
                EXPECT_EQ(std::string(segment.data.begin(), segment.data.begin() + 29), identifier);
                EXPECT_EQ(std::string(segment.data.begin() + 29, segment.data.end()), metadata.xmp);
                order.push_back("XMP");
            }
        }
        // Segments other than these are ignored. A missing, repeated or reordered piece changes
        // the vector.
        EXPECT_EQ(order, (std::vector<std::string>{"ICC", "Exif", "XMP"}));
    }

    TEST(CodecMetadataTest, PNGCarriesProfileExifAndXMPBeforeTheImageData)
    {
        const HEIC::PictureMetadata metadata = Metadata();
        HEIC::PNGEncoder encoder;
        encoder.SetMetadata(metadata);
        Bytes png;
        encoder.EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size), png);

        std::vector<std::string> types;
        for (const HEICTest::PNGChunk& chunk : HEICTest::ReadPNGChunks(png))
        {
            types.push_back(chunk.type);
            if (chunk.type == "eXIf")
            {
                // The TIFF data alone: PNG has no room for the JPEG segment's identifier.
                EXPECT_EQ(chunk.data, Bytes(metadata.exif.begin() + 6, metadata.exif.end()));
            }
            if (chunk.type == "iTXt")
            {
                // 22 bytes: the 17-character keyword, its terminating zero, the flag and method
                // bytes for uncompressed text, and empty language and translated keywords. The
                // packet follows them directly.
                const std::string header("XML:com.adobe.xmp\0\0\0\0\0", 22);
                EXPECT_EQ(std::string(chunk.data.begin(), chunk.data.end()), header + metadata.xmp);
            }
        }
        // All three metadata chunks, in this order, must sit between IHDR and IDAT.
        EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "iCCP", "eXIf", "iTXt", "IDAT", "IEND"}));

        // The same encoder without metadata writes none.
        encoder.SetMetadata({});
        encoder.EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size), png);
        // Three chunks leave no room for iCCP, eXIf or iTXt, so nothing carries over from the
        // earlier SetMetadata.
        EXPECT_EQ(HEICTest::ReadPNGChunks(png).size(), 3u);
    }

    TEST(CodecMetadataTest, PNGLeavesOutAProfileLibpngRefusesAndStillEncodes)
    {
        HEIC::PictureMetadata metadata;
        // 500 bytes of 7 do not form a profile libpng accepts.
        metadata.iccProfile = Bytes(500, 7);
        HEIC::PNGEncoder encoder;
        encoder.SetMetadata(metadata);
        Bytes png;
        // The encode must neither fail nor throw, and the warning must reach the collected lines.
        const CodecTest::LoggedRun run = CodecTest::RunLogged(
            [&] { encoder.EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size), png); });
        ASSERT_FALSE(run.failed) << run.error;
        for (const HEICTest::PNGChunk& chunk : HEICTest::ReadPNGChunks(png))
        {
            EXPECT_NE(chunk.type, "iCCP");
        }
        EXPECT_FALSE(run.lines.empty()) << "libpng's warning is logged";
    }
}
