// Cutting an XMP packet to fit a format's segments: a standard packet within the limit, and an
// extended packet named by its GUID only when something had to move there.

#include "heic/metadata/XMPPacket.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{
    std::string Packet(const std::string& note, std::size_t padding)
    {
        return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
               "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
               "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\" xmp:Label=\"" +
               note + "\"/></rdf:RDF></x:xmpmeta>\n" + std::string(padding, ' ') + "\n<?xpacket end=\"w\"?>";
    }

    struct SplitCase
    {
        const char* name;
        std::string packet;
        std::size_t limit;
        bool extended; // whether anything must move to an extended packet
    };

    TEST(XMPSplitTest, AnExtendedPacketIsNamedOnlyWhenSomethingMovesThere)
    {
        const SplitCase cases[] = {
            // Larger than the limit only by its padding: written again compactly it fits whole.
            {"padding only", Packet("harbour", 3500), 3000, false},
            {"a long property", Packet(std::string(6000, 'n'), 0), 3000, true},
        };
        for (const SplitCase& test : cases)
        {
            ASSERT_GT(test.packet.size(), test.limit) << test.name;
            const HEIC::SplitXMP split = HEIC::SplitXMPPacket(test.packet, test.limit);
            EXPECT_FALSE(split.standard.empty()) << test.name;
            EXPECT_LE(split.standard.size(), test.limit) << test.name;
            EXPECT_NE(split.standard.find("Rating"), std::string::npos) << test.name;
            EXPECT_EQ(!split.extended.empty(), test.extended) << test.name;
            EXPECT_EQ(split.guid.size(), test.extended ? 32u : 0u) << test.name;
            EXPECT_EQ(split.standard.find("HasExtendedXMP") != std::string::npos, test.extended) << test.name;
        }
    }
}
