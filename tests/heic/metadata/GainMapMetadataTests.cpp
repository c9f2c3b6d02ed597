// The gain map metadata readers against the published formula and the byte layouts of Apple's
// maker note and ISO 21496-1.

#include "heic/metadata/AppleMakerNote.hpp"
#include "heic/metadata/GainMapDescription.hpp"
#include "heic/metadata/GainMapXMP.hpp"
#include "tests/fixtures/GainMapFixtures.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

namespace
{
    using HEICTest::Fraction;
    using HEICTest::ISOGainMapFields;

    // resize makes room first, then the TIFF data is copied from offset 6 on, giving 6 +
    // tiff.size() bytes.
    std::vector<uint8_t> ExifPayload(const std::vector<uint8_t>& tiff)
    {
        const std::string identifier("Exif\0\0", 6);
        std::vector<uint8_t> payload(identifier.begin(), identifier.end());
        payload.resize(identifier.size() + tiff.size());
        std::copy(tiff.begin(), tiff.end(), payload.begin() + 6);
        return payload;
    }

    // Maker-note pairs and the stops Apple's formula gives them, worked out by hand:
    // below 1 for tag 33: 1.8 - 20 * tag48 up to 0.01, 1.601 - 0.101 * tag48 above;
    // from 1: 3 - 70 * tag48 up to 0.01, 2.303 - 0.303 * tag48 above; never below 0.
    struct HeadroomCase
    {
        // The two maker-note values given to AppleHeadroomStops, and the stops expected within
        // 1e-9.
        double tag33;
        double tag48;
        double stops;
    };

    TEST(AppleHeadroom, FollowsThePublishedFormulaOnEachBranch)
    {
        // At the 0.01 boundary the first branch still applies: 1.8 - 20 * 0.01 = 1.6. For 1.2 and
        // 7.6, 2.303 - 2.3028 = 0.0002. For 1.2 and 10, 2.303 - 3.03 is negative and clamps to 0.
        const HeadroomCase cases[] = {
            {0.5, 0.0, 1.8},      {0.5, 0.005, 1.7},   {0.5, 0.01, 1.6},       {0.5, 0.5, 1.5505},
            {0.9, 10.0, 0.591},   {1.0, 0.0, 3.0},     {1.2, 0.004, 2.72},     {1.2, 2.0, 1.697},
            {1.2, 7.6, 0.0002},   {1.2, 10.0, 0.0},    {0.2, 20.0, 0.0},
        };
        for (const HeadroomCase& c : cases)
        {
            EXPECT_NEAR(HEIC::AppleHeadroomStops(c.tag33, c.tag48), c.stops, 1e-9)
                << "tags " << c.tag33 << ", " << c.tag48;
        }
    }

    TEST(AppleHeadroom, MakerNoteTagsAreReadFromTheExifPayload)
    {
        // The reader accepts the TIFF data behind the identifier here and bare just below.
        const auto tags = HEIC::ReadAppleHDRTags(ExifPayload(HEICTest::AppleHDRExifTIFF(0.87864, 0.01234)));
        ASSERT_TRUE(tags);
        EXPECT_NEAR(tags->tag33, 0.87864, 1e-9);
        EXPECT_NEAR(tags->tag48, 0.01234, 1e-9);
        // The bare TIFF data reads the same.
        EXPECT_TRUE(HEIC::ReadAppleHDRTags(HEICTest::AppleHDRExifTIFF(0.87864, 0.01234)));

        // Without tag 48, without a maker note, or with nothing at all: no headroom.
        EXPECT_FALSE(HEIC::ReadAppleHDRTags(ExifPayload(HEICTest::AppleHDRExifTIFF(0.8, std::nullopt))));
        EXPECT_FALSE(HEIC::ReadAppleHDRTags(ExifPayload(HEICTest::MakeExifTIFF())));
        EXPECT_FALSE(HEIC::ReadAppleHDRTags({}));
        // A note cut short in the middle of its directory.
        std::vector<uint8_t> cut = HEICTest::AppleHDRExifTIFF(0.8, 0.1);
        // The reader must return no tags rather than read beyond the shortened vector.
        cut.resize(cut.size() - 20);
        EXPECT_FALSE(HEIC::ReadAppleHDRTags(cut));
    }

