/*
 * Helpers for codec tests: running work on a HEIC::Task while collecting its log lines, capturing
 * exception messages, reading and writing JPEG in memory with libjpeg, reading PNG from a byte
 * vector with libpng, and walking JPEG segments and PNG chunks by hand. Both libraries report
 * errors by longjmp, so each use is split three ways: a struct owning the library state and
 * releasing it, a function that sets the jump target and returns false when it is reached, and a
 * public wrapper that turns false into std::runtime_error.
 */
#include "tests/heic/CodecTestSupport.hpp"

#include "heic/JPEGErrorManager.hpp"
#include "heic/Task.hpp"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>

#include <png.h>

namespace CodecTest
{
    LoggedRun RunLogged(const std::function<void()>& work)
    {
        LoggedRun run;
        std::mutex mutex;
        // work runs inside the task; only std::exception is caught, and failed and error are
        // filled in from it.
        HEIC::Task task(
            [&]
            {
                try
                {
                    work();
                }
                catch (const std::exception& error)
                {
                    run.failed = true;
                    run.error = error.what();
                }
            });
        // The lock serialises pushes onto lines in case log lines arrive from more than one
        // thread.
        task.SetLogCallback(
            [&](const std::string& line)
            {
                std::lock_guard<std::mutex> lock(mutex);
                run.lines.push_back(line);
            });
        task.Start();
        // Waiting is required before returning: the task's callbacks hold references to run, mutex
        // and work, which all end with this call.
        task.Wait();
        return run;
    }

