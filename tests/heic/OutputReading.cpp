#include "tests/heic/OutputReading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <tiffio.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace OutputTest
{
    namespace
    {
        struct ReadableMemory
        {
            const std::vector<uint8_t>* bytes = nullptr;
            uint64_t position = 0;
        };

        tmsize_t Read(thandle_t handle, void* data, tmsize_t size)
        {
            auto& file = *static_cast<ReadableMemory*>(handle);
            const uint64_t available = file.position < file.bytes->size() ? file.bytes->size() - file.position : 0;
            const uint64_t count = std::min<uint64_t>(available, static_cast<uint64_t>(size));
            std::memcpy(data, file.bytes->data() + file.position, count);
            file.position += count;
            return static_cast<tmsize_t>(count);
        }

        tmsize_t RefuseWrite(thandle_t, void*, tmsize_t)
        {
            return -1;
        }

        toff_t Seek(thandle_t handle, toff_t offset, int whence)
        {
            auto& file = *static_cast<ReadableMemory*>(handle);
            if (whence == SEEK_SET)
            {
                file.position = offset;
            }
            else if (whence == SEEK_CUR)
            {
                file.position += offset;
            }
            else
            {
                file.position = file.bytes->size() + offset;
            }
            return file.position;
        }

        int Close(thandle_t)
        {
            return 0;
        }

        toff_t Size(thandle_t handle)
        {
            return static_cast<ReadableMemory*>(handle)->bytes->size();
        }

        int NoMap(thandle_t, void**, toff_t*)
        {
            return 0;
        }

        void NoUnmap(thandle_t, void*, toff_t) {}

        template <typename Value>
        std::vector<uint8_t> Bytes(std::initializer_list<Value> values)
        {
            std::vector<uint8_t> bytes;
            for (const Value value : values)
            {
                for (std::size_t index = 0; index < sizeof(Value); ++index)
                {
                    bytes.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * index)));
                }
            }
            return bytes;
        }

        void Append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
        {
            bytes.insert(bytes.end(), more.begin(), more.end());
        }

        // One little-endian directory entry.
        std::vector<uint8_t> Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value)
        {
            std::vector<uint8_t> entry = Bytes<uint16_t>({tag, type});
            Append(entry, Bytes<uint32_t>({count, value}));
            return entry;
        }
    }

    DecodedTIFF ReadTIFF(const std::vector<uint8_t>& file)
    {
        DecodedTIFF decoded;
        ReadableMemory memory{&file, 0};
        TIFF* tiff = TIFFClientOpen("memory", "r", &memory, Read, RefuseWrite, Seek, Close, Size, NoMap, NoUnmap);
        if (tiff == nullptr)
        {
            ADD_FAILURE() << "libtiff cannot open the file";
            return decoded;
        }
        decoded.directoryCount = TIFFNumberOfDirectories(tiff);
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &decoded.width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &decoded.height);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &decoded.samplesPerPixel);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &decoded.bitsPerSample);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &decoded.photometric);
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &decoded.compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PREDICTOR, &decoded.predictor);
        uint16_t extraCount = 0;
        const uint16_t* extra = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1)
        {
            decoded.extraSamples.assign(extra, extra + extraCount);
        }
        uint32_t length = 0;
        const uint8_t* data = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) == 1)
        {
            decoded.iccProfile.assign(data, data + length);
        }
        if (TIFFGetField(tiff, TIFFTAG_XMLPACKET, &length, &data) == 1)
        {
            decoded.xmp.assign(data, data + length);
        }
        const char* make = nullptr;
        if (TIFFGetField(tiff, TIFFTAG_MAKE, &make) == 1)
        {
            decoded.make = make;
        }
        TIFFGetField(tiff, TIFFTAG_ORIENTATION, &decoded.orientation);

        const uint64_t rowBytes = static_cast<uint64_t>(TIFFScanlineSize64(tiff));
        std::vector<uint8_t> row(rowBytes);
        for (uint32_t y = 0; y < decoded.height; ++y)
        {
            if (TIFFReadScanline(tiff, row.data(), y, 0) != 1)
            {
                ADD_FAILURE() << "libtiff cannot read row " << y;
                break;
            }
            if (decoded.bitsPerSample == 16)
            {
                for (uint64_t i = 0; i < rowBytes; i += 2)
                {
                    uint16_t sample = 0;
                    std::memcpy(&sample, row.data() + i, 2);
                    decoded.samples.push_back(static_cast<uint8_t>(sample >> 8));
                    decoded.samples.push_back(static_cast<uint8_t>(sample));
                }
            }
            else
            {
                decoded.samples.insert(decoded.samples.end(), row.begin(), row.end());
            }
        }

        toff_t exifOffset = 0;
        if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &exifOffset) == 1 && TIFFReadEXIFDirectory(tiff, exifOffset) == 1)
        {
            const char* date = nullptr;
            if (TIFFGetField(tiff, EXIFTAG_DATETIMEORIGINAL, &date) == 1)
            {
                decoded.dateTimeOriginal = date;
            }
        }
        TIFFClose(tiff);
        return decoded;
    }

    DecodedWebP ReadWebP(const std::vector<uint8_t>& file)
    {
        DecodedWebP decoded;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(file.data(), file.size(), &features) != VP8_STATUS_OK)
        {
            ADD_FAILURE() << "libwebp cannot read the file";
            return decoded;
        }
        decoded.alpha = features.has_alpha != 0;
        decoded.lossless = features.format == 2;
        uint8_t* pixels = WebPDecodeRGBA(file.data(), file.size(), &decoded.width, &decoded.height);
        if (pixels == nullptr)
        {
            ADD_FAILURE() << "libwebp cannot decode the file";
            return decoded;
        }
        decoded.rgba.assign(pixels, pixels + static_cast<std::size_t>(decoded.width) * decoded.height * 4);
        WebPFree(pixels);

        decoded.extended = file.size() >= 16 && std::memcmp(file.data() + 12, "VP8X", 4) == 0;
        const WebPData data{file.data(), file.size()};
        WebPDemuxer* demuxer = WebPDemux(&data);
        if (demuxer == nullptr)
        {
            ADD_FAILURE() << "libwebp cannot take the file apart";
            return decoded;
        }
        for (const char* type : {"ICCP", "EXIF", "XMP "})
        {
            WebPChunkIterator chunk;
            if (WebPDemuxGetChunk(demuxer, type, 1, &chunk) != 0)
            {
                decoded.chunks[type].assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
                WebPDemuxReleaseChunkIterator(&chunk);
            }
        }
        WebPDemuxDelete(demuxer);
        return decoded;
    }

    std::vector<uint8_t> CameraExif(uint16_t orientation)
    {
        // Header, the first directory at 8 with four entries, then its strings, then the Exif
        // directory with one entry and its string.
        const std::string make = "Brivant";
        const std::string model = "Test Camera";
        const std::string date = "2024:05:06 07:08:09";
        const uint32_t firstDirectory = 8;
        const uint32_t firstDirectorySize = 2 + 4 * 12 + 4;
        const uint32_t makeOffset = firstDirectory + firstDirectorySize;
        const uint32_t modelOffset = makeOffset + static_cast<uint32_t>(make.size()) + 1;
        // Even, as directories must start on a word boundary.
        const uint32_t exifDirectory = modelOffset + static_cast<uint32_t>(model.size()) + 1;
        const uint32_t dateOffset = exifDirectory + 2 + 12 + 4;

        std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
        Append(tiff, Bytes<uint32_t>({firstDirectory}));
        Append(tiff, Bytes<uint16_t>({4}));
        Append(tiff, Entry(0x010F, 2, static_cast<uint32_t>(make.size()) + 1, makeOffset));
        Append(tiff, Entry(0x0110, 2, static_cast<uint32_t>(model.size()) + 1, modelOffset));
        Append(tiff, Entry(0x0112, 3, 1, orientation));
        Append(tiff, Entry(0x8769, 4, 1, exifDirectory));
        Append(tiff, Bytes<uint32_t>({0}));
        tiff.insert(tiff.end(), make.begin(), make.end());
        tiff.push_back(0);
        tiff.insert(tiff.end(), model.begin(), model.end());
        tiff.push_back(0);
        Append(tiff, Bytes<uint16_t>({1}));
        Append(tiff, Entry(0x9003, 2, static_cast<uint32_t>(date.size()) + 1, dateOffset));
        Append(tiff, Bytes<uint32_t>({0}));
        tiff.insert(tiff.end(), date.begin(), date.end());
        tiff.push_back(0);

        // Copied in one piece: g++ 12 warns wrongly about appending to a vector this short.
        std::vector<uint8_t> exif(6 + tiff.size(), 0);
        std::memcpy(exif.data(), "Exif", 4);
        std::memcpy(exif.data() + 6, tiff.data(), tiff.size());
        return exif;
    }

    double PSNR(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
    {
        EXPECT_EQ(a.size(), b.size());
        if (a.size() != b.size() || a.empty())
        {
            return 0;
        }
        double squares = 0;
        for (std::size_t index = 0; index < a.size(); ++index)
        {
            const double difference = static_cast<double>(a[index]) - static_cast<double>(b[index]);
            squares += difference * difference;
        }
        if (squares == 0)
        {
            return std::numeric_limits<double>::infinity();
        }
        return 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(a.size())));
    }
}
