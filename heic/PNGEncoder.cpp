#include "heic/PNGEncoder.hpp"

#include "heic/BitmapRows.hpp"
#include "heic/ScopeGuard.hpp"
#include "heic/Task.hpp"

#include <csetjmp>
#include <stdexcept>
#include <string>

#include <png.h>

namespace HEIC
{
    namespace
    {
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

        // Everything from the header to the end chunk. Returns false when libpng raised a fatal
        // error. No object with a destructor may be alive here while the library runs, since
        // the library leaves by longjmp: the log line's string is a temporary that is gone
        // before the next library call. The row source runs between library calls, so an
        // exception from it leaves through here like any other.
        bool WritePNG(png_structp png, png_infop info, OutputBuffer& buffer, const PNGEncoder::RowSource& rows,
                      ImageSize size)
        {
            if (setjmp(png_jmpbuf(png)) != 0)
            {
                return false;
            }

            Task::Log("Creating a " + size.ToString() + " PNG file");

            png_set_write_fn(png, &buffer, WriteToBuffer, nullptr);
            png_set_IHDR(png, info, static_cast<png_uint_32>(size.width), static_cast<png_uint_32>(size.height), 8,
                         PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);

            for (uint64_t row = 0; row < size.height; ++row)
            {
                png_write_row(png, rows(row));
            }

            png_write_end(png, nullptr);
            png_free_data(png, info, PNG_FREE_ALL, -1);
            return true;
        }
    }

    void PNGEncoder::Encode(std::vector<uint8_t> pixels, ImageSize size, std::vector<uint8_t>& out) const
    {
        out.clear();
        EncodeRows(size, RowsOfBitmap(pixels, size), out);
    }

    void PNGEncoder::EncodeRows(ImageSize size, const RowSource& rows, std::vector<uint8_t>& out) const
    {
        ScopeGuard guard;
        out.clear();

        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, LogErrorAndRecover, LogWarning);
        if (png == nullptr)
        {
            throw std::runtime_error("Could not allocate PNG write struct");
        }
        guard.Add([png]() mutable { png_destroy_write_struct(&png, nullptr); });

        png_infop info = png_create_info_struct(png);
        if (info == nullptr)
        {
            throw std::runtime_error("Could not allocate PNG info struct");
        }
        guard.Add([png, info]() mutable { png_destroy_info_struct(png, &info); });

        OutputBuffer buffer;
        if (!WritePNG(png, info, buffer, rows, size))
        {
            throw std::runtime_error("Unknown PNG error");
        }
        if (buffer.bytes.empty())
        {
            throw std::runtime_error("PNG conversion failed");
        }

        Task::Log("PNG data is " + std::to_string(buffer.bytes.size()) + " bytes");
        out.swap(buffer.bytes);
    }

    void PNGEncoder::SetMetadata(const PictureMetadata&) {}

    void PNGEncoder::EncodeBitmap(std::vector<uint8_t> pixels, ImageSize size, bool, std::vector<uint8_t>& out)
    {
        Encode(std::move(pixels), size, out);
    }

    void PNGEncoder::EncodeBitmapRows(ImageSize size, bool, const BitmapRowSource& rows, std::vector<uint8_t>& out)
    {
        EncodeRows(size, rows, out);
    }
}
