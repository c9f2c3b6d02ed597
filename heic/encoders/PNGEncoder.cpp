#include "heic/encoders/PNGEncoder.hpp"

#include "heic/Errors.hpp"
#include "heic/encoders/PNGImageData.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/runtime/ScopeGuard.hpp"
#include "heic/runtime/Task.hpp"

#include <csetjmp>
#include <stdexcept>
#include <string>

#include <png.h>

namespace HEIC
{
    namespace
    {
        // 8-bit image data is compressed with libdeflate's greedy level 4: half the time of its
        // level 6 for files 2-3% larger on photos, still smaller than libpng's own filters and
        // zlib's default level make. 16-bit data keeps level 6, which its noisy low bytes need to
        // stay within reach of the smaller files of tools that store fewer significant bits.
        constexpr int eightBitDeflateLevel = 4;

        // Where the write callback collects the file; a failure to grow it is noted here and
        // turned into a library error once no C++ exception is in flight.
        struct OutputBuffer
        {
            std::vector<uint8_t> bytes;
        };

        bool AppendWithoutThrowing(std::vector<uint8_t>& bytes, const uint8_t* data, size_t length) noexcept
        {
            try
            {
                bytes.insert(bytes.end(), data, data + length);
                return true;
            }
            catch (...)
            {
                return false;
            }
        }

        // Runs inside libpng, where no exception may escape: an allocation failure becomes a
        // library error, which jumps back to the recovery point in WritePNG.
        void WriteToBuffer(png_structp png, png_bytep data, png_size_t length)
        {
            auto* buffer = static_cast<OutputBuffer*>(png_get_io_ptr(png));
            if (buffer == nullptr || data == nullptr || length == 0)
            {
                return;
            }
            if (!AppendWithoutThrowing(buffer->bytes, data, length))
            {
                png_error(png, "Out of memory");
            }
        }

        // The library's own messages would go to the standard error stream, in the middle of
        // whatever the program prints there; they go to the task log like the engine's lines.
        void LogLibraryMessage(png_const_charp message) noexcept
        {
            try
            {
                Task::Log(message);
            }
            catch (...)
            {
                // A log callback's failure must not unwind through the library's C code.
            }
        }

        void LogWarning(png_structp, png_const_charp message)
        {
            LogLibraryMessage(message);
        }

        // Logs the error, then leaves for the recovery point in WritePNG, as the library's own
        // handler does after printing.
        [[noreturn]] void LogErrorAndRecover(png_structp png, png_const_charp message)
        {
            LogLibraryMessage(message);
            png_longjmp(png, 1);
        }

        // The metadata chunks, written with the header, before the image data: iCCP, eXIf (the
        // TIFF data, without the "Exif\0\0" of a JPEG segment) and an uncompressed iTXt chunk
        // "XML:com.adobe.xmp", where XMP readers look for it. The metadata outlives the write.
        void SetMetadataChunks(png_structp png, png_infop info, const PictureMetadata& metadata, png_text& xmpText)
        {
            // A profile libpng finds fault with is left out with a warning, not the picture.
            png_set_benign_errors(png, 1);
            if (!metadata.iccProfile.empty())
            {
                png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, metadata.iccProfile.data(),
                             static_cast<png_uint_32>(metadata.iccProfile.size()));
            }
            constexpr size_t exifIdentifierSize = 6;
            if (metadata.exif.size() > exifIdentifierSize)
            {
                png_set_eXIf_1(png, info, static_cast<png_uint_32>(metadata.exif.size() - exifIdentifierSize),
                               const_cast<png_bytep>(metadata.exif.data() + exifIdentifierSize));
            }
            if (!metadata.xmp.empty())
            {
                xmpText.compression = PNG_ITXT_COMPRESSION_NONE;
                xmpText.key = const_cast<png_charp>("XML:com.adobe.xmp");
                xmpText.text = const_cast<png_charp>(metadata.xmp.c_str());
                xmpText.itxt_length = metadata.xmp.size();
                xmpText.lang = const_cast<png_charp>("");
                xmpText.lang_key = const_cast<png_charp>("");
                png_set_text(png, info, &xmpText, 1);
            }
        }