    TEST(AppleHeadroom, GainMapXMPGivesTheHeadroomAsAttributeOrElement)
    {
        // Both packets bind the same namespace URI under different prefixes, HDRGainMap and g, so
        // the reader must match by namespace, not by prefix. A packet with the version but no
        // headroom gives none.
        const std::string attribute =
            R"(<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">)"
            R"(<rdf:Description rdf:about="" xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/")"
            R"( HDRGainMap:HDRGainMapVersion="65536" HDRGainMap:HDRGainMapHeadroom="2.5"/></rdf:RDF></x:xmpmeta>)";
        EXPECT_EQ(HEIC::AppleXMPHeadroom(attribute), 2.5);
        const std::string element =
            R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description xmlns:g="http://ns.apple.com/HDRGainMap/1.0/">)"
            R"(<g:HDRGainMapHeadroom>3.25</g:HDRGainMapHeadroom></rdf:Description></rdf:RDF>)";
        EXPECT_EQ(HEIC::AppleXMPHeadroom(element), 3.25);
        EXPECT_FALSE(HEIC::AppleXMPHeadroom(R"(<a xmlns:HDRGainMap="http://ns.apple.com/HDRGainMap/1.0/" HDRGainMap:HDRGainMapVersion="65536"/>)"));
        EXPECT_FALSE(HEIC::AppleXMPHeadroom(""));
    }

    // The packet comes from the file: spellings XML allows are read, look-alikes are not, and a
    // packet of a megabyte of spaces is scanned without trouble.
    TEST(AppleHeadroom, GainMapXMPIsReadAsXMLWritesItAndNothingElse)
    {
        const std::string ns = "http://ns.apple.com/HDRGainMap/1.0/";
        // Whitespace around the equals sign and inside the value, a prefix with a dot and a
        // hyphen, and an exponent are all read. The xh look-alike is passed over for the real
        // attribute. A longer URI, or a prefix never declared with xmlns, gives nothing. So do a
        // word and a value that overflows a double. A megabyte of spaces before the quote still
        // reads, but a value whose quote never closes does not.
        const struct
        {
            std::string packet;
            std::optional<double> headroom;
        } cases[] = {
            {"<d xmlns:h = '" + ns + "' h:HDRGainMapHeadroom = ' 1.5 '/>", 1.5},
            {"<d xmlns:h.x-1=\"" + ns + "\"><h.x-1:HDRGainMapHeadroom>\n 4e0 </h.x-1:HDRGainMapHeadroom></d>", 4.0},
            {"<d xmlns:h=\"" + ns + "\" xh:HDRGainMapHeadroom=\"9\" h:HDRGainMapHeadroom=\"2\"/>", 2.0},
            {"<d xmlns:h=\"" + ns + "extra\" h:HDRGainMapHeadroom=\"2\"/>", std::nullopt},
            {"<d h=\"" + ns + "\" h:HDRGainMapHeadroom=\"2\"/>", std::nullopt},
            {"<d xmlns:h=\"" + ns + "\" h:HDRGainMapHeadroom=\"two\"/>", std::nullopt},
            {"<d xmlns:h=\"" + ns + "\" h:HDRGainMapHeadroom=\"1e999\"/>", std::nullopt},
            {"<d xmlns:h=\"" + ns + "\" h:HDRGainMapHeadroom=" + std::string(1 << 20, ' ') + "\"3\"/>", 3.0},
            {"<d xmlns:h=\"" + ns + "\" h:HDRGainMapHeadroom=\"" + std::string(1 << 20, '1'), std::nullopt},
        };
        for (const auto& [packet, headroom] : cases)
        {
            // Only the first 120 characters go into a failure message, since some packets are a
            // megabyte long.
            EXPECT_EQ(HEIC::AppleXMPHeadroom(packet), headroom) << packet.substr(0, 120);
        }
    }

    TEST(AppleGainMap, CodeTableReproducesApplesGainInTheUltraHDRCoding)
    {
        for (const double headroom : {1.5, 3.249, 8.0})
        {
            const HEIC::GainMapDescription description = HEIC::AppleGainMapDescription(headroom);
            // The maximum is log2 of the headroom, so 8.0 gives 3 stops.
            ASSERT_EQ(description.codeTable.size(), 256u);
            EXPECT_DOUBLE_EQ(description.channels[0].maximum, std::log2(headroom));
            EXPECT_EQ(description.codeTable[0], 0);
            EXPECT_EQ(description.codeTable[255], 255);
            for (int code = 0; code < 256; ++code)
            {
                // Apple: 1 + (headroom - 1) * g, g the stored value under Rec. 709's curve.
                const double coded = code / 255.0;
                // At code 0 the gain is 1, so written must be 0. At 255 linear is 1 and the gain
                // equals the headroom, so written must be 1. This matches the fixed ends above.
                const double linear = coded < 0.081 ? coded / 4.5 : std::pow((coded + 0.099) / 1.099, 1 / 0.45);
                const double appleGain = 1 + (headroom - 1) * linear;
                // Ultra HDR: 2^(max * v), v the written value; half a step of 8 bits off at most.
                const double written = description.codeTable[code] / 255.0;
                // One written step is 1/255 times log2(headroom), and half of it is log2(headroom)
                // / 510. For headroom 8 that is 3/510, about 0.0059.
                const double halfStep = std::log2(headroom) / 510;
                EXPECT_NEAR(std::log2(appleGain), std::log2(headroom) * written, halfStep + 1e-12) << code;
            }
        }
    }

    TEST(ISOGainMapMetadata, FractionsAreReadPerChannelOrForAll)
    {
        // Only one channel is given, and the loop checks that all channels read the same. -1/2 is
        // -0.5, 13/4 is 3.25 and 3/2 is 1.5. The two 1/64 values are not set here, so they come
        // from the fixture's defaults. The maximum capacity of 3.25 is the alternate headroom,
        // 13/4.
        ISOGainMapFields one;
        one.alternateHeadroom = {13, 4};
        one.channels[0].minimum = {-1, 2};
        one.channels[0].maximum = {13, 4};
        one.channels[0].gamma = {3, 2};
        HEIC::GainMapDescription description = HEIC::ParseISOGainMapMetadata(HEICTest::ISOGainMapBytes(one));
        EXPECT_FALSE(description.multichannel);
        EXPECT_EQ(description.hdrCapacityMinimum, 0.0);
        EXPECT_EQ(description.hdrCapacityMaximum, 3.25);
        EXPECT_FALSE(description.baseRenditionIsHDR);
        for (const HEIC::GainMapChannel& channel : description.channels)
        {
            EXPECT_EQ(channel, (HEIC::GainMapChannel{-0.5, 3.25, 1.5, 1.0 / 64, 1.0 / 64}));
        }

        // Flags 0x80 with three channel records read as multichannel. Only channel 2's maximum is
        // set, to 5/2 = 2.5, while channel 0 keeps the fixture's default.
        ISOGainMapFields three;
        three.flags = 0x80;
        three.channels = {{}, {}, {}};
        three.channels[2].maximum = {5, 2};
        description = HEIC::ParseISOGainMapMetadata(HEICTest::ISOGainMapBytes(three));
        EXPECT_TRUE(description.multichannel);
        EXPECT_EQ(description.channels[0].maximum, 2.0);
        EXPECT_EQ(description.channels[2].maximum, 2.5);

        // What the engine writes reads back as it was.
        EXPECT_EQ(HEIC::ParseISOGainMapMetadata(HEIC::ISOGainMapMetadata(description)).channels,
                  description.channels);
    }

    TEST(ISOGainMapMetadata, DamagedOrUnusableMetadataIsRefusedWithAReason)
    {
        // Each case starts from default bytes and changes one field, so it differs from a readable
        // record in that field only.
        const auto with = [](auto change) {
            ISOGainMapFields fields;
            change(fields);
            return HEICTest::ISOGainMapBytes(fields);
        };
        std::vector<uint8_t> cutShort = HEICTest::ISOGainMapBytes();
        // Three bytes short of the end. An empty vector must give the same reason.
        cutShort.resize(cutShort.size() - 3);
        const struct
        {
            const char* what;
            std::vector<uint8_t> bytes;
            const char* reason;
        } cases[] = {
            {"cut short", cutShort, "cut short"},
            {"empty", {}, "cut short"},
            {"newer minimum version", with([](ISOGainMapFields& f) { f.minimumVersion = 1; }), "version 1"},
            {"zero denominator", with([](ISOGainMapFields& f) { f.channels[0].gamma = {1, 0}; }), "zero denominator"},
            {"HDR base", with([](ISOGainMapFields& f) { f.baseHeadroom = {3, 1}; }), "HDR base"},
            {"maximum below minimum",
             with([](ISOGainMapFields& f) { f.channels[0].minimum = {3, 1}; }), "cannot be applied"},
            {"zero gamma", with([](ISOGainMapFields& f) { f.channels[0].gamma = {0, 1}; }), "cannot be applied"},
            {"equal headrooms", with([](ISOGainMapFields& f) { f.alternateHeadroom = {0, 1}; }), "out of order"},
            {"huge maximum", with([](ISOGainMapFields& f) { f.channels[0].maximum = {2000000, 1}; }), "out of range"},
        };
        // A parse that returns fails the case. A throw must be std::runtime_error with the reason
        // somewhere in its message.
        for (const auto& c : cases)
        {
            try
            {
                HEIC::ParseISOGainMapMetadata(c.bytes);
                ADD_FAILURE() << c.what << " was read";
            }
            catch (const std::runtime_error& error)
            {
                EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << c.what << ": " << error.what();
            }
        }
    }

    TEST(GainMapXMP, PacketsReadBackWithTheUltraHDRProperties)
    {
        // Headroom 4.0 gives log2(4) = 2 stops, which shows as GainMapMax and HDRCapacityMax.
        HEIC::GainMapDescription description = HEIC::AppleGainMapDescription(4.0);
        const auto gainMap = HEICTest::XMPProperties(HEIC::GainMapXMPPacket(description));
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.Version"), "1.0");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.GainMapMin"), "0");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.GainMapMax"), "2");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.Gamma"), "1");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.OffsetSDR"), "0");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.OffsetHDR"), "0");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.HDRCapacityMin"), "0");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.HDRCapacityMax"), "2");
        EXPECT_EQ(gainMap.at("Xmp.hdrgm.BaseRenditionIsHDR"), "False");

        // The primary's own packet keeps its properties and gains the directory.
        const auto primary =
            HEICTest::XMPProperties(HEIC::PrimaryXMPWithGainMap(HEICTest::MakeXMPPacket(), 4321));
        // The fixture's own title survives beside the added properties.
        EXPECT_EQ(primary.at("Xmp.dc.title"), "lang=\"x-default\" Harbour at dusk");
        EXPECT_EQ(primary.at("Xmp.hdrgm.Version"), "1.0");
        // The directory's first item is the primary and its second the gain map, with the length
        // passed in, 4321.
        EXPECT_EQ(primary.at("Xmp.Container.Directory[2]/Container:Item/Item:Semantic"), "GainMap");
        EXPECT_EQ(primary.at("Xmp.Container.Directory[2]/Container:Item/Item:Length"), "4321");
        EXPECT_EQ(primary.at("Xmp.Container.Directory[1]/Container:Item/Item:Semantic"), "Primary");
        // An empty packet still gets a result. A string that is not XMP gives an empty one rather
        // than a throw.
        EXPECT_FALSE(HEIC::PrimaryXMPWithGainMap("", 10).empty());
        EXPECT_TRUE(HEIC::PrimaryXMPWithGainMap("<not xmp/>", 10).empty());
    }
}
