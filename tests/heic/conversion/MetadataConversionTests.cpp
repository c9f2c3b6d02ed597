// What converted files carry besides their pixels: Exif data and XMP packets kept together,
// with the location removed on request, orientation tags that match the pixels, colour
// profiles made for files that only describe their colours, conversion to sRGB, and file times
// taken from the photo.

#include "heic/conversion/Converter.hpp"
#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"
#include "tests/fixtures/OutputReading.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <md5.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <sys/time.h>

namespace
{
    using namespace ConverterTest;
    using HEICTest::HEICWriter;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::OutputFormat;

    // The explicit length keeps the terminating NUL in the identifier. Building the string from
    // the literal alone would stop at the first NUL and drop it, so prefix checks against APP1
    // payloads would accept too much.
    const std::string xmpIdentifier("http://ns.adobe.com/xap/1.0/\0", 29);
    const std::string extensionIdentifier("http://ns.adobe.com/xmp/extension/\0", 35);

    // Each call builds a fresh Converter and runs Convert inside RunConverter. RunConverter
    // returns the ConversionRun whose error text and log lines the tests check.
    ConversionRun ConvertWith(const std::string& source, const std::string& destination,
                              const HEIC::ConversionOptions& options)
    {
        HEIC::Converter converter;
        return RunConverter(converter, [&] { converter.Convert(HEIC::Path(source), HEIC::Path(destination), options); });
    }

    // keepEXIF defaults to true, so Options(format) alone asks for the metadata to be carried;
    // tests pass false only to check that it is dropped.
    HEIC::ConversionOptions Options(Format format, bool keepEXIF = true)
    {
        HEIC::ConversionOptions options;
        options.format = format;
        options.keepEXIF = keepEXIF;
        return options;
    }

    // Matches a substring anywhere in any log line, so callers can look for a message without
    // knowing its full wording or position.
    bool Contains(const std::vector<std::string>& lines, const std::string& text)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    // The size check comes first so that std::equal never reads past the end of a payload shorter
    // than the prefix.
    bool StartsWith(const ByteVector& bytes, const std::string& prefix)
    {
        return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
    }

    // Marker 0xE1 is APP1, the JPEG segment type that carries both Exif and XMP. The payloads come
    // back in file order, which lets tests check that Exif precedes XMP.
    std::vector<ByteVector> APP1Segments(const ByteVector& jpeg)
    {
        std::vector<ByteVector> app1;
        for (const JPEGSegment& segment : ReadJPEGSegments(jpeg))
        {
            if (segment.marker == 0xE1)
            {
                app1.push_back(segment.payload);
            }
        }
        return app1;
    }

    // Consecutive chunks of the same type collapse into one entry, so an encoder that splits its
    // pixels over several IDAT chunks still yields IHDR, IDAT, IEND. For example, IHDR, IDAT,
    // IDAT, IEND gives three entries.
    std::vector<std::string> ChunkTypes(const ByteVector& png)
    {
        std::vector<std::string> types;
        for (const HEICTest::PNGChunk& chunk : HEICTest::ReadPNGChunks(png))
        {
            if (types.empty() || types.back() != chunk.type)
            {
                types.push_back(chunk.type);
            }
        }
        return types;
    }

    // The XMP packet of a PNG's iTXt chunk "XML:com.adobe.xmp", written uncompressed.
    std::string PNGXMPPacket(const ByteVector& png)
    {
        for (const HEICTest::PNGChunk& chunk : HEICTest::ReadPNGChunks(png))
        {
            // The keyword is 18 bytes including its NUL separator, which is part of the prefix so
            // that a longer keyword cannot match.
            const std::string keyword("XML:com.adobe.xmp\0", 18);
            if (chunk.type == "iTXt" && StartsWith(chunk.data, keyword))
            {
                // keyword, compression flag and method, empty language and translated keyword
                const std::size_t text = keyword.size() + 2 + 1 + 1;
                // Byte 18 is the compression flag; a nonzero value would make the remaining bytes
                // compressed data rather than a readable packet.
                EXPECT_EQ(chunk.data[keyword.size()], 0) << "compressed XMP";
                return std::string(chunk.data.begin() + static_cast<std::ptrdiff_t>(text), chunk.data.end());
            }
        }
        // An empty string means no XMP iTXt chunk was found; XMPProperties then sees an empty
        // packet.
        return {};
    }