        // Grey or RGB, each with or without alpha as its last sample.
        int ColourTypeOf(const PixelLayout& layout)
        {
            if (layout.colour == ColourModel::Grey)
            {
                return layout.alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
            }
            return layout.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        }

        // The signature, the header and the metadata chunks; the image data and the end chunk
        // follow without the library. Returns false when libpng raised a fatal error. No object
        // with a destructor may be alive here while the library runs, since the library leaves
        // by longjmp: the log line's string is a temporary that is gone before the next library
        // call.
        bool WritePNGHeader(png_structp png, png_infop info, OutputBuffer& buffer, ImageSize size,
                            const PixelLayout& layout, const PictureMetadata& metadata, png_text& xmpText)
        {
            if (setjmp(png_jmpbuf(png)) != 0)
            {
                return false;
            }

            Task::Log("Creating a " + size.ToString() + " PNG file");

            png_set_write_fn(png, &buffer, WriteToBuffer, nullptr);
            png_set_IHDR(png, info, static_cast<png_uint_32>(size.width), static_cast<png_uint_32>(size.height),
                         static_cast<int>(layout.bitDepth), ColourTypeOf(layout),
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            SetMetadataChunks(png, info, metadata, xmpText);
            png_write_info(png, info);
            png_free_data(png, info, PNG_FREE_ALL, -1);
            return true;
        }
    }

    PNGEncoder::PNGEncoder(WorkerPool& workerPool) : pool(workerPool) {}

    void PNGEncoder::SetMetadata(const PictureMetadata& pictureMetadata)
    {
        metadata = pictureMetadata;
    }

    void PNGEncoder::EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                std::vector<uint8_t>& out)
    {
        EncodeRowsInMemory(size, layout, rows, out);
    }

    void PNGEncoder::StreamRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                OutputSink& out)
    {
        if (layout.colour == ColourModel::YCbCr)
        {
            throw std::logic_error("PNG files hold grey or RGB samples");
        }
        ScopeGuard guard;

        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LogErrorAndRecover, LogWarning);
        if (png == nullptr)
        {
            throw Error(Errors::PNGWriteStructAllocation);
        }
        guard.Add([png]() mutable { png_destroy_write_struct(&png, nullptr); });

        png_infop info = png_create_info_struct(png);
        if (info == nullptr)
        {
            throw Error(Errors::PNGInfoStructAllocation);
        }
        guard.Add([png, info]() mutable { png_destroy_info_struct(png, &info); });

        // libpng writes the header chunks here: a sink's failure cannot pass through its C code.
        OutputBuffer buffer;
        png_text xmpText{};
        if (!WritePNGHeader(png, info, buffer, size, layout, metadata, xmpText))
        {
            throw Error(Errors::UnknownPNGError);
        }
        if (metadata.codePoints)
        {
            // The libpng of this system predates cICP; the chunk goes right after the header
            // chunks, before the image data, as its readers require.
            const CodingIndependentCodePoints& points = *metadata.codePoints;
            const uint8_t cicp[] = {points.primaries, points.transfer, points.matrix,
                                    static_cast<uint8_t>(points.fullRange ? 1 : 0)};
            AppendPNGChunk(buffer.bytes, "cICP", cicp, sizeof cicp);
        }
        const uint64_t start = out.Size();
        out.Write(buffer.bytes);
        const bool sixteenBits = layout.bitDepth == 16;
        const PNGFilterCost cost = sixteenBits ? PNGFilterCost::Entropy : PNGFilterCost::AbsoluteSum;
        AppendPNGImageData(size, size.width * layout.BytesPerPixel(), layout.BytesPerPixel(), cost, rows, pool, out,
                           sixteenBits ? DefaultDeflateLevel : eightBitDeflateLevel);
        AppendPNGChunk(out, "IEND", nullptr, 0);
        const uint64_t written = out.Size() - start;
        if (written == 0)
        {
            throw Error(Errors::PNGConversionFailed);
        }

        Task::Log("PNG data is " + std::to_string(written) + " bytes");
    }
}
