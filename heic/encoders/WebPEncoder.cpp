/*
 * Turns rows or planes into a WebP file with libwebp. EncodeRows and EncodePlanes check the layout
 * and pass Encode a fill callback. Encode configures the library, sets the picture's size, lets
 * the callback put the pixels into the picture and codes it into a memory writer. WithMetadata
 * then adds ICCP, EXIF and XMP chunks through libwebpmux. Grey and RGB rows are reduced to 8-bit
 * RGB or RGBA bytes by GatherRows; opaque lossy pictures are imported a strip at a time, all
 * others whole. YCbCr input is filled by FillYUVFromRows or FillYUVFromPlanes. The file reaches
 * out only after every step has succeeded.
 */
#include "heic/encoders/WebPEncoder.hpp"

#include "heic/Errors.hpp"
#include "heic/encoders/WebPYUVPicture.hpp"
#include "heic/metadata/ExifPayload.hpp"
#include "heic/runtime/Task.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <webp/encode.h>
#include <webp/mux.h>

namespace HEIC
{
    namespace
    {
        // Turns the library's error code into the reason text of WebPEncodingFailed; codes not
        // listed are reported by number.
        std::string DescribeEncodingError(WebPEncodingError error)
        {
            switch (error)
            {
            case VP8_ENC_ERROR_OUT_OF_MEMORY:
            case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
                return "out of memory";
            case VP8_ENC_ERROR_NULL_PARAMETER:
                return "missing parameter";
            case VP8_ENC_ERROR_INVALID_CONFIGURATION:
                return "invalid configuration";
            case VP8_ENC_ERROR_BAD_DIMENSION:
                return "invalid picture size";
            case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
            case VP8_ENC_ERROR_PARTITION_OVERFLOW:
                return "a partition is too large";
            case VP8_ENC_ERROR_BAD_WRITE:
                return "cannot write the data";
            case VP8_ENC_ERROR_FILE_TOO_BIG:
                return "the file would be larger than 4 GiB";
            case VP8_ENC_ERROR_USER_ABORT:
                return "aborted";
            default:
                return "error " + std::to_string(static_cast<int>(error));
            }
        }

        std::string DescribeMuxError(WebPMuxError error)
        {
            switch (error)
            {
            case WEBP_MUX_INVALID_ARGUMENT:
                return "invalid argument";
            case WEBP_MUX_BAD_DATA:
                return "invalid data";
            case WEBP_MUX_MEMORY_ERROR:
                return "out of memory";
            case WEBP_MUX_NOT_ENOUGH_DATA:
                return "not enough data";
            default:
                return "error " + std::to_string(static_cast<int>(error));
            }
        }

        // The library's picture and the memory writer it fills, freed on every way out.
        struct EncodingPicture
        {
            // picture.custom_ptr points at this writer, so the struct cannot be copied: a copy
            // would go on writing into the original's writer.
            WebPPicture picture{};
            WebPMemoryWriter writer{};

            EncodingPicture()
            {
                // WebPPictureInit resets the picture, so the writer and its pointer can only be
                // set after it.
                WebPPictureInit(&picture);
                WebPMemoryWriterInit(&writer);
                picture.writer = WebPMemoryWrite;
                picture.custom_ptr = &writer;
            }
            ~EncodingPicture()
            {
                // Frees the picture's planes and the bytes the writer collected.
                WebPPictureFree(&picture);
                WebPMemoryWriterClear(&writer);
            }
            EncodingPicture(const EncodingPicture&) = delete;
            EncodingPicture& operator=(const EncodingPicture&) = delete;
        };

        struct Mux
        {
            // WebPMuxNew can return null; WithMetadata checks for it before use.
            WebPMux* mux = WebPMuxNew();
            WebPData assembled{};

            Mux() { WebPDataInit(&assembled); }
            ~Mux()
            {
                WebPDataClear(&assembled);
                WebPMuxDelete(mux);
            }
            Mux(const Mux&) = delete;
            Mux& operator=(const Mux&) = delete;
        };

        // Any status other than WEBP_MUX_OK becomes WebPMetadataNotAdded with its reason.
        void Check(WebPMuxError error)
        {
            if (error != WEBP_MUX_OK)
            {
                throw Errors::WebPMetadataNotAdded(DescribeMuxError(error));
            }
        }