    bool HasKeyStartingWith(const std::map<std::string, std::string>& entries, const std::string& prefix)
    {
        // rfind with position 0 only tests a match at the start, so this is a prefix test over the
        // keys, not a substring search.
        return std::any_of(entries.begin(), entries.end(),
                           [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
    }

    // Each test gets its own TemporaryFolder, so files written under one name in a loop are
    // overwritten or removed explicitly between cases.
    class MetadataConversionTest : public testing::Test
    {
    protected:
        TemporaryFolder folder;

        // A 64 x 48 quadrant picture shown turned a quarter clockwise (rotation angle 3, Exif
        // orientation 6), with Exif data and an XMP item as the given bytes.
        std::string WritePhoto(const std::string& name, const ByteVector& exifTIFF, const std::string& xmp,
                               const std::vector<ByteVector>& properties = {})
        {
            HEICWriter writer;
            std::vector<ByteVector> all = properties;
            // The rotation box is appended after any caller-supplied properties, so every picture
            // from WritePhoto is stored 64 wide by 48 high but meant to be shown turned, giving 48
            // by 64 once the converter applies it.
            all.push_back(HEICTest::IROTBox(3));
            const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), all);
            // An empty Exif or XMP argument leaves that item out entirely, which the time test
            // uses to write a photo with Exif but no XMP.
            if (!exifTIFF.empty())
            {
                writer.AddExif(exifTIFF, image);
            }
            if (!xmp.empty())
            {
                // The XMP goes in as a "mime" item linked to the image by a cdsc reference. Its
                // item info gives the rdf+xml content type, which the content-type test shows
                // decides whether the item counts as XMP.
                const auto xmpItem = writer.AddItem("mime", ByteVector(xmp.begin(), xmp.end()));
                writer.AddReference("cdsc", xmpItem, {image});
                writer.SetItemInfo(xmpItem, HEICTest::ItemInfo{2, "", "application/rdf+xml", "", 2});
            }
            writer.SetPrimary(image);
            writer.WriteTo(folder / name);
            return folder / name;
        }

        std::string WriteSolidPhoto(const std::string& name, HEICTest::RGBColour colour,
                                    const std::vector<ByteVector>& properties)
        {
            // Unlike WritePhoto, this adds no rotation, Exif or XMP, so only the given properties,
            // such as a colour box, affect the output.
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(32, 32, SolidPictureHEVC(32, 32, colour), properties);
            writer.SetPrimary(image);
            writer.WriteTo(folder / name);
            return folder / name;
        }
    };

    // These are the quadrant colours expected wherever the converter is required to apply the
    // rotation to the pixels.
    const Quadrants turnedClockwise{blue, red, yellow, green};

