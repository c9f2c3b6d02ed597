// Writes the seed corpus of the fuzz targets into a folder: small but complete HEIC files for
// every feature the converter handles (single image, grid, "idat" storage, scattered extents,
// rotation, colour properties, Exif, thumbnail, wide item IDs), a JPEG file under a HEIC name,
// and a movie-style file for the boxes that photos do not use. All of them are made here with
// the test-fixture writer, so the corpus holds nothing taken from elsewhere.
//
//   fuzz_seeds FOLDER

#include "heic/JPEGEncoder.hpp"
#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    using HEICTest::ByteVector;
    using HEICTest::HEICWriter;

    HEICTest::RGBColour Gradient(uint32_t x, uint32_t y)
    {
        return {static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>((x + y) * 2)};
    }

    ByteVector Picture(uint32_t width, uint32_t height)
    {
        return HEICTest::EncodeHEVC(width, height, Gradient);
    }

    // "Exif", two zero bytes and a big-endian TIFF header with one entry: orientation 6.
    ByteVector ExifData()
    {
        return HEICTest::ByteWriter()
            .FourCC("Exif").UInt16(0)
            .UInt16(0x4D4D).UInt16(0x002A).UInt32(8)
            .UInt16(1).UInt16(0x0112).UInt16(3).UInt32(1).UInt16(6).UInt16(0)
            .UInt32(0)
            .Data();
    }

    ByteVector ICCProfile()
    {
        ByteVector profile(132, 0);
        for (std::size_t index = 0; index < profile.size(); ++index)
        {
            profile[index] = static_cast<uint8_t>(index * 7);
        }
        return profile;
    }

    ByteVector SingleImage()
    {
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(64, 64, Picture(64, 64)));
        return writer.Bytes();
    }

    ByteVector Grid()
    {
        HEICWriter writer;
        const ByteVector tile = Picture(32, 32);
        std::vector<HEIC::ItemID> tiles;
        for (int index = 0; index < 4; ++index)
        {
            tiles.push_back(writer.AddHEVCImage(32, 32, tile));
        }
        // The output is smaller than the tiles, so the right and bottom tiles are clipped.
        writer.SetPrimary(writer.AddGrid(2, 2, 60, 50, tiles));
        return writer.Bytes();
    }

    ByteVector IdatStorage()
    {
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(32, 32, Picture(32, 32), {},
                                              {HEICTest::Storage::Idat, 2, true, false}));
        return writer.Bytes();
    }

    ByteVector ScatteredExtents()
    {
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(32, 32, Picture(32, 32), {},
                                              {HEICTest::Storage::Mdat, 3, true, true}));
        return writer.Bytes();
    }

    ByteVector RotationAndColour()
    {
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(64, 32, Picture(64, 32),
                                              {HEICTest::IROTBox(1), HEICTest::COLRNclxBox(1, 13, 6, true),
                                               HEICTest::PIXIBox({8, 8, 8})}));
        return writer.Bytes();
    }

    ByteVector ICCProfileImage()
    {
        HEICWriter writer;
        writer.SetPrimary(writer.AddHEVCImage(32, 32, Picture(32, 32),
                                              {HEICTest::COLRProfileBox(ICCProfile()), HEICTest::IROTBox(2)}));
        return writer.Bytes();
    }

    ByteVector ExifAndThumbnail()
    {
        HEICWriter writer;
        const HEIC::ItemID image = writer.AddHEVCImage(64, 64, Picture(64, 64), {HEICTest::IROTBox(3)});
        writer.SetPrimary(image);
        writer.AddThumbnail(32, 32, Picture(32, 32), image);
        writer.AddExif(ExifData(), image, 6);
        return writer.Bytes();
    }

    // Item IDs above 16 bits make the writer use the 32-bit forms of "iloc", "infe", "iref"
    // and "ipma".
    ByteVector WideItemIDs()
    {
        HEICWriter writer;
        writer.AddItemWithID(70000, "hvc1", {});
        const ByteVector tile = Picture(32, 32);
        const HEIC::ItemID first = writer.AddHEVCImage(32, 32, tile);
        const HEIC::ItemID second = writer.AddHEVCImage(32, 32, tile);
        writer.SetPrimary(writer.AddGrid(1, 2, 64, 32, {first, second}));
        return writer.Bytes();
    }

    ByteVector JPEGUnderHEICName()
    {
        std::vector<uint8_t> pixels(16 * 16 * 3);
        for (std::size_t index = 0; index < pixels.size(); ++index)
        {
            pixels[index] = static_cast<uint8_t>(index);
        }
        std::vector<uint8_t> jpeg;
        HEIC::JPEGEncoder(80).Encode(pixels, {16, 16}, 0, jpeg);
        return jpeg;
    }

    // A movie-style file: "free" first, then "ftyp" with the QuickTime brand (Pascal strings),
    // "moov" with the header, track, media and protection boxes, and a 64-bit-size "mdat".
    ByteVector MovieBoxes()
    {
        using HEICTest::ByteWriter;
        using HEICTest::MakeBox;
        using HEICTest::MakeFullBox;

        ByteWriter matrix;
        for (const uint32_t value : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u})
        {
            matrix.UInt32(value);
        }
        ByteWriter mvhd;
        mvhd.UInt32(1).UInt32(2).UInt32(600).UInt32(1200).UInt32(0x10000).UInt16(0x100).UInt16(0)
            .UInt32(0).UInt32(0).Append(matrix.Data());
        for (int index = 0; index < 6; ++index)
        {
            mvhd.UInt32(0);
        }
        mvhd.UInt32(2);

        ByteWriter tkhd;
        tkhd.UInt32(1).UInt32(2).UInt32(1).UInt32(0).UInt32(1200).UInt32(0).UInt32(0).UInt16(0xFFFF).UInt16(0)
            .UInt16(0).UInt16(0).Append(matrix.Data()).UInt32(0x07800000).UInt32(0x00018000);

        const ByteVector hdlr = MakeFullBox(
            "hdlr", 0, 0, ByteWriter().FourCC("mhlr").FourCC("vide").FourCC("appl").UInt32(0).UInt32(0).UInt8(4).FourCC("vide").Data());
        const ByteVector dref = MakeFullBox("dref", 0, 0, ByteWriter().UInt32(1).Append(MakeFullBox("url ", 0, 1, {})).Data());
        const ByteVector stsd = MakeFullBox("stsd", 0, 0, ByteWriter().UInt32(1).Append(MakeBox("hvc1", ByteVector(16, 0))).Data());
        const ByteVector minf = MakeBox("minf", ByteWriter().Append(MakeBox("dinf", dref)).Append(MakeBox("stbl", stsd)).Data());
        const ByteVector mdia = MakeBox("mdia", ByteWriter().Append(hdlr).Append(minf).Data());
        const ByteVector sinf = MakeBox("sinf", ByteWriter()
                                                    .Append(MakeBox("frma", ByteWriter().FourCC("hvc1").Data()))
                                                    .Append(MakeFullBox("schm", 0, 1, ByteWriter().FourCC("cenc").UInt32(0x10000).NullTerminatedString("urn:x").Data()))
                                                    .Data());
        const ByteVector trak = MakeBox("trak", ByteWriter().Append(MakeFullBox("tkhd", 0, 3, tkhd.Data())).Append(mdia).Append(sinf).Data());
        const ByteVector moov = MakeBox("moov", ByteWriter().Append(MakeFullBox("mvhd", 0, 0, mvhd.Data())).Append(trak).Data());

        return ByteWriter()
            .Append(MakeBox("free", {}))
            .Append(MakeBox("ftyp", ByteWriter().FourCC("qt  ").UInt32(0x200).FourCC("qt  ").Data()))
            .Append(moov)
            .UInt32(1).FourCC("mdat").UInt64(20).UInt32(0xDEADBEEF)
            .Data();
    }

    struct Seed
    {
        const char* name;
        ByteVector (*make)();
    };

    const Seed seeds[] = {
        {"single.heic", SingleImage},
        {"grid.heic", Grid},
        {"idat.heic", IdatStorage},
        {"scattered.heic", ScatteredExtents},
        {"rotation-colour.heic", RotationAndColour},
        {"icc-profile.heic", ICCProfileImage},
        {"exif-thumbnail.heic", ExifAndThumbnail},
        {"wide-item-ids.heic", WideItemIDs},
        {"jpeg.heic", JPEGUnderHEICName},
        {"movie.mov", MovieBoxes},
    };
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: fuzz_seeds FOLDER\n";
        return 2;
    }
    try
    {
        for (const Seed& seed : seeds)
        {
            const ByteVector bytes = seed.make();
            const std::string path = std::string(argv[1]) + "/" + seed.name;
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            if (!file.flush())
            {
                std::cerr << path << ": cannot write\n";
                return 1;
            }
        }
    }
    catch (const std::exception& error)
    {
        std::cerr << "fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