        // The encoded bitstream as a file, with the metadata's chunks when there are any.
        std::vector<uint8_t> WithMetadata(const WebPMemoryWriter& writer, const PictureMetadata& metadata)
        {
            const std::vector<uint8_t> exif = ExifTIFFData(metadata.exif);
            const std::vector<uint8_t>& icc = metadata.iccProfile;
            const std::vector<uint8_t> xmp(metadata.xmp.begin(), metadata.xmp.end());
            // Without metadata the file is the writer's bitstream, copied unchanged.
            if (exif.empty() && icc.empty() && xmp.empty())
            {
                return std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
            }
            Mux mux;
            if (mux.mux == nullptr)
            {
                throw Errors::WebPMetadataNotAdded("out of memory");
            }
            const WebPData bitstream{writer.mem, writer.size};
            // With copy_data 0 the mux refers to the writer's and the chunks' bytes without
            // copying them; these stay alive until WebPMuxAssemble below.
            Check(WebPMuxSetImage(mux.mux, &bitstream, 0));
            const auto addChunk = [&](const char* fourcc, const std::vector<uint8_t>& bytes)
            {
                // An empty part gets no chunk at all.
                if (!bytes.empty())
                {
                    const WebPData chunk{bytes.data(), bytes.size()};
                    Check(WebPMuxSetChunk(mux.mux, fourcc, &chunk, 0));
                }
            };
            addChunk("ICCP", icc);
            addChunk("EXIF", exif);
            addChunk("XMP ", xmp);
            Check(WebPMuxAssemble(mux.mux, &mux.assembled));
            // The assembled file belongs to mux.assembled and is freed by Mux's destructor, so it
            // is copied out first.
            return std::vector<uint8_t>(mux.assembled.bytes, mux.assembled.bytes + mux.assembled.size);
        }

        // Rows [top, top + count) as the library imports them: R, G, B or R, G, B, A bytes.
        std::vector<uint8_t> GatherRows(ImageSize size, uint32_t channels, uint32_t bitDepth,
                                        const BitmapRowSource& rows, uint64_t top, uint64_t count)
        {
            // Channels 2 and 4 end in alpha; 1 and 2 are grey, copied into R, G and B alike.
            const bool alpha = channels == 2 || channels == 4;
            const uint32_t outChannels = alpha ? 4 : 3;
            const uint32_t bytesPerSample = bitDepth / 8;
            // Example: 16-bit RGBA gives channels 4 and bytesPerSample 2, so each input pixel is 8
            // bytes with R, G, B, A at bytes 0, 2, 4 and 6, and each output pixel is 4 bytes.
            std::vector<uint8_t> pixels(size.width * count * outChannels);
            uint8_t* out = pixels.data();
            for (uint64_t y = top; y < top + count; ++y)
            {
                // The upper byte of a big-endian 16-bit sample is its first.
                const uint8_t* sample = rows(y);
                for (uint64_t x = 0; x < size.width; ++x, sample += channels * bytesPerSample)
                {
                    if (channels <= 2)
                    {
                        out[0] = out[1] = out[2] = sample[0];
                    }
                    else
                    {
                        out[0] = sample[0];
                        out[1] = sample[bytesPerSample];
                        out[2] = sample[2 * bytesPerSample];
                    }
                    if (alpha)
                    {
                        out[3] = sample[(channels - 1) * bytesPerSample];
                    }
                    out += outChannels;
                }
            }
            return pixels;
        }

        // A failed import that leaves error_code at VP8_ENC_OK is reported as an invalid picture
        // size.
        [[noreturn]] void FailImport(const WebPPicture& picture)
        {
            throw Errors::WebPEncodingFailed(DescribeEncodingError(
                picture.error_code == VP8_ENC_OK ? VP8_ENC_ERROR_BAD_DIMENSION : picture.error_code));
        }

        // Imports the whole picture at once.
        void ImportWhole(WebPPicture& picture, ImageSize size, uint32_t channels, uint32_t bitDepth,
                         const BitmapRowSource& rows)
        {
            const bool alpha = channels == 2 || channels == 4;
            // This holds width × height × 3 or 4 bytes besides the library's own copy.
            const std::vector<uint8_t> pixels = GatherRows(size, channels, bitDepth, rows, 0, size.height);
            const int stride = static_cast<int>(size.width * (alpha ? 4 : 3));
            const int imported = alpha ? WebPPictureImportRGBA(&picture, pixels.data(), stride)
                                       : WebPPictureImportRGB(&picture, pixels.data(), stride);
            if (imported == 0)
            {
                FailImport(picture);
            }
        }