    TEST_F(MetadataConversionTest, ExifAndXMPTravelTogetherWithTheirOrientationMatchingThePixels)
    {
        HEICTest::ExifFields exifFields;
        exifFields.orientation = 6;
        HEICTest::XMPFields xmpFields;
        xmpFields.orientation = 6;
        const ByteVector tiff = HEICTest::MakeExifTIFF(exifFields);
        const std::string xmp = HEICTest::MakeXMPPacket(xmpFields);
        const std::string source = WritePhoto("photo.heic", tiff, xmp);
        // A JPEG Exif APP1 payload is the six bytes "Exif" plus two NULs, followed directly by the
        // TIFF structure. The XMP payload is the namespace identifier followed by the packet.
        ByteVector exifSegment = {'E', 'x', 'i', 'f', 0, 0};
        exifSegment.insert(exifSegment.end(), tiff.begin(), tiff.end());
        ByteVector xmpSegment(xmpIdentifier.begin(), xmpIdentifier.end());
        xmpSegment.insert(xmpSegment.end(), xmp.begin(), xmp.end());

        // JPEG keeps the pixels as stored and both segments byte for byte, Exif first.
        const std::string kept = folder / "kept.jpg";
        ASSERT_EQ(ConvertWith(source, kept, Options(Format::JPEG)).error, "");
        const ByteVector jpeg = ReadFileBytes(kept);
        // Comparing whole payloads checks three things at once: both blocks are copied byte for
        // byte, no other APP1 segment is written, and Exif comes first.
        EXPECT_EQ(APP1Segments(jpeg), (std::vector<ByteVector>{exifSegment, xmpSegment}));
        ExpectQuadrants(DecodeJPEG(jpeg), upright);

        // Without keep-Exif neither goes out, and the pixels are turned.
        const std::string dropped = folder / "dropped.jpg";
        ASSERT_EQ(ConvertWith(source, dropped, Options(Format::JPEG, false)).error, "");
        EXPECT_TRUE(APP1Segments(ReadFileBytes(dropped)).empty());
        ExpectQuadrants(DecodeJPEG(ReadFileBytes(dropped)), turnedClockwise);

        // PNG turns its pixels, so both orientation tags say upright; everything else stays.
        const std::string png = folder / "kept.png";
        ASSERT_EQ(ConvertWith(source, png, Options(Format::PNG)).error, "");
        const ByteVector pngBytes = ReadFileBytes(png);
        // The expected list also fixes the order: Exif and XMP must come before the pixel data.
        EXPECT_EQ(ChunkTypes(pngBytes), (std::vector<std::string>{"IHDR", "eXIf", "iTXt", "IDAT", "IEND"}));
        ExpectQuadrants(DecodePNG(pngBytes), turnedClockwise, 4);
        const auto tags = HEICTest::ReadExifTags(png);
        // The Exif source said 6; because PNG output turns the pixels, the tag must now say 1 or
        // viewers would turn the picture a second time.
        EXPECT_EQ(tags.at("Exif.Image.Orientation"), "1");
        EXPECT_EQ(tags.at("Exif.Image.Make"), "Brivant");
        EXPECT_EQ(tags.at("Exif.Photo.DateTimeOriginal"), "2021:02:11 16:32:54");
        // Location data is still present here because stripLocation was not set; the next test
        // checks its removal.
        EXPECT_TRUE(HasKeyStartingWith(tags, "Exif.GPSInfo."));
        const auto properties = HEICTest::XMPProperties(PNGXMPPacket(pngBytes));
        EXPECT_EQ(properties.at("Xmp.tiff.Orientation"), "1");
        EXPECT_EQ(properties.at("Xmp.dc.title"), "lang=\"x-default\" Harbour at dusk");
        EXPECT_EQ(properties.at("Xmp.photoshop.City"), "Amsterdam");

        const std::string bare = folder / "dropped.png";
        ASSERT_EQ(ConvertWith(source, bare, Options(Format::PNG, false)).error, "");
        // With keep-Exif off, neither eXIf nor iTXt may appear.
        EXPECT_EQ(ChunkTypes(ReadFileBytes(bare)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    }

    // The picture of a WebP or TIFF file as RGB pixels, whatever its channels.
    DecodedImage ReadWebPOrTIFF(Format format, const ByteVector& file)
    {
        DecodedImage image;
        // Four channels is the default because ReadWebP hands back RGBA; for TIFF, the file's own
        // samples-per-pixel replaces it.
        std::size_t channels = 4;
        ByteVector samples;
        if (format == Format::WebP)
        {
            OutputTest::DecodedWebP webp = OutputTest::ReadWebP(file);
            image.width = static_cast<uint64_t>(webp.width);
            image.height = static_cast<uint64_t>(webp.height);
            samples = std::move(webp.rgba);
        }
        else
        {
            OutputTest::DecodedTIFF tiff = OutputTest::ReadTIFF(file);
            EXPECT_EQ(tiff.bitsPerSample, 8);
            image.width = tiff.width;
            image.height = tiff.height;
            channels = tiff.samplesPerPixel;
            samples = std::move(tiff.samples);
        }
        // Each step skips a whole pixel of `channels` samples but copies only its first three. For
        // RGBA input with channels 4, sample offsets 0, 4, 8 start the kept pixels and the alpha
        // bytes are dropped. The at + 3 bound stops before a trailing partial pixel.
        for (std::size_t at = 0; at + 3 <= samples.size(); at += channels)
        {
            image.pixels.insert(image.pixels.end(), samples.begin() + static_cast<std::ptrdiff_t>(at),
                                samples.begin() + static_cast<std::ptrdiff_t>(at + 3));
        }
        return image;
    }

    // Common viewers ignore the orientation tag of WebP and many that of TIFF, so both turn
    // their pixels upright even with the Exif data kept, and both tags that go with them say 1.
    TEST_F(MetadataConversionTest, WebPAndTIFFAreAlwaysUprightWithTheirOrientationTagsSayingOne)
    {
        HEICTest::ExifFields exifFields;
        exifFields.orientation = 6;
        HEICTest::XMPFields xmpFields;
        xmpFields.orientation = 6;
        const std::string source =
            WritePhoto("photo.heic", HEICTest::MakeExifTIFF(exifFields), HEICTest::MakeXMPPacket(xmpFields));
        // There are two formats times two keep-Exif settings, so four conversions of the same
        // source, each traced by format and setting.
        for (const Format format : {Format::WebP, Format::TIFF})
        {
            const std::string extension = format == Format::WebP ? "webp" : "tiff";
            SCOPED_TRACE(extension);
            for (const bool keepEXIF : {true, false})
            {
                SCOPED_TRACE(keepEXIF ? "Exif kept" : "Exif dropped");
                const std::string output = folder / ("photo." + extension);
                // The output is removed first so that a file left by the previous setting cannot
                // satisfy the checks if a conversion writes nothing.
                std::filesystem::remove(output);
                ASSERT_EQ(ConvertWith(source, output, Options(format, keepEXIF)).error, "");
                const DecodedImage picture = ReadWebPOrTIFF(format, ReadFileBytes(output));
                // Width and height swap from the stored 64 by 48, which shows the quarter turn was
                // applied to the pixels.
                ASSERT_EQ(picture.width, 48u);
                ASSERT_EQ(picture.height, 64u);
                ExpectQuadrants(picture, turnedClockwise, 6);
                const auto tags = HEICTest::ReadExifTags(output);
                const auto properties = HEICTest::ReadXMPProperties(output);
                if (keepEXIF)
                {
                    EXPECT_EQ(tags.at("Exif.Image.Orientation"), "1");
                    EXPECT_EQ(properties.at("Xmp.tiff.Orientation"), "1");
                }
                else if (tags.count("Exif.Image.Orientation") != 0)
                {
                    // TIFF's own directory may say it without any Exif data.
                    EXPECT_EQ(tags.at("Exif.Image.Orientation"), "1");
                }
            }
        }
    }

    TEST_F(MetadataConversionTest, RemovingTheLocationKeepsEverythingElse)
    {
        const std::string source =
            WritePhoto("travel.heic", HEICTest::MakeExifTIFF(), HEICTest::MakeXMPPacket());
        for (const Format format : {Format::JPEG, Format::PNG})
        {
            SCOPED_TRACE(format == Format::JPEG ? "JPEG" : "PNG");
            const std::string output = folder / (format == Format::JPEG ? "private.jpg" : "private.png");
            HEIC::ConversionOptions options = Options(format);
            // stripLocation is combined with keepEXIF true from Options, so everything except
            // location data should survive.
            options.stripLocation = true;
            ASSERT_EQ(ConvertWith(source, output, options).error, "");

            const auto tags = HEICTest::ReadExifTags(output);
            EXPECT_FALSE(HasKeyStartingWith(tags, "Exif.GPSInfo.")) << "GPS tags left";
            // The pointer tag to the GPS directory must go as well as the GPS entries, or the Exif
            // would point to a directory that no longer exists.
            EXPECT_EQ(tags.count("Exif.Image.GPSTag"), 0u);
            EXPECT_EQ(tags.at("Exif.Image.Make"), "Brivant");
            EXPECT_EQ(tags.at("Exif.Image.Model"), "Test Camera");
            EXPECT_EQ(tags.at("Exif.Photo.DateTimeOriginal"), "2021:02:11 16:32:54");

            const auto properties = HEICTest::ReadXMPProperties(output);
            // Location lives in XMP too, both as GPS coordinates and as place names such as city
            // and location shown, so all of these prefixes must be gone.
            EXPECT_FALSE(HasKeyStartingWith(properties, "Xmp.exif.GPS"));
            EXPECT_FALSE(HasKeyStartingWith(properties, "Xmp.photoshop.City"));
            EXPECT_FALSE(HasKeyStartingWith(properties, "Xmp.iptcExt.LocationShown"));
            // Title and rating survive, which shows that the removal targets location properties
            // rather than dropping the XMP packet.
            EXPECT_EQ(properties.at("Xmp.dc.title"), "lang=\"x-default\" Harbour at dusk");
            EXPECT_EQ(properties.at("Xmp.xmp.Rating"), "4");
        }
    }

    TEST_F(MetadataConversionTest, DamagedExifAndXMPAreLeftOutWithALogLine)
    {
        // These bytes are what the converter is given as Exif, and the test expects it to reject
        // them. The XMP beside them is an unterminated packet that breaks off inside its RDF
        // element.
        const ByteVector notTIFF = {'N', 'O', 'T', 'T', 'I', 'F', 'F', 0, 1, 2, 3, 4};
        const std::string source = WritePhoto("damaged.heic", notTIFF, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF");
        for (const Format format : {Format::JPEG, Format::PNG})
        {
            SCOPED_TRACE(format == Format::JPEG ? "JPEG" : "PNG");
            const std::string output = folder / (format == Format::JPEG ? "damaged.jpg" : "damaged.png");
            const ConversionRun run = ConvertWith(source, output, Options(format));
            // Damaged metadata must not fail the conversion: the error stays empty and the drop is
            // only reported in the log.
            ASSERT_EQ(run.error, "");
            EXPECT_TRUE(Contains(run.log, "Exif data dropped"));
            EXPECT_TRUE(Contains(run.log, "XMP data dropped"));
            const ByteVector bytes = ReadFileBytes(output);
            if (format == Format::JPEG)
            {
                EXPECT_TRUE(APP1Segments(bytes).empty());
                // Without Exif data nothing else would turn the picture.
                ExpectQuadrants(DecodeJPEG(bytes), turnedClockwise);
            }
            else
            {
                // For PNG, neither an eXIf nor an iTXt chunk may be written from the damaged data.
                EXPECT_EQ(ChunkTypes(bytes), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
            }
        }
    }

    TEST_F(MetadataConversionTest, OnlyAMimeItemOfTheXMPContentTypeIsTakenAsXMP)
    {
        const std::string xmp = HEICTest::MakeXMPPacket();
        // Each case differs only in the content type of the mime item. `carried` says whether the
        // item should come out as an XMP segment.
        const struct
        {
            const char* contentType;
            bool carried;
        } cases[] = {
            {"application/rdf+xml", true},
            {"application/octet-stream", false},
            {"text/plain", false},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.contentType);
            HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48));
            // Exif is always attached, so the JPEG has one APP1 segment without XMP and two with
            // it; this gives the expected counts.
            writer.AddExif(HEICTest::MakeExifTIFF(), image);
            const auto item = writer.AddItem("mime", ByteVector(xmp.begin(), xmp.end()));
            writer.AddReference("cdsc", item, {image});
            writer.SetItemInfo(item, HEICTest::ItemInfo{2, "", testCase.contentType, "", 3});
            writer.SetPrimary(image);
            const std::string source = folder / "mime.heic";
            writer.WriteTo(source);

            const std::string output = folder / "mime.jpg";
            ASSERT_EQ(ConvertWith(source, output, Options(Format::JPEG)).error, "");
            EXPECT_EQ(APP1Segments(ReadFileBytes(output)).size(), testCase.carried ? 2u : 1u);
            // The same output name is reused for every case, so it is removed before the next
            // conversion.
            std::filesystem::remove(output);
        }
    }

    TEST_F(MetadataConversionTest, XMPTooLargeForOneSegmentIsSplitAsExtendedXMP)
    {
        HEICTest::XMPFields fields;
        fields.keywordCount = 1500; // about 150 kB of keywords
        const std::string xmp = HEICTest::MakeXMPPacket(fields);
        // A single APP1 segment holds at most 65533 payload bytes, so a packet over 140000 bytes
        // cannot fit in the standard XMP segment and must be split.
        ASSERT_GT(xmp.size(), 140000u);
        const std::string source = WritePhoto("big.heic", HEICTest::MakeExifTIFF(), xmp);
        const std::string output = folder / "big.jpg";
        ASSERT_EQ(ConvertWith(source, output, Options(Format::JPEG)).error, "");

        const std::vector<ByteVector> app1 = APP1Segments(ReadFileBytes(output));
        ASSERT_GE(app1.size(), 4u); // Exif, standard XMP, at least two extension pieces
        ASSERT_TRUE(StartsWith(app1[1], xmpIdentifier));
        // The standard packet is the payload after the identifier; it must name the extension
        // through its HasExtendedXMP property.
        const std::string standard(app1[1].begin() + static_cast<std::ptrdiff_t>(xmpIdentifier.size()), app1[1].end());
        const auto standardProperties = HEICTest::XMPProperties(standard);
        const std::string guid = standardProperties.at("Xmp.xmpNote.HasExtendedXMP");
        // The GUID is the 32-character uppercase hex MD5 of the extended part, checked against a
        // computed digest below.
        ASSERT_EQ(guid.size(), 32u);

        std::string extended;
        uint32_t fullLength = 0;
        for (std::size_t index = 2; index < app1.size(); ++index)
        {
            const ByteVector& piece = app1[index];
            ASSERT_TRUE(StartsWith(piece, extensionIdentifier));
            // The segment length field is 16 bits and counts its own two bytes, so a payload is at
            // most 65535 minus 2, which is 65533 bytes.
            ASSERT_LE(piece.size(), 65533u);
            // Worked layout: the 35-byte identifier, then a 32-byte GUID at 35 to 66, the full
            // length at 67, this piece's offset at 71, and the data from 75.
            const std::size_t header = extensionIdentifier.size();
            EXPECT_EQ(std::string(piece.begin() + header, piece.begin() + header + 32), guid);
            const auto field = [&](std::size_t at)
            {
                // This reads a big-endian 32-bit number from four bytes starting at `at`.
                return (uint32_t{piece[at]} << 24) | (uint32_t{piece[at + 1]} << 16) | (uint32_t{piece[at + 2]} << 8) |
                       piece[at + 3];
            };
            // Every piece carries the full length; the value of the last piece is compared with
            // the assembled size after the loop.
            fullLength = field(header + 32);
            // The offset of each piece must equal the bytes gathered so far. Pieces out of order,
            // overlapping or with a gap would fail here.
            EXPECT_EQ(field(header + 36), extended.size()) << "pieces in order, without gaps";
            extended.append(piece.begin() + static_cast<std::ptrdiff_t>(header + 40), piece.end());
        }
        EXPECT_EQ(extended.size(), fullLength);

        // MD5_DIGEST_STRING_LENGTH leaves room for the terminating NUL, so only the first 32
        // characters are taken as the hex digest.
        std::array<char, MD5_DIGEST_STRING_LENGTH> digest{};
        MD5Data(reinterpret_cast<const uint8_t*>(extended.data()), extended.size(), digest.data());
        std::string upper(digest.data(), 32);
        // The digest is uppercased to match the form of the GUID before comparing.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
        EXPECT_EQ(guid, upper);

        // Both parts together hold every property of the source's packet.
        auto merged = HEICTest::XMPProperties(extended);
        for (const auto& [key, value] : standardProperties)
        {
            if (key != "Xmp.xmpNote.HasExtendedXMP")
            {
                merged[key] = value;
            }
        }
        EXPECT_EQ(merged, HEICTest::XMPProperties(xmp));
        EXPECT_EQ(standardProperties.at("Xmp.dc.title"), "lang=\"x-default\" Harbour at dusk");
    }

    // Little CMS handles for the colour checks.
    struct ProfileCloser
    {
        // Little CMS profile handles are void pointers, so unique_ptr<void> with this deleter
        // closes each profile when it goes out of scope.
        void operator()(void* profile) const { cmsCloseProfile(profile); }
    };
    using Profile = std::unique_ptr<void, ProfileCloser>;

    // This builds a matrix-shaper RGB profile with a D65 white point, the given primaries and one
    // parametric curve of Little CMS type 4 shared by all three channels. It serves as the
    // expected profile for comparisons.
    Profile ReferenceProfile(const cmsCIExyYTRIPLE& primaries, const double (&transfer)[5])
    {
        const cmsCIExyY d65{0.3127, 0.3290, 1.0};
        cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, transfer);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        Profile profile(cmsCreateRGBProfile(&d65, &primaries, curves));
        cmsFreeToneCurve(curve);
        return profile;
    }

