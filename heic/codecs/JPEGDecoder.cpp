#include "heic/codecs/JPEGDecoder.hpp"

#include "heic/codecs/JPEGErrorManager.hpp"
#include "heic/Errors.hpp"
#include "heic/ImageLimits.hpp"

#include <csetjmp>
#include <cstring>

namespace HEIC
{
    namespace
    {
        // Everything one decompression owns. The decompression object starts zeroed, which
        // makes destroying it safe at any stage, also when creating it failed half-way.
        struct DecompressionJob
        {
            jpeg_decompress_struct decompression{};
            JPEGErrorManager errors{};

            ~DecompressionJob()
            {
                jpeg_destroy_decompress(&decompression);
            }
        };

        // The two library stages below return false when the library raised a fatal error, its
        // message then being in job.errors.message. No object with a destructor may be alive in
        // them while the library runs (see JPEGErrorManager.hpp).

        bool ReadHeader(DecompressionJob& job, const std::vector<uint8_t>& jpeg)
        {
            jpeg_decompress_struct& decompression = job.decompression;
            decompression.err = InstallRecoveringErrorExit(job.errors);
            if (setjmp(job.errors.recoveryPoint) != 0)
            {
                return false;
            }
            jpeg_create_decompress(&decompression);
            jpeg_mem_src(&decompression, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
            jpeg_read_header(&decompression, TRUE);
            return true;
        }

        // Decodes straight into pixels, which holds image width * image height * 3 bytes.
        bool ReadPixels(DecompressionJob& job, uint8_t* pixels)
        {
            jpeg_decompress_struct& decompression = job.decompression;
            if (setjmp(job.errors.recoveryPoint) != 0)
            {
                return false;
            }
            decompression.out_color_space = JCS_RGB;
            jpeg_start_decompress(&decompression);
            if (decompression.output_components != 3 || decompression.output_width != decompression.image_width ||
                decompression.output_height != decompression.image_height)
            {
                std::strncpy(job.errors.message, "Unexpected output layout", sizeof(job.errors.message) - 1);
                return false;
            }
            const size_t rowBytes = static_cast<size_t>(decompression.output_width) * 3;
            while (decompression.output_scanline < decompression.output_height)
            {
                JSAMPROW row = pixels + decompression.output_scanline * rowBytes;
                jpeg_read_scanlines(&decompression, &row, 1);
            }
            jpeg_finish_decompress(&decompression);
            return true;
        }
    }

    InterleavedPixels JPEGDecoder::Decode(const std::vector<uint8_t>& jpeg)
    {
        DecompressionJob job;
        if (!ReadHeader(job, jpeg))
        {
            throw JPEGFailure(job.errors.message);
        }

        // libjpeg converts only YCbCr and greyscale to RGB.
        const J_COLOR_SPACE colourSpace = job.decompression.jpeg_color_space;
        if (colourSpace == JCS_CMYK || colourSpace == JCS_YCCK)
        {
            throw JPEGFailure("CMYK images cannot be converted to RGB", ErrorCode::Unsupported);
        }

        const ImageSize size{job.decompression.image_width, job.decompression.image_height};
        std::vector<uint8_t> pixels(CheckedPixelCount(size) * 3);
        if (!ReadPixels(job, pixels.data()))
        {
            throw JPEGFailure(job.errors.message);
        }
        return InterleavedPixels{size, std::move(pixels)};
    }
}