        // Rows this many at a time (even, so that no strip splits a chroma sample's two rows)
        // make little of the library's set-up for each.
        constexpr uint64_t stripRows = 64;

        // Imports opaque RGB rows into a lossy picture's Y, U and V planes a strip at a time,
        // instead of gathering the whole picture first. The library converts such rows two at a
        // time, each pair on its own (without dithering, and with the alpha plane only for
        // non-opaque samples, which RGB rows have not), so a strip of an even number of rows
        // imported alone gives the planes' rows that importing the whole picture gives.
        void ImportInStrips(WebPPicture& picture, ImageSize size, uint32_t channels, uint32_t bitDepth,
                            const BitmapRowSource& rows)
        {
            // WebPPictureAlloc allocates full-size Y, U and V planes, so the width and height that
            // Encode set before fill must already be in the picture.
            picture.colorspace = WEBP_YUV420;
            if (WebPPictureAlloc(&picture) == 0)
            {
                FailImport(picture);
            }
            const int stride = static_cast<int>(size.width * 3);
            for (uint64_t top = 0; top < size.height; top += stripRows)
            {
                // The last strip may be shorter: a height of 150 gives strips of 64, 64 and 22
                // rows.
                const uint64_t count = std::min(stripRows, size.height - top);
                const std::vector<uint8_t> pixels = GatherRows(size, channels, bitDepth, rows, top, count);
                // A fresh picture for each strip, freed at the end of the iteration, so only one
                // strip's planes are held at a time.
                EncodingPicture strip;
                strip.picture.width = picture.width;
                strip.picture.height = static_cast<int>(count);
                if (WebPPictureImportRGB(&strip.picture, pixels.data(), stride) == 0)
                {
                    FailImport(strip.picture);
                }
                const WebPPicture& from = strip.picture;
                const auto copyPlane = [&](const uint8_t* source, int sourceStride, uint8_t* target, int targetStride,
                                           uint64_t firstRow, uint64_t planeRows, uint64_t rowBytes)
                {
                    for (uint64_t row = 0; row < planeRows; ++row)
                    {
                        std::memcpy(target + (firstRow + row) * static_cast<uint64_t>(targetStride),
                                    source + row * static_cast<uint64_t>(sourceStride), rowBytes);
                    }
                };
                // Chroma is half the width, rounded up: width 101 gives 51 samples.
                const uint64_t chromaWidth = (size.width + 1) / 2;
                copyPlane(from.y, from.y_stride, picture.y, picture.y_stride, top, count, size.width);
                // top is a multiple of 64, so top / 2 is exact; only the last strip can have an
                // odd count, and 23 rows give 12 chroma rows.
                copyPlane(from.u, from.uv_stride, picture.u, picture.uv_stride, top / 2, (count + 1) / 2, chromaWidth);
                copyPlane(from.v, from.uv_stride, picture.v, picture.uv_stride, top / 2, (count + 1) / 2, chromaWidth);
            }
        }
    }

    struct WebPEncoder::Impl
    {
        // Clamped to 0..100 in the constructor and passed to the library as its quality.
        float quality = 0;
        bool lossless = false;
        PictureMetadata metadata;
    };

    WebPEncoder::WebPEncoder(uint32_t quality, bool lossless) : impl(std::make_unique<Impl>())
    {
        impl->quality = static_cast<float>(std::min<uint32_t>(quality, 100));
        impl->lossless = lossless;
    }

    WebPEncoder::~WebPEncoder() = default;

    void WebPEncoder::SetMetadata(const PictureMetadata& metadata)
    {
        // A copy is kept and goes into every file this encoder writes afterwards.
        impl->metadata = metadata;
    }