    // The type 4 parameters are gamma, a, b, c and d. The curve is (aX+b)^gamma at or above d and
    // cX below it; these values give the sRGB decoding curve.
    constexpr double srgbTransfer[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // The same form with gamma 1/0.45 and a switch point of 0.081 inverts the BT.709 encoding
    // curve.
    constexpr double bt709Transfer[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    const cmsCIExyYTRIPLE displayP3{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    const cmsCIExyYTRIPLE bt2020{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};

    void ExpectSameColorants(const ByteVector& icc, const Profile& reference)
    {
        Profile embedded(cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
        // A null profile here means the output's ICC bytes could not be parsed; the test stops
        // before reading tags.
        ASSERT_TRUE(embedded);
        for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
        {
            const auto* actual = static_cast<const cmsCIEXYZ*>(cmsReadTag(embedded.get(), tag));
            const auto* expected = static_cast<const cmsCIEXYZ*>(cmsReadTag(reference.get(), tag));
            // Only the embedded profile is checked for a missing tag; the reference profile from
            // ReferenceProfile is expected to have all of them.
            ASSERT_NE(actual, nullptr);
            EXPECT_NEAR(actual->X, expected->X, 0.001);
            EXPECT_NEAR(actual->Y, expected->Y, 0.001);
            EXPECT_NEAR(actual->Z, expected->Z, 0.001);
        }
        // A curve value in the middle tells the transfers apart.
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(embedded.get(), cmsSigRedTRCTag));
        const auto* expectedCurve = static_cast<const cmsToneCurve*>(cmsReadTag(reference.get(), cmsSigRedTRCTag));
        ASSERT_NE(curve, nullptr);
        // Worked values at 0.5: the sRGB curve gives about 0.214 and the BT.709 one about 0.260.
        // The 0.001 tolerance therefore tells the two transfers apart even when the primaries
        // match.
        EXPECT_NEAR(cmsEvalToneCurveFloat(curve, 0.5f), cmsEvalToneCurveFloat(expectedCurve, 0.5f), 0.001);
    }

    TEST_F(MetadataConversionTest, FilesThatOnlyDescribeTheirColoursGetAProfileUnlessTheyAreSRGB)
    {
        const struct
        {
            const char* description;
            uint16_t primaries;
            uint16_t transfer;
            // Whether a profile is expected is decided by expectedTransfer. With a transfer but no
            // primaries, as in the BT.709 case, the reference uses BT.709 primaries.
            const cmsCIExyYTRIPLE* expectedPrimaries; // nullptr: no profile
            const double* expectedTransfer;
            // Whether the log says that the code points have no profile.
            bool noProfileLogged;
        } cases[] = {
            {"sRGB", 1, 13, nullptr, nullptr, false},
            {"unspecified", 2, 2, nullptr, nullptr, false},
            {"Display P3", 12, 13, &displayP3, srgbTransfer, false},
            {"BT.2020 with its SDR transfer", 9, 14, &bt2020, bt709Transfer, false},
            {"BT.709 primaries with the BT.709 transfer", 1, 1, nullptr, bt709Transfer, false},
            {"a transfer no display profile expresses (SMPTE ST 428)", 9, 17, nullptr, nullptr, true},
            // HDR transfers are tone-mapped, the wide gamut kept in Display P3 with its profile.
            {"PQ", 9, 16, &displayP3, srgbTransfer, false},
            {"HLG", 9, 18, &displayP3, srgbTransfer, false},
        };
        // These are the BT.709 primaries, used as the reference when a case expects a BT.709
        // transfer with primaries that are the same as sRGB's.
        const cmsCIExyYTRIPLE bt709{{0.640, 0.330, 1}, {0.300, 0.600, 1}, {0.150, 0.060, 1}};
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.description);
            // Every case uses the same red picture and differs only in the nclx code points, so
            // any difference in output comes from how those code points are mapped.
            const std::string source =
                WriteSolidPhoto("nclx.heic", red, {HEICTest::COLRNclxBox(testCase.primaries, testCase.transfer, 6, true)});
            const std::string jpegPath = folder / "nclx.jpg";
            const std::string pngPath = folder / "nclx.png";
            ASSERT_EQ(ConvertWith(source, jpegPath, Options(Format::JPEG)).error, "");
            const ConversionRun pngRun = ConvertWith(source, pngPath, Options(Format::PNG));
            ASSERT_EQ(pngRun.error, "");

            const ByteVector icc = ExtractICCProfile(ReadJPEGSegments(ReadFileBytes(jpegPath)));
            const std::vector<std::string> chunks = ChunkTypes(ReadFileBytes(pngPath));
            // The PNG is checked only for the presence of an iCCP chunk; the JPEG's profile bytes
            // are compared in detail.
            const bool hasICCP = std::find(chunks.begin(), chunks.end(), "iCCP") != chunks.end();
            // The message naming both code points must appear exactly when the case expects it,
            // and nowhere else, which catches a stray log line as well as a missing one.
            EXPECT_EQ(Contains(pngRun.log, "No colour profile for colour primaries " +
                                               std::to_string(testCase.primaries) + " and transfer characteristics " +
                                               std::to_string(testCase.transfer)),
                      testCase.noProfileLogged);
            if (testCase.expectedTransfer == nullptr)
            {
                EXPECT_TRUE(icc.empty());
                EXPECT_FALSE(hasICCP);
            }
            else
            {
                // expectedTransfer points at one of the five-element arrays above, so
                // reinterpreting it as a reference to double[5] matches its real type.
                const Profile reference = ReferenceProfile(
                    testCase.expectedPrimaries != nullptr ? *testCase.expectedPrimaries : bt709,
                    reinterpret_cast<const double(&)[5]>(*testCase.expectedTransfer));
                ExpectSameColorants(icc, reference);
                EXPECT_TRUE(hasICCP);
            }
            // Both outputs are removed so that the next case cannot pass the checks on a file left
            // over from this one.
            std::filesystem::remove(jpegPath);
            std::filesystem::remove(pngPath);
        }
    }

    // The PNG of a picture in its own colours, converted with Little CMS as a reference.
    DecodedImage ReferenceSRGB(DecodedImage picture, const Profile& source)
    {
        Profile sRGB(cmsCreate_sRGBProfile());
        cmsHTRANSFORM transform =
            cmsCreateTransform(source.get(), TYPE_RGB_8, sRGB.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        cmsDoTransform(transform, picture.pixels.data(), picture.pixels.data(),
                       static_cast<cmsUInt32Number>(picture.width * picture.height));
        cmsDeleteTransform(transform);
        return picture;
    }

    TEST_F(MetadataConversionTest, ConvertingToSRGBMatchesLittleCMSAndEmbedsNoProfile)
    {
        const Profile p3 = ReferenceProfile(displayP3, srgbTransfer);
        cmsUInt32Number size = 0;
        // The first call, with a null buffer, only reports the size; the second writes the profile
        // into a buffer of that size.
        cmsSaveProfileToMem(p3.get(), nullptr, &size);
        ByteVector p3Bytes(size);
        cmsSaveProfileToMem(p3.get(), p3Bytes.data(), &size);

        const struct
        {
            const char* description;
            ByteVector colour;
        } descriptions[] = {
            {"nclx Display P3", HEICTest::COLRNclxBox(12, 13, 6, true)},
            {"ICC Display P3", HEICTest::COLRProfileBox(p3Bytes)},
        };
        for (const auto& description : descriptions)
        {
            SCOPED_TRACE(description.description);
            HEICWriter writer;
            const auto image =
                writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48, {red, green, blue, yellow}), {description.colour});
            writer.SetPrimary(image);
            const std::string source = folder / "p3.heic";
            writer.WriteTo(source);

            const std::string asStored = folder / "p3.png";
            const std::string inSRGB = folder / "srgb.png";
            const std::string inSRGBJPEG = folder / "srgb.jpg";
            // One options object serves three runs: PNG as stored, PNG in sRGB, then JPEG in sRGB.
            // The order matters because each step changes only one field.
            HEIC::ConversionOptions options = Options(Format::PNG);
            ASSERT_EQ(ConvertWith(source, asStored, options).error, "");
            options.sRGB = true;
            ASSERT_EQ(ConvertWith(source, inSRGB, options).error, "");
            options.format = Format::JPEG;
            ASSERT_EQ(ConvertWith(source, inSRGBJPEG, options).error, "");

            const ByteVector converted = ReadFileBytes(inSRGB);
            // Converted output is plain sRGB, so it carries no iCCP chunk and the JPEG carries no
            // ICC profile.
            EXPECT_EQ(ChunkTypes(converted), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
            EXPECT_TRUE(ExtractICCProfile(ReadJPEGSegments(ReadFileBytes(inSRGBJPEG))).empty());

            // The expected sRGB picture is the stored PNG run through Little CMS with the P3
            // profile, which is independent of the converter's own colour path.
            const DecodedImage expected = ReferenceSRGB(DecodePNG(ReadFileBytes(asStored)), p3);
            const DecodedImage actual = DecodePNG(converted);
            ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
            // This finds the largest per-channel difference; at most 1 allows for rounding
            // differences between the two conversions.
            int largest = 0;
            for (std::size_t index = 0; index < actual.pixels.size(); ++index)
            {
                largest = std::max(largest, std::abs(int{actual.pixels[index]} - int{expected.pixels[index]}));
            }
            EXPECT_LE(largest, 1);
            // P3's red lies outside sRGB: the conversion must have changed something.
            const DecodedImage stored = DecodePNG(ReadFileBytes(asStored));
            EXPECT_NE(stored.pixels, actual.pixels);
            for (const std::string& output : {asStored, inSRGB, inSRGBJPEG})
            {
                std::filesystem::remove(output);
            }
        }
    }

    // A derived picture shows the pixels of its source and goes out with the source's profile,
    // however it is derived: an identity used to lose it while still decoding the source.
    TEST_F(MetadataConversionTest, DerivedPicturesGoOutWithTheProfileOfTheirSource)
    {
        // The profile bytes follow index times 7 plus 3, wrapped to a byte; for example, index 40
        // gives 283, which becomes 27. Any derived picture must carry them out byte for byte.
        ByteVector profile(900);
        for (std::size_t index = 0; index < profile.size(); ++index)
        {
            profile[index] = static_cast<uint8_t>(index * 7 + 3);
        }
        const ByteVector colour = HEICTest::COLRProfileBox(profile);
        // Each case calls this on its own writer, so every source file holds a fresh coded image
        // that has the profile as a property.
        const auto coded = [&](HEICWriter& writer)
        { return writer.AddHEVCImage(64, 48, QuadrantPictureHEVC(64, 48), {colour}); };
        const auto identityOf = [](HEICWriter& writer, HEIC::ItemID source)
        {
            // The identity item has no data of its own; only its size property and its dimg
            // reference tie it to the picture it shows.
            const auto identity = writer.AddItem("iden", {}, {HEICTest::ISPEBox(64, 48)});
            writer.AddReference("dimg", identity, {source});
            return identity;
        };
        const struct
        {
            const char* description;
            std::function<HEIC::ItemID(HEICWriter&)> primary;
        } cases[] = {
            {"coded image", coded},
            {"grid", [&](HEICWriter& w) { return w.AddGrid(1, 1, 64, 48, {coded(w)}); }},
            {"identity of a coded image", [&](HEICWriter& w) { return identityOf(w, coded(w)); }},
            {"identity of a grid",
             [&](HEICWriter& w) { return identityOf(w, w.AddGrid(1, 1, 64, 48, {coded(w)})); }},
            {"overlay", [&](HEICWriter& w) { return w.AddOverlay(64, 48, {0, 0, 0, 65535}, {{coded(w)}}); }},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.description);
            HEICWriter writer;
            // The primary item differs per case, so each path through grid, identity or overlay
            // must find the source's profile.
            writer.SetPrimary(c.primary(writer));
            const std::string source = folder / "derived.heic";
            writer.WriteTo(source);

            const std::string output = folder / "derived.jpg";
            ASSERT_EQ(ConvertWith(source, output, Options(Format::JPEG)).error, "");
            const ByteVector jpeg = ReadFileBytes(output);
            EXPECT_EQ(ExtractICCProfile(ReadJPEGSegments(jpeg)), profile);
            // These sources have no rotation, so the quadrants must come out as stored.
            ExpectQuadrants(DecodeJPEG(jpeg), upright);
            std::filesystem::remove(output);
        }
    }

