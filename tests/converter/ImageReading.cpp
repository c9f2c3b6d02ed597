/*
 * Reads and writes the images the converter tests inspect: file bytes, JPEG segments and their ICC
 * profile, decoded JPEG and PNG pixels, raw PNG samples at their own bit depth, and JPEG encoding
 * of test pictures. libjpeg and libpng report errors by longjmp, so the decoders set a recovery
 * point, free the library's state there and throw std::runtime_error instead. DecodePNG uses
 * libpng's simplified png_image API and accepts only 8-bit RGB, while ReadPNGSamples uses the
 * low-level reader with a memory read callback, so grey and 16-bit samples come back as stored.
 */
#include "tests/converter/ImageReading.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace ConverterTest
{
    namespace
    {
        struct JPEGErrorManager
        {
            // manager must come first: libjpeg passes back a pointer to it, and ExitWithJump casts
            // that pointer to the whole struct.
            jpeg_error_mgr manager{};
            std::jmp_buf recovery{};
            char message[JMSG_LENGTH_MAX] = {};
        };

        // Takes the place of libjpeg's default error exit, which ends the process: the message is
        // formatted into the struct before jumping back to DecodeJPEG.
        void ExitWithJump(j_common_ptr info)
        {
            auto* errors = reinterpret_cast<JPEGErrorManager*>(info->err);
            info->err->format_message(info, errors->message);
            std::longjmp(errors->recovery, 1);
        }

        // Warnings are dropped instead of printed.
        void IgnoreMessage(j_common_ptr) {}
    }

    ByteVector ReadFileBytes(const std::string& path)
    {
        std::ifstream stream(path, std::ios::binary);
        if (!stream)
        {
            throw std::runtime_error("cannot open " + path);
        }
        // Reads to the end in binary mode; an empty file gives an empty vector.
        return ByteVector(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }

    std::vector<JPEGSegment> ReadJPEGSegments(const ByteVector& jpeg)
    {
        if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        {
            throw std::runtime_error("no SOI marker");
        }
        std::vector<JPEGSegment> segments;
        // After the two-byte SOI each segment is FF, its marker, then a big-endian length counting
        // itself but not the marker: FF E0 00 10 holds 14 payload bytes from position + 4, and the
        // next marker is at position + 18.
        std::size_t position = 2;
        // The marker and its length take four bytes; fewer left means the data ended before a
        // start of scan.
        while (position + 4 <= jpeg.size())
        {
            if (jpeg[position] != 0xFF)
            {
                throw std::runtime_error("marker expected at " + std::to_string(position));
            }
            const uint8_t marker = jpeg[position + 1];
            // Entropy-coded data follows the start of scan and cannot be walked by lengths, so the
            // segments before it are the result.
            if (marker == 0xDA)
            {
                return segments;
            }
            const std::size_t length = (std::size_t{jpeg[position + 2]} << 8) | jpeg[position + 3];
            // A length below 2 cannot cover its own field, and a segment may not run past the
            // data.
            if (length < 2 || position + 2 + length > jpeg.size())
            {
                throw std::runtime_error("bad segment length at " + std::to_string(position));
            }
            segments.push_back({marker, ByteVector(jpeg.begin() + static_cast<std::ptrdiff_t>(position + 4),
                                                   jpeg.begin() + static_cast<std::ptrdiff_t>(position + 2 + length))});
            position += 2 + length;
        }
        // Reached when the bytes run out before a start of scan.
        throw std::runtime_error("no SOS marker");
    }

    ByteVector ExtractICCProfile(const std::vector<JPEGSegment>& segments)
    {
        // sizeof includes the terminating zero, so 12 bytes are compared; a sequence number and a
        // count byte follow, which is why profile data starts at 14.
        static const char identifier[] = "ICC_PROFILE";
        ByteVector profile;
        for (const auto& segment : segments)
        {
            if (segment.marker == 0xE2 && segment.payload.size() >= 14 &&
                std::memcmp(segment.payload.data(), identifier, sizeof identifier) == 0)
            {
                // Chunks are joined in the order their segments appear; with no ICC segment the
                // result is empty.
                profile.insert(profile.end(), segment.payload.begin() + 14, segment.payload.end());
            }
        }
        return profile;
    }

    DecodedImage DecodeJPEG(const ByteVector& jpeg)
    {
        jpeg_decompress_struct info{};
        JPEGErrorManager errors;
        info.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = ExitWithJump;
        errors.manager.output_message = IgnoreMessage;
        // Everything below the recovery point that must survive a jump lives in image.
        DecodedImage image;
        // A non-zero return means ExitWithJump came back here: the decompressor is destroyed and
        // its message thrown.
        if (setjmp(errors.recovery) != 0)
        {
            jpeg_destroy_decompress(&info);
            throw std::runtime_error(std::string("libjpeg: ") + errors.message);
        }
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(&info, TRUE);
        // Asks for RGB output whatever the file's colour space, so each row is width * 3 bytes.
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        image.width = info.output_width;
        image.height = info.output_height;
        image.pixels.resize(image.width * image.height * 3);
        while (info.output_scanline < info.output_height)
        {
            // Each call reads one row straight into its place in pixels.
            JSAMPROW row = image.pixels.data() + std::size_t{info.output_scanline} * image.width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        return image;
    }

    DecodedImage DecodePNG(const ByteVector& png)
    {
        png_image reader{};
        reader.version = PNG_IMAGE_VERSION;
        // begin_read fills width, height and format from the header; on failure the message comes
        // from reader.
        if (!png_image_begin_read_from_memory(&reader, png.data(), png.size()))
        {
            throw std::runtime_error(std::string("libpng: ") + reader.message);
        }
        // RGBA, grey or 16-bit files report another format and are freed and rejected.
        if (reader.format != PNG_FORMAT_RGB)
        {
            png_image_free(&reader);
            throw std::runtime_error("not an 8-bit RGB PNG");
        }
        DecodedImage image;
        image.width = reader.width;
        image.height = reader.height;
        // For 8-bit RGB this is width * height * 3 bytes, what finish_read writes with stride 0,
        // meaning tightly packed rows.
        image.pixels.resize(PNG_IMAGE_SIZE(reader));
        if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr))
        {
            throw std::runtime_error(std::string("libpng: ") + reader.message);
        }
        return image;
    }

    namespace
    {
        struct PNGMemory
        {
            const ByteVector* bytes;
            // The offset of the next unread byte in bytes.
            std::size_t position;
        };

        void ReadFromMemory(png_structp png, png_bytep data, png_size_t length)
        {
            auto* memory = static_cast<PNGMemory*>(png_get_io_ptr(png));
            // A read past the end goes through png_error, which jumps to the recovery point in
            // ReadPNGSamples.
            if (memory->position + length > memory->bytes->size())
            {
                png_error(png, "read past the end");
            }
            std::memcpy(data, memory->bytes->data() + memory->position, length);
            memory->position += length;
        }
    }

    PNGSamples ReadPNGSamples(const ByteVector& pngBytes)
    {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        PNGMemory memory{&pngBytes, 0};
        PNGSamples image;
        std::vector<uint8_t> row;
        // Reached again through longjmp on any libpng error, including reads past the end.
        if (setjmp(png_jmpbuf(png)) != 0)
        {
            png_destroy_read_struct(&png, &info, nullptr);
            throw std::runtime_error("libpng could not read the file");
        }
        png_set_read_fn(png, &memory, ReadFromMemory);
        png_read_info(png, info);
        const int colourType = png_get_color_type(png, info);
        // Palette and alpha types are rejected, so each pixel holds one grey or three RGB samples.
        if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB)
        {
            png_destroy_read_struct(&png, &info, nullptr);
            throw std::runtime_error("not a grey or RGB PNG");
        }
        image.width = png_get_image_width(png, info);
        image.height = png_get_image_height(png, info);
        image.bitDepth = png_get_bit_depth(png, info);
        image.channels = png_get_channels(png, info);
        // No transforms are set, so rows arrive as stored: at bit depth 16 each sample is two
        // big-endian bytes.
        row.resize(png_get_rowbytes(png, info));
        for (uint64_t y = 0; y < image.height; ++y)
        {
            png_read_row(png, row.data(), nullptr);
            for (uint64_t index = 0; index < image.width * static_cast<uint64_t>(image.channels); ++index)
            {
                // 16-bit samples join a big-endian pair: bytes 0x12 0x34 give 0x1234.
                image.samples.push_back(image.bitDepth == 16
                                            ? static_cast<uint16_t>(row[2 * index] << 8 | row[2 * index + 1])
                                            : row[index]);
            }
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return image;
    }

    int JPEGComponentCount(const ByteVector& jpeg)
    {
        for (const JPEGSegment& segment : ReadJPEGSegments(jpeg))
        {
            // SOF markers run from C0 to CF, less C4, C8 and CC, which the JPEG standard gives
            // other uses; the payload starts with precision, height and width, so byte 5 is the
            // component count.
            const bool frameHeader = segment.marker >= 0xC0 && segment.marker <= 0xCF && segment.marker != 0xC4 &&
                                     segment.marker != 0xC8 && segment.marker != 0xCC;
            if (frameHeader && segment.payload.size() > 5)
            {
                return segment.payload[5];
            }
        }
        // Reached when no frame header precedes the start of scan.
        throw std::runtime_error("no JPEG frame header");
    }

    ByteVector EncodeJPEG(const DecodedImage& image, int quality)
    {
        jpeg_compress_struct info{};
        jpeg_error_mgr errors{};
        // libjpeg's standard error manager, with no recovery point set here.
        info.err = jpeg_std_error(&errors);
        jpeg_create_compress(&info);
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        // jpeg_mem_dest allocates the output buffer and sets buffer and size once compression
        // finishes; the bytes are copied out and the buffer freed below.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(image.width);
        info.image_height = static_cast<JDIMENSION>(image.height);
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        // TRUE keeps the quantisation tables within baseline limits.
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height)
        {
            // libjpeg takes rows as non-const pointers; At(0, y) is the start of row y.
            JSAMPROW row = const_cast<uint8_t*>(image.At(0, info.next_scanline));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        ByteVector bytes(buffer, buffer + size);
        std::free(buffer);
        return bytes;
    }
}