    void WebPEncoder::EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                 std::vector<uint8_t>& out)
    {
        // Cleared first so that out stays empty whenever a later step throws.
        out.clear();
        if (layout.colour == ColourModel::YCbCr)
        {
            CheckYCbCrPicture(size, layout);
            Encode(size, [&](WebPPicture& picture) { return FillYUVFromRows(picture, layout, rows); }, out);
            return;
        }
        CheckRowPicture("WebP", size, MaximumSide, layout);
        Encode(
            size,
            [&](WebPPicture& picture)
            {
                // Lossless coding works from ARGB and lossy from YUV, so this decides into which
                // planes the import converts.
                picture.use_argb = impl->lossless ? 1 : 0;
                // Strip import relies on lossy YUV planes and no alpha plane, so lossless or alpha
                // pictures are gathered whole.
                if (impl->lossless || layout.alpha)
                {
                    ImportWhole(picture, size, layout.Channels(), layout.bitDepth, rows);
                }
                else
                {
                    ImportInStrips(picture, size, layout.Channels(), layout.bitDepth, rows);
                }
                // Import failures throw rather than returning false.
                return true;
            },
            out);
    }

    PlanesInput* WebPEncoder::Planes()
    {
        return this;
    }

    void WebPEncoder::EncodePlanes(ImageSize size, const PixelLayout& layout, const PlanarRowSource& rows,
                                   std::vector<uint8_t>& out)
    {
        out.clear();
        // Planes hold YCbCr without alpha only; anything else is a caller's error, hence
        // std::logic_error.
        if (layout.colour != ColourModel::YCbCr || layout.alpha)
        {
            throw std::logic_error("WebP planes hold YCbCr samples without alpha");
        }
        CheckYCbCrPicture(size, layout);
        Encode(size, [&](WebPPicture& picture) { return FillYUVFromPlanes(picture, layout, rows); }, out);
    }

    void WebPEncoder::CheckYCbCrPicture(ImageSize size, const PixelLayout& layout)
    {
        // The checks and texts of RGB rows; the samples must be bytes.
        PixelLayout rgb = layout;
        // Checking as RGB reuses CheckRowPicture's size checks and message texts for YCbCr input.
        rgb.colour = ColourModel::RGB;
        rgb.limitedRange = false;
        CheckRowPicture("WebP", size, MaximumSide, rgb);
        if (layout.bitDepth != 8)
        {
            throw Errors::InvalidPixelLayoutFor("WebP");
        }
    }

    void WebPEncoder::Encode(ImageSize size, const std::function<bool(WebPPicture&)>& fill, std::vector<uint8_t>& out)
    {
        Task::Log("Creating a " + size.ToString() + (impl->lossless ? " lossless" : "") + " WebP file");

        WebPConfig config;
        // WebPConfigInit returns 0 when the header and the linked library versions differ.
        if (WebPConfigInit(&config) == 0)
        {
            throw Errors::WebPEncodingFailed("library version mismatch");
        }
        config.quality = impl->quality;
        config.lossless = impl->lossless ? 1 : 0;
        // Lossless keeps the colour of transparent pixels too, instead of making it up.
        config.exact = impl->lossless ? 1 : 0;
        // The library's second thread analyses the picture and codes its alpha beside the
        // colour. For lossy pictures, method 3 leaves out the slowest search of the default (4)
        // at the same quality, and its files of photos come out no larger.
        config.thread_level = 1;
        if (!impl->lossless)
        {
            // Method 3 applies to lossy coding only; lossless keeps the library's default.
            config.method = 3;
        }
        if (WebPValidateConfig(&config) == 0)
        {
            throw Errors::WebPEncodingFailed("invalid configuration");
        }

        EncodingPicture encoding;
        WebPPicture& picture = encoding.picture;
        // Set before fill, because ImportInStrips allocates the planes from these values.
        picture.width = static_cast<int>(size.width);
        picture.height = static_cast<int>(size.height);
        if (!fill(picture))
        {
            throw Errors::WebPEncodingFailed(DescribeEncodingError(
                picture.error_code == VP8_ENC_OK ? VP8_ENC_ERROR_BAD_DIMENSION : picture.error_code));
        }
        if (WebPEncode(&config, &picture) == 0)
        {
            throw Errors::WebPEncodingFailed(DescribeEncodingError(picture.error_code));
        }
        // An encode that reports success but wrote nothing is still treated as a failure.
        if (encoding.writer.size == 0)
        {
            throw Errors::WebPEncodingFailed("no data");
        }

        // The writer's bytes are read here, while encoding is still in scope.
        std::vector<uint8_t> file = WithMetadata(encoding.writer, impl->metadata);
        Task::Log("WebP data is " + std::to_string(file.size()) + " bytes");
        // Swapping hands over the finished file without a copy; until this line out stays as
        // cleared.
        out.swap(file);
    }
}