    TEST_F(MetadataConversionTest, AProfileThatCannotBeUsedLeavesThePixelsAsTheyAre)
    {
        // The profile is 300 bytes of the value 7; the test expects the converter to log that it
        // cannot be used, rather than fail.
        const std::string source =
            WriteSolidPhoto("odd.heic", red, {HEICTest::COLRProfileBox(ByteVector(300, 7))});
        HEIC::ConversionOptions options = Options(Format::PNG);
        options.sRGB = true;
        const ConversionRun run = ConvertWith(source, folder / "odd.png", options);
        ASSERT_EQ(run.error, "");
        EXPECT_TRUE(Contains(run.log, "Colour profile cannot be used"));
        // The centre pixel must still be the source's red, within the tolerance, which shows the
        // converter did not transform the pixels with the profile it rejected.
        ExpectColourAt(DecodePNG(ReadFileBytes(folder / "odd.png")), 16, 16, red, 4);
    }

    time_t ModificationTime(const std::string& path)
    {
        // A failed stat is reported but the zero-initialised status still gives a time; only whole
        // seconds of the modification time are compared.
        struct stat status {};
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status.st_mtim.tv_sec;
    }

    TEST_F(MetadataConversionTest, FileTimesComeFromTheCaptureTimeWhenAsked)
    {
        // tm_year counts from 1900 and tm_mon from zero. These fields describe the same capture
        // moment that MakeExifTIFF writes as DateTimeOriginal.
        std::tm taken{};
        taken.tm_year = 2021 - 1900;
        taken.tm_mon = 1;
        taken.tm_mday = 11;
        taken.tm_hour = 16;
        taken.tm_min = 32;
        taken.tm_sec = 54;
        // timegm reads the fields as UTC, so `utc` is the instant the capture time would mean with
        // no offset.
        const time_t utc = timegm(&taken);
        std::tm local = taken;
        // tm_isdst -1 lets mktime decide whether daylight saving applies to the local reading of
        // the same fields.
        local.tm_isdst = -1;
        const time_t localTime = std::mktime(&local);
        const time_t sourceTime = 1500000000;

        const struct
        {
            const char* description;
            std::string offset;
            bool withDate;
            bool keepEXIF;
            time_t expected;
        } cases[] = {
            {"offset east of UTC", "+02:00", true, true, utc - 2 * 3600},
            {"offset west of UTC, metadata not kept", "-05:30", true, false, utc + 5 * 3600 + 30 * 60},
            {"UTC written as Z", "Z", true, true, utc},
            {"no offset: the local time zone", "", true, true, localTime},
            {"no DateTimeOriginal: the source's time", "", false, true, sourceTime},
        };
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.description);
            HEICTest::ExifFields fields;
            fields.offsetTimeOriginal = testCase.offset;
            if (!testCase.withDate)
            {
                // A date made only of blanks and separators stands for an unset value, so the
                // converter must fall back to the source's own time.
                fields.dateTimeOriginal = "    :  :     :  :  ";
            }
            const std::string source = WritePhoto("dated.heic", HEICTest::MakeExifTIFF(fields), {});
            // Both access and modification times are set to a fixed value far from the capture
            // time, so a copied time and one taken from Exif cannot be mistaken for each other.
            const timeval times[2] = {{sourceTime, 0}, {sourceTime, 0}};
            ASSERT_EQ(utimes(source.c_str(), times), 0);