    std::string ErrorOf(const std::function<void()>& work)
    {
        try
        {
            work();
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        // ADD_FAILURE marks the test failed but lets it continue, and the caller then gets an
        // empty string.
        ADD_FAILURE() << "no exception was raised";
        return {};
    }

    namespace
    {
        // Lives in ReadJPEG, outside the function that calls setjmp, so its destructor runs on
        // both the normal and the error path when ReadJPEG returns or throws.
        struct JPEGReader
        {
            jpeg_decompress_struct decompression{};
            HEIC::JPEGErrorManager errors{};
            ~JPEGReader() { jpeg_destroy_decompress(&decompression); }
        };

        bool Decompress(JPEGReader& reader, const std::vector<uint8_t>& jpeg, DecodedJPEG& decoded)
        {
            jpeg_decompress_struct& decompression = reader.decompression;
            // The error manager is installed before jpeg_create_decompress, and the recovery point
            // is set before any libjpeg call that can fail; a nonzero setjmp result means control
            // came back through a longjmp to recoveryPoint.
            decompression.err = HEIC::InstallRecoveringErrorExit(reader.errors);
            if (setjmp(reader.errors.recoveryPoint) != 0)
            {
                return false;
            }
            jpeg_create_decompress(&decompression);
            jpeg_mem_src(&decompression, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
            jpeg_read_header(&decompression, TRUE);
            // Set between reading the header and starting decompression, where libjpeg accepts it;
            // num_components below still reports the file's own component count.
            decompression.out_color_space = JCS_RGB;
            jpeg_start_decompress(&decompression);
            decoded.width = decompression.output_width;
            decoded.height = decompression.output_height;
            decoded.components = decompression.num_components;
            // Casting width to size_t before multiplying keeps width * height * 3 from overflowing
            // 32 bits.
            decoded.pixels.resize(static_cast<size_t>(decoded.width) * decoded.height * 3);
            while (decompression.output_scanline < decompression.output_height)
            {
                // Points at the row libjpeg produces next; one scanline per call, so
                // output_scanline advances by one each loop.
                JSAMPROW row = decoded.pixels.data() + static_cast<size_t>(decompression.output_scanline) * decoded.width * 3;
                jpeg_read_scanlines(&decompression, &row, 1);
            }
            // Reads the rest of the compressed data up to the end marker.
            jpeg_finish_decompress(&decompression);
            return true;
        }
    }

    DecodedJPEG ReadJPEG(const std::vector<uint8_t>& jpeg)
    {
        DecodedJPEG decoded;
        JPEGReader reader;
        if (!Decompress(reader, jpeg, decoded))
        {
            throw std::runtime_error(std::string("libjpeg cannot read the file: ") + reader.errors.message);
        }
        return decoded;
    }

    namespace
    {
        struct JPEGWriter
        {
            jpeg_compress_struct compression{};
            HEIC::JPEGErrorManager errors{};
            // jpeg_mem_dest allocates buffer and grows it while compressing; the caller owns it,
            // so the destructor frees it together with the compression state.
            unsigned char* buffer = nullptr;
            unsigned long size = 0;
            ~JPEGWriter()
            {
                jpeg_destroy_compress(&compression);
                std::free(buffer);
            }
        };

        bool Compress(JPEGWriter& writer, const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                      int components, int colourSpace)
        {
            jpeg_compress_struct& compression = writer.compression;
            // Same recovery pattern as Decompress: a nonzero setjmp result means libjpeg gave up
            // and writer.errors.message holds the reason.
            compression.err = HEIC::InstallRecoveringErrorExit(writer.errors);
            if (setjmp(writer.errors.recoveryPoint) != 0)
            {
                return false;
            }
            jpeg_create_compress(&compression);
            jpeg_mem_dest(&compression, &writer.buffer, &writer.size);
            compression.image_width = width;
            compression.image_height = height;
            compression.input_components = components;
            // in_color_space must be set before jpeg_set_defaults, which picks the file's colour
            // space from it, and must agree with components.
            compression.in_color_space = static_cast<J_COLOR_SPACE>(colourSpace);
            jpeg_set_defaults(&compression);
            // TRUE writes complete Huffman and quantisation tables.
            jpeg_start_compress(&compression, TRUE);
            while (compression.next_scanline < compression.image_height)
            {
                // libjpeg only reads input rows, but JSAMPROW is non-const, hence the const_cast;
                // each row is width * components bytes.
                JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                               static_cast<size_t>(compression.next_scanline) * width * static_cast<size_t>(components);
                jpeg_write_scanlines(&compression, &row, 1);
            }
            jpeg_finish_compress(&compression);
            return true;
        }
    }

    std::vector<uint8_t> WriteJPEG(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                                   int components, int colourSpace)
    {
        JPEGWriter writer;
        if (!Compress(writer, samples, width, height, components, colourSpace))
        {
            throw std::runtime_error(std::string("libjpeg cannot write the file: ") + writer.errors.message);
        }
        // Copied out before the writer's destructor frees the buffer.
        return std::vector<uint8_t>(writer.buffer, writer.buffer + writer.size);
    }

    // Walks marker segments from SOI through SOS in file order, with a first entry for SOI that
    // has no data and a zero length. Each segment is 0xFF, a marker byte and a big-endian length
    // counting its own two bytes but not the marker: FF E0 00 10 gives lengthField 16, 14 data
    // bytes, and the next marker 18 bytes on. The SOS segment is included; a file that ends before
    // SOS throws.
    std::vector<JPEGSegment> ReadJPEGSegments(const std::vector<uint8_t>& jpeg)
    {
        if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        {
            throw std::runtime_error("no SOI marker");
        }
        std::vector<JPEGSegment> segments{JPEGSegment{0xD8, {}, 0}};
        size_t offset = 2;
        while (true)
        {
            // Four bytes are needed: 0xFF, the marker and the two length bytes.
            if (offset + 4 > jpeg.size() || jpeg[offset] != 0xFF)
            {
                throw std::runtime_error("broken segment at " + std::to_string(offset));
            }
            JPEGSegment segment;
            segment.marker = jpeg[offset + 1];
            segment.lengthField = static_cast<uint16_t>(jpeg[offset + 2] << 8 | jpeg[offset + 3]);
            // A length below 2 cannot even cover the length field itself.
            if (segment.lengthField < 2 || offset + 2 + segment.lengthField > jpeg.size())
            {
                throw std::runtime_error("broken segment length at " + std::to_string(offset));
            }
            const auto begin = jpeg.begin() + static_cast<std::ptrdiff_t>(offset + 4);
            segment.data.assign(begin, begin + segment.lengthField - 2);
            segments.push_back(segment);
            if (segment.marker == 0xDA) // start of scan: entropy-coded data follows
            {
                return segments;
            }
            offset += 2 + segment.lengthField;
        }
    }

    namespace
    {
        // Read position in a byte vector, handed to libpng through its io pointer.
        struct PNGSource
        {
            const std::vector<uint8_t>* bytes;
            size_t offset;
        };

        void ReadFromSource(png_structp png, png_bytep data, png_size_t length)
        {
            auto* source = static_cast<PNGSource*>(png_get_io_ptr(png));
            // png_error does not return; it longjmps to the setjmp in Inflate, so a short file
            // ends there as a false result.
            if (source->offset + length > source->bytes->size())
            {
                png_error(png, "read past the end");
            }
            std::memcpy(data, source->bytes->data() + source->offset, length);
            source->offset += length;
        }

        bool Inflate(png_structp png, png_infop info, PNGSource& source, DecodedPNG& decoded)
        {
            // Set before the first libpng call that can fail; errors raised by the custom read
            // function land here too.
            if (setjmp(png_jmpbuf(png)) != 0)
            {
                return false;
            }
            png_set_read_fn(png, &source, ReadFromSource);
            png_read_info(png, info);
            decoded.width = png_get_image_width(png, info);
            decoded.height = png_get_image_height(png, info);
            decoded.bitDepth = png_get_bit_depth(png, info);
            decoded.colourType = png_get_color_type(png, info);
            decoded.interlaceType = png_get_interlace_type(png, info);
            // No transformations are requested, so rows hold samples as stored, packed at the
            // file's bit depth, and rowBytes is the stored row length.
            const size_t rowBytes = png_get_rowbytes(png, info);
            decoded.pixels.resize(rowBytes * decoded.height);
            for (uint32_t row = 0; row < decoded.height; ++row)
            {
                png_read_row(png, decoded.pixels.data() + row * rowBytes, nullptr);
            }
            // Reads the chunks after the image data up to IEND.
            png_read_end(png, nullptr);
            return true;
        }
    }

    DecodedPNG ReadPNG(const std::vector<uint8_t>& png)
    {
        png_structp reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(reader);
        PNGSource source{&png, 0};
        DecodedPNG decoded;
        const bool read = Inflate(reader, info, source, decoded);
        // Runs on success and on failure alike, because the longjmp lands inside Inflate; the
        // structures are released before throwing.
        png_destroy_read_struct(&reader, &info, nullptr);
        if (!read)
        {
            throw std::runtime_error("libpng cannot read the file");
        }
        return decoded;
    }

    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so it
    // spans 12 + length bytes: IEND, with no data, takes 12. CRCs are not checked, types come back
    // in file order, and the walk must end exactly at the last byte.
    std::vector<std::string> ReadPNGChunkTypes(const std::vector<uint8_t>& png)
    {
        static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        if (png.size() < 8 || std::memcmp(png.data(), signature, 8) != 0)
        {
            throw std::runtime_error("no PNG signature");
        }
        std::vector<std::string> types;
        size_t offset = 8;
        while (offset < png.size())
        {
            if (offset + 12 > png.size())
            {
                throw std::runtime_error("truncated chunk at " + std::to_string(offset));
            }
            // The first byte is widened to uint32_t before shifting by 24, where a promoted int
            // could overflow for bytes from 0x80.
            const uint32_t length = static_cast<uint32_t>(png[offset]) << 24 | png[offset + 1] << 16 |
                                    png[offset + 2] << 8 | png[offset + 3];
            types.emplace_back(reinterpret_cast<const char*>(png.data() + offset + 4), 4);
            // A length that carries offset beyond the file is caught by the check that follows,
            // before offset is used again.
            offset += 12 + static_cast<size_t>(length);
            if (offset > png.size())
            {
                throw std::runtime_error("chunk " + types.back() + " runs past the end");
            }
        }
        return types;
    }
}
