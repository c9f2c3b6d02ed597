// exiv2 registers the namespaces of every packet it reads for the whole process, and writing
// any later packet walks all of them: the engine must forget a photo's namespaces once done
// with it, or each photo makes the next slower and the registry grows without end.

#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/metadata/ExifEditing.hpp"
#include "heic/metadata/XMPPacket.hpp"
#include "tests/fixtures/HEICBoxBytes.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    // A packet with a place (so that removing it writes the packet again) and a property of a
    // namespace exiv2 does not know, with 8 KB of it so that it is split.
    std::string PacketWithNamespace(const std::string& ns)
    {
        return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
               "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" xmlns:brv=\"" +
               ns + "\" exif:GPSLatitude=\"52,22.2N\" brv:Note=\"" + std::string(8000, 'n') +
               "\" brv:Place=\"harbour\"/></rdf:RDF></x:xmpmeta>";
    }

    std::vector<uint8_t> JPEGWithXMP(const std::string& packet)
    {
        HEIC::JPEGEncoder encoder(80);
        encoder.SetExifData(HEICTest::ByteWriter().FourCC("Exif").UInt16(0).Append(HEICTest::MakeExifTIFF()).Data());
        encoder.SetXMPPacket(packet);
        const std::vector<uint8_t> pixels(8 * 8 * 3, 0x80);
        std::vector<uint8_t> jpeg;
        encoder.EncodeRows({8, 8}, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, {8, 8}), jpeg);
        return jpeg;
    }

    TEST(XMPNamespaceTest, NamespacesAPacketBringsAreForgottenOnceItIsDone)
    {
        const struct
        {
            const char* operation;
            std::function<bool(const std::string& packet)> run; // true when it did its work
        } operations[] = {
            {"location removal",
             [](const std::string& packet) { return !HEIC::ChangeXMPPacket(packet, {.removeLocation = true}).empty(); }},
            {"orientation reset",
             [](const std::string& packet) { return !HEIC::ChangeXMPPacket(packet, {.resetOrientation = true}).empty(); }},
            {"splitting", [](const std::string& packet) { return !HEIC::SplitXMPPacket(packet, 5000).extended.empty(); }},
            {"a JPEG file's capture time",
             [](const std::string& packet) { return HEIC::JPEGCaptureTime(JPEGWithXMP(packet)).has_value(); }},
        };
        int index = 0;
        for (const auto& operation : operations)
        {
            SCOPED_TRACE(operation.operation);
            const std::string ns = "http://brivant.test/ns/" + std::to_string(index++) + "/";
            ASSERT_TRUE(operation.run(PacketWithNamespace(ns)));
            EXPECT_EQ(Exiv2::XmpProperties::prefix(ns), "");
            // Forgetting them does not keep the next photo with the same namespace from being read.
            EXPECT_TRUE(operation.run(PacketWithNamespace(ns)));
        }
    }
}