            const std::string output = folder / "dated.jpg";
            HEIC::ConversionOptions options = Options(Format::JPEG, testCase.keepEXIF);
            // timeFromExif is set even in the case with keepEXIF false, which shows the time is
            // read from the source whether or not its Exif goes out.
            options.timeFromExif = true;
            ASSERT_EQ(ConvertWith(source, output, options).error, "");
            EXPECT_EQ(ModificationTime(output), testCase.expected);
            std::filesystem::remove(output);

            // Without the option the source's times are copied as always.
            ASSERT_EQ(ConvertWith(source, output, Options(Format::JPEG)).error, "");
            EXPECT_EQ(ModificationTime(output), sourceTime);
            std::filesystem::remove(output);
        }

        // A JPEG file under a HEIC name, copied as it is, takes its time from its own Exif data.
        HEICTest::ExifFields fields;
        fields.offsetTimeOriginal = "+02:00";
        const ByteVector tiff = HEICTest::MakeExifTIFF(fields);
        const ByteVector plain = EncodeJPEG(DecodedImage{8, 8, ByteVector(8 * 8 * 3, 90)}, 90);
        // The length field counts its own two bytes, plus 6 for the "Exif" prefix and its two
        // NULs, plus the TIFF. For example, a 200-byte TIFF gives 208, written as bytes 0x00 and
        // 0xD0.
        const std::size_t segmentLength = 2 + 6 + tiff.size();
        // SOI, then the Exif segment, then the rest of the plain file.
        ByteVector jpeg = {0xFF, 0xD8, 0xFF, 0xE1, static_cast<uint8_t>(segmentLength >> 8),
                           static_cast<uint8_t>(segmentLength), 'E', 'x', 'i', 'f', 0, 0};
        jpeg.reserve(jpeg.size() + tiff.size() + plain.size());
        jpeg.insert(jpeg.end(), tiff.begin(), tiff.end());
        // Skipping two bytes drops the plain file's own start-of-image marker, which is already at
        // the head of `jpeg`.
        jpeg.insert(jpeg.end(), plain.begin() + 2, plain.end());
        HEICTest::WriteFileBytes(folder / "camera.heic", jpeg);
        HEIC::ConversionOptions options = Options(Format::JPEG);
        options.timeFromExif = true;
        ASSERT_EQ(ConvertWith(folder / "camera.heic", folder / "camera.jpg", options).error, "");
        // A JPEG source is expected to come out unchanged byte for byte, yet the +02:00 offset in
        // its Exif still sets the file time.
        EXPECT_EQ(ReadFileBytes(folder / "camera.jpg"), jpeg);
        EXPECT_EQ(ModificationTime(folder / "camera.jpg"), utc - 2 * 3600);
    }
}
