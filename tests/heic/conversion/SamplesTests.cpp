// The converter on real files made by other software. Skipped where the samples are absent.

#include "tests/fixtures/ConverterFixtures.hpp"
#include "tests/fixtures/Fingerprint.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

namespace
{
    using namespace ConverterTest;
    using HEICTest::TemporaryFolder;
    using Format = HEIC::Converter::OutputFormat;

    // Joins a sample's name to the HEIC_SAMPLES_DIR directory given at build time; every test
    // checks the joined path exists and skips instead of failing when it does not.
    std::string SamplePath(const std::string& name)
    {
        return std::string(HEIC_SAMPLES_DIR) + "/" + name;
    }

    // One row of the parameterised table: which file to convert, to which format and whether to
    // keep Exif, followed by what must come out.
    struct SampleCase
    {
        const char* file;
        Format format;
        bool keepEXIF;
        // Expected outcome: the output's size, or the error.
        uint64_t width, height;
        // When not null, the conversion must fail with exactly this text and leave the folder
        // empty; width, height, exif and icc are then not looked at.
        const char* error;
        // JPEG segments that must be present.
        bool exif, icc;
    };

    // The test name's suffix: the file, the format and the Exif choice.
    std::string CaseName(const SampleCase& sample)
    {
        // GoogleTest test names may hold only letters, digits and underscores, so everything else
        // becomes '_'; for example "RGB_8__29x100.heif" to PNG with Exif kept gives
        // "RGB_8__29x100_heif_PNG_KeepExif".
        std::string name = sample.file;
        for (char& c : name)
        {
            // The cast to unsigned char keeps std::isalnum defined for bytes above 127, which a
            // plain char would pass as negative.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name + (sample.format == Format::PNG ? "_PNG" : "_JPEG") + (sample.keepEXIF ? "_KeepExif" : "_NoExif");
    }

    // Shows the case by name where GoogleTest prints the parameter, instead of its raw bytes.
    void PrintTo(const SampleCase& sample, std::ostream* os)
    {
        *os << CaseName(sample);
    }

    // Holds nothing; TestWithParam only supplies GetParam, which yields one SampleCase from the
    // table below for each instantiated test.
    class SampleConversionTest : public testing::TestWithParam<SampleCase>
    {
    };

    TEST_P(SampleConversionTest, GivesTheExpectedImageOrError)
    {
        const SampleCase& sample = GetParam();
        const std::string source = SamplePath(sample.file);
        // The sample files are not required, so a missing one skips the case rather than failing
        // it.
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        const std::string output = folder / (sample.format == Format::PNG ? "out.png" : "out.jpg");
        // Every case converts at quality 90; an empty run.error means the conversion succeeded.
        const ConversionRun run = Convert({{source, output}}, sample.format, 90, sample.keepEXIF);

        if (sample.error != nullptr)
        {
            EXPECT_EQ(run.error, sample.error);
            // A failed conversion must leave no output file, not even a partial one, in the
            // folder.
            EXPECT_TRUE(folder.EntryNames().empty());
            return;
        }
        // ASSERT rather than EXPECT, so that a failed conversion ends the test before the missing
        // output file is read.
        ASSERT_EQ(run.error, "");
        const ByteVector bytes = ReadFileBytes(output);
        if (sample.format == Format::PNG)
        {
            // For PNG only the size is checked; the exif and icc flags are false in every PNG row
            // and go unused.
            const PNGSamples image = ReadPNGSamples(bytes);
            EXPECT_EQ(image.width, sample.width);
            EXPECT_EQ(image.height, sample.height);
            return;
        }
        const DecodedImage image = DecodeJPEG(bytes);
        EXPECT_EQ(image.width, sample.width);
        EXPECT_EQ(image.height, sample.height);
        // The Exif and ICC segment checks apply only to JPEG output.
        if (sample.format == Format::JPEG)
        {
            const auto segments = ReadJPEGSegments(bytes);
            bool hasExif = false;
            for (const auto& segment : segments)
            {
                // An APP1 segment (marker 0xE1) counts as Exif only when its payload starts with
                // "Exif" and two zero bytes; other APP1 segments with different payloads do not
                // count. The size must exceed 6 so that copying the six-byte prefix stays inside
                // the payload.
                hasExif = hasExif || (segment.marker == 0xE1 && segment.payload.size() > 6 &&
                                      ByteVector(segment.payload.begin(), segment.payload.begin() + 6) ==
                                          ByteVector{'E', 'x', 'i', 'f', 0, 0});
            }
            EXPECT_EQ(hasExif, sample.exif);
            // The profile may be split over several segments; it counts as present when
            // ExtractICCProfile puts anything together from them.
            EXPECT_EQ(!ExtractICCProfile(segments).empty(), sample.icc);
        }
    }

    // The expected sizes depend on the Exif choice as well as the file: portrait_rotated.heic
    // gives 3024 x 4032 as JPEG without Exif and as PNG, but 4032 x 3024 as JPEG with Exif kept.
    // The error rows carry 0 x 0 as a placeholder because size is not checked on failure. The last
    // argument names each case with CaseName.
    INSTANTIATE_TEST_SUITE_P(
        Samples, SampleConversionTest,
        testing::Values(SampleCase{"iphone7.heic", Format::JPEG, true, 4032, 3024, nullptr, true, true},
                        SampleCase{"iphone7.heic", Format::PNG, true, 4032, 3024, nullptr, false, false},
                        SampleCase{"portrait_rotated.heic", Format::JPEG, false, 3024, 4032, nullptr, false, true},
                        SampleCase{"portrait_rotated.heic", Format::JPEG, true, 4032, 3024, nullptr, true, true},
                        SampleCase{"portrait_rotated.heic", Format::PNG, true, 3024, 4032, nullptr, false, false},
                        SampleCase{"iphone_xmp.heic", Format::JPEG, true, 4032, 3024, nullptr, true, true},
                        SampleCase{"iphone_xmp.heic", Format::JPEG, false, 3024, 4032, nullptr, false, true},
                        SampleCase{"autumn_1440x960.heic", Format::JPEG, true, 1440, 960, nullptr, false, false},
                        SampleCase{"grid_960x640.heic", Format::JPEG, true, 960, 640, nullptr, false, false},
                        SampleCase{"RGB_8__29x100.heif", Format::PNG, true, 29, 100, nullptr, false, false},
                        SampleCase{"overlay_1000x680.heic", Format::JPEG, true, 1000, 680, nullptr, false, false},
                        SampleCase{"L_8__128x128.heif", Format::JPEG, true, 128, 128, nullptr, false, false},
                        SampleCase{"L_8__128x128.heif", Format::PNG, true, 128, 128, nullptr, false, false},
                        SampleCase{"RGB_10__128x128.heif", Format::PNG, true, 128, 128, nullptr, false, false},
                        SampleCase{"RGB_10__128x128.heif", Format::JPEG, true, 128, 128, nullptr, false, false},
                        SampleCase{"camera_10bit_422.hif", Format::JPEG, true, 4240, 2832, nullptr, true, false},
                        SampleCase{"camera_10bit_422.hif", Format::JPEG, false, 4240, 2832, nullptr, false, false},
                        SampleCase{"bird_burst.heic", Format::JPEG, true, 1280, 720, nullptr, false, false},
                        SampleCase{"truncated.heic", Format::JPEG, true, 0, 0, "File is not a valid HEIC file", false, false},
                        SampleCase{"corrupted.heic", Format::JPEG, true, 0, 0, "File is not a valid HEIC file", false, false},
                        SampleCase{"empty.heic", Format::JPEG, true, 0, 0,
                                   "Invalid read - Not enough data available", false, false}),
        [](const testing::TestParamInfo<SampleCase>& info) { return CaseName(info.param); });

    // A JPEG file under a .heic name must come out unchanged as JPEG; as PNG it only has to keep
    // the decoded width and height.
    TEST(SampleJPEGTest, JPEGUnderAHEICNameIsCopiedByteForByte)
    {
        const std::string source = SamplePath("jpeg_named.heic");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ASSERT_EQ(Convert({{source, folder / "copy.jpg"}}, Format::JPEG).error, "");
        EXPECT_EQ(ReadFileBytes(folder / "copy.jpg"), ReadFileBytes(source));

        ASSERT_EQ(Convert({{source, folder / "decoded.png"}}, Format::PNG).error, "");
        const DecodedImage original = DecodeJPEG(ReadFileBytes(source));
        const DecodedImage decoded = DecodePNG(ReadFileBytes(folder / "decoded.png"));
        EXPECT_EQ(decoded.width, original.width);
        EXPECT_EQ(decoded.height, original.height);
    }

    // Takes the embedded thumbnail through ExtractThumbnail and checks only its decoded size.
    TEST(SampleThumbnailTest, PhonePhotoThumbnailIs320By240)
    {
        const std::string source = SamplePath("iphone7.heic");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ASSERT_EQ(ExtractThumbnail(source, folder / "thumb.jpg", Format::JPEG).error, "");
        const DecodedImage thumbnail = DecodeJPEG(ReadFileBytes(folder / "thumb.jpg"));
        EXPECT_EQ(thumbnail.width, 320u);
        EXPECT_EQ(thumbnail.height, 240u);
    }

    // The output without what later versions add beside the unchanged pixels: JPEG's XMP
    // segments, and PNG's profile, Exif and XMP chunks.
    ByteVector WithoutLaterMetadata(const ByteVector& file)
    {
        // Reads the big-endian 32-bit word at offset at; the caller must leave four bytes from
        // there.
        const auto read32 = [&](std::size_t at) {
            return static_cast<std::size_t>(file[at]) << 24 | static_cast<std::size_t>(file[at + 1]) << 16 |
                   static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
        };
        ByteVector kept;
        // A PNG is recognised by its first two signature bytes, and the eight-byte signature is
        // copied as it is.
        if (file.size() > 8 && file[0] == 0x89 && file[1] == 'P')
        {
            kept.assign(file.begin(), file.begin() + 8);
            // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12
            // plus the length; an IEND chunk with length 0 spans exactly 12 bytes. The loop stops
            // once fewer than 12 bytes remain.
            for (std::size_t at = 8; at + 12 <= file.size();)
            {
                const std::size_t end = at + 12 + read32(at);
                const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                       file.begin() + static_cast<std::ptrdiff_t>(at + 8));
                if (type != "iCCP" && type != "eXIf" && type != "iTXt")
                {
                    // Clipping at the file size keeps a chunk whose length runs past the end from
                    // reading out of range.
                    kept.insert(kept.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                                file.begin() + static_cast<std::ptrdiff_t>(std::min(end, file.size())));
                }
                at = end;
            }
            return kept;
        }
        // Anything that does not start with the JPEG start-of-image marker FF D8 is returned
        // unchanged.
        if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8)
        {
            return file;
        }
        // Keeps the start-of-image marker and walks the segments that follow it.
        kept.assign(file.begin(), file.begin() + 2);
        std::size_t at = 2;
        // The walk stops at start-of-scan (0xDA), because the entropy-coded data after it has no
        // length fields. It also stops at any byte that is not a 0xFF marker prefix.
        while (at + 4 <= file.size() && file[at] == 0xFF && file[at + 1] != 0xDA)
        {
            // The 16-bit big-endian length counts itself and the payload but not the two marker
            // bytes, so a segment at 2 with length 16 ends at 20.
            const std::size_t end = at + 2 + (static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3]);
            // Takes up to 20 payload bytes, clipped to the file, which is enough to compare with
            // the namespace prefix below.
            const std::string start(file.begin() + static_cast<std::ptrdiff_t>(std::min(at + 4, file.size())),
                                    file.begin() + static_cast<std::ptrdiff_t>(std::min(at + 24, file.size())));
            // Only an APP1 segment whose payload opens with that namespace prefix is dropped; Exif
            // APP1 segments begin with "Exif" and are kept.
            const bool xmp = file[at + 1] == 0xE1 && start.rfind("http://ns.adobe.com/", 0) == 0;
            if (!xmp)
            {
                kept.insert(kept.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                            file.begin() + static_cast<std::ptrdiff_t>(std::min(end, file.size())));
            }
            at = end;
        }
        // Everything from start-of-scan on, including the image data and the end marker, is copied
        // unchanged.
        if (at < file.size())
        {
            kept.insert(kept.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
        }
        return kept;
    }

    // Before 10-bit, monochrome, 4:2:2 and video-range pictures were converted, these were the
    // outputs of the phone photos (8-bit 4:2:0, full range, BT.601); they must stay byte for byte,
    // but for the metadata outputs carry since (WithoutLaterMetadata). The PNG files' bytes were
    // taken anew when their image data came to be compressed in bands, and again when 8-bit image
    // data came to be deflated at a faster level; their samples did not change.
    struct Fingerprint
    {
        const char* file;
        // Selects the run: "png" gives PNG at quality 90; "jpeg", "noexif" and "q50" give JPEG;
        // "thumbnail" gives the embedded thumbnail as JPEG.
        const char* mode;
        // Lowercase hex SHA-256 of the output after WithoutLaterMetadata has stripped it.
        const char* sha256;
    };

    // Lets GoogleTest print a case as its file and mode instead of as raw bytes.
    std::ostream& operator<<(std::ostream& stream, const Fingerprint& fingerprint)
    {
        return stream << fingerprint.file << " " << fingerprint.mode;
    }

    class PhonePhotoFingerprintTest : public testing::TestWithParam<Fingerprint>
    {
    };

    TEST_P(PhonePhotoFingerprintTest, OutputIsByteForByteAsBefore)
    {
        const Fingerprint& fingerprint = GetParam();
        const std::string source = SamplePath(fingerprint.file);
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        const std::string mode = fingerprint.mode;
        // Only "png" writes a PNG file; every other mode, "thumbnail" included, writes JPEG.
        const std::string output = folder / (mode == "png" ? "out.png" : "out.jpg");
        ConversionRun run;
        if (mode == "thumbnail")
        {
            // At the quality "heicconv convert --thumbnail" uses.
            HEIC::Converter converter;
            // RunConverter reports any error in run.error, the same way Convert does, so both
            // branches are checked alike.
            run = RunConverter(converter, [&]
                               { converter.ExtractThumbnail(HEIC::Path(source), HEIC::Path(output), Format::JPEG, 90); });
        }
        else
        {
            // "q50" sets quality 50 and all other modes 90; only "noexif" drops Exif. For example,
            // "noexif" is JPEG at 90 without Exif.
            run = Convert({{source, output}}, mode == "png" ? Format::PNG : Format::JPEG, mode == "q50" ? 50 : 90,
                          mode != "noexif");
        }
        ASSERT_EQ(run.error, "");
        // Only the bytes that WithoutLaterMetadata keeps are hashed, so XMP segments and PNG
        // profile, Exif and XMP chunks may vary freely.
        EXPECT_EQ(SHA256Hex(WithoutLaterMetadata(ReadFileBytes(output))), fingerprint.sha256);
    }

    INSTANTIATE_TEST_SUITE_P(
        PhonePhotos, PhonePhotoFingerprintTest,
        testing::Values(
            Fingerprint{"iphone7.heic", "jpeg", "037d2fe7fe3c43d4ca0ffed07f6f84d904167b186b50e277b95210e5a5e42559"},
            Fingerprint{"iphone7.heic", "png", "35bf57178de77b273a78442e520fc7911887da77817ad3ca6bd08da69c084c25"},
            Fingerprint{"iphone7.heic", "noexif", "169c3a2a03eada82e920ff2faa3d75aff0df80f02080897cb30d576f89cf06c9"},
            Fingerprint{"iphone7.heic", "q50", "7f50f75d591cb47b3f17f8b5a844b54c14f75766b4b4d77acc2605ca327ad91f"},
            Fingerprint{"iphone7.heic", "thumbnail",
                        "5e5631db972059da12b604c68a77d8cd5f0fb9ef69365d6cf977f98077321d46"},
            Fingerprint{"portrait_rotated.heic", "jpeg",
                        "51a616b0d07b4069c1f737d20fa4090994203efb4d435f2093dc1900a28c8484"},
            Fingerprint{"portrait_rotated.heic", "png",
                        "941f6facc3cd882b35ed24f59f3923dae04f1b2bd5157e308d3d89162ce57795"},
            Fingerprint{"portrait_rotated.heic", "noexif",
                        "954afc3538ad0ea97274f8ba9420a3fae42c6ed16cf4416f45f16db8ce227755"},
            Fingerprint{"portrait_rotated.heic", "q50",
                        "09c03eed3524661905b99d0f2c037343c9bb456ddfcb65d84e544a5781f10096"},
            Fingerprint{"portrait_rotated.heic", "thumbnail",
                        "eca54315120a62d8f3abdaf18717f61e97fd5c7b5bbb7035818cf383ff422bb6"},
            Fingerprint{"iphone_xmp.heic", "jpeg", "273a10c79b76532ef4816db34ad8682b52815e06c4e5a75e00b052bc3b1e82fa"},
            Fingerprint{"iphone_xmp.heic", "png", "b5b43e79ecbc576bfea01356524bc8e0d5cbfadfff3797e7b2b78c3ba77ac305"},
            Fingerprint{"iphone_xmp.heic", "noexif",
                        "9d5c074ab9f5d76633394857e7959ce3fcc6e77296dbefd68a149a0fe0b20eba"},
            Fingerprint{"iphone_xmp.heic", "q50", "d685110949859f836ea4f76ff4e7779870e6f6708a306607d5762a3b94158cf8"},
            Fingerprint{"iphone_xmp.heic", "thumbnail",
                        "737c30de46a5d493a13a3d28c64cf2e3b5a22221814175e21100cce7fa06aa4a"},
            Fingerprint{"RGB_8__29x100.heif", "jpeg",
                        "89fdc59b2f89a7ecd60dd81102f5c3a206db716a914fcff76c912f7f88eb4900"},
            Fingerprint{"RGB_8__29x100.heif", "png",
                        "0f32e4b8b4c4be1697565a7c1122c6621ad81ca006a86f849f9c5ced31bc9d71"},
            Fingerprint{"RGB_8__29x100.heif", "q50",
                        "f9706e55bd9261c031293f90d86e08b5c32812cd2504dac6dd8e123b46003bcb"},
            // Its alpha plane: the JPEG file is put over white, the PNG file is RGBA.
            Fingerprint{"RGBA_8__128x128.heif", "jpeg",
                        "5dd33b87f3166203f9c161de0246861abd5943f868bcd335a42dffcaa5d8c700"},
            Fingerprint{"RGBA_8__128x128.heif", "png",
                        "bd2f606e2c0cbb69bb9c884b5e591e94ad3cec0faa15174c51ca664b70b2cf78"}),
        [](const testing::TestParamInfo<Fingerprint>& info)
        {
            // Joins the file and mode and turns non-alphanumerics into '_', so
            // "RGB_8__29x100.heif" with "q50" becomes "RGB_8__29x100_heif_q50".
            std::string name = std::string(info.param.file) + "_" + info.param.mode;
            for (char& c : name)
            {
                c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            }
            return name;
        });

    // A video-range picture (no "nclx", no range in the stream's VUI, which HEVC then takes as
    // video range) is stretched to full contrast.
    TEST(SampleRangeTest, VideoRangePhotoSpansTheFullRange)
    {
        const std::string source = SamplePath("autumn_1440x960.heic");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ASSERT_EQ(Convert({{source, folder / "autumn.png"}}, Format::PNG).error, "");
        const PNGSamples image = ReadPNGSamples(ReadFileBytes(folder / "autumn.png"));
        // An 8-bit depth makes 255 the top of the scale; with a 16-bit file the expectations below
        // would test the wrong range.
        ASSERT_EQ(image.bitDepth, 8);
        for (int channel = 0; channel < 3; ++channel)
        {
            // Both bounds start at the opposite end of the scale, so the first sample sets both of
            // them.
            uint16_t lowest = 255;
            uint16_t highest = 0;
            for (uint64_t y = 0; y < image.height; ++y)
            {
                for (uint64_t x = 0; x < image.width; ++x)
                {
                    lowest = std::min(lowest, image.At(x, y, channel));
                    highest = std::max(highest, image.At(x, y, channel));
                }
            }
            // Each of red, green and blue must reach exactly 0 and 255 somewhere in the picture.
            EXPECT_EQ(lowest, 0) << "channel " << channel;
            EXPECT_EQ(highest, 255) << "channel " << channel;
        }
    }

    TEST(SampleRangeTest, DeepPictureConvertsIn16BitOrForced8BitPNG)
    {
        const std::string source = SamplePath("RGB_10__128x128.heif");
        if (!std::filesystem::exists(source))
        {
            GTEST_SKIP() << source << " is not available";
        }
        TemporaryFolder folder;
        ASSERT_EQ(Convert({{source, folder / "deep.png"}}, Format::PNG).error, "");
        // With no depth limit, a 10-bit source comes out as a 16-bit PNG.
        EXPECT_EQ(ReadPNGSamples(ReadFileBytes(folder / "deep.png")).bitDepth, 16);

        HEIC::Converter converter;
        // maximumBitDepth 8 forces the same source down to an 8-bit PNG. Convert here takes a map
        // from source to destination paths, given a single pair.
        HEIC::ConversionOptions eightBit;
        eightBit.format = Format::PNG;
        eightBit.maximumBitDepth = 8;
        ASSERT_EQ(RunConverter(converter, [&]
                             {
                                 std::map<HEIC::Path, HEIC::Path> files;
                                 files.emplace(HEIC::Path(source), HEIC::Path(folder / "flat.png"));
                                 converter.Convert(files, eightBit);
                             })
                      .error,
                  "");
        EXPECT_EQ(ReadPNGSamples(ReadFileBytes(folder / "flat.png")).bitDepth, 8);
    }
}
