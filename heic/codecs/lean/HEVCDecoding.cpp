#include "heic/codecs/lean/HEVCDecoding.hpp"

#include "heic/codecs/DamageChecks.hpp"
#include "heic/codecs/lean/LibraryDescription.hpp"
#include "heic/Errors.hpp"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstring>
#include <cstddef>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <libde265/de265.h>

namespace HEIC
{
    namespace
    {
        [[noreturn]] void FailDamaged()
        {
            throw Error(Errors::DamagedCodedData);
        }

        // One block of memory for a picture's planes, each plane 64-byte aligned, with the
        // geometry the decoder was given.
        class PictureMemory
        {
          public:
            static constexpr std::size_t alignment = 64;

            explicit PictureMemory(std::size_t bytes)
                : memory(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t{alignment})))
            {
            }
            ~PictureMemory() { ::operator delete[](memory, std::align_val_t{alignment}); }
            PictureMemory(const PictureMemory&) = delete;
            PictureMemory& operator=(const PictureMemory&) = delete;

            uint8_t* Bytes() const { return memory; }

            // Where each plane starts, and the bytes from one of its rows to the next.
            std::size_t offsets[3] = {};
            std::size_t rowBytes[3] = {};
            // The coded picture's luma samples: the bytes of a row, and the rows.
            std::size_t lumaBytes = 0;
            std::size_t lumaRows = 0;

          private:
            uint8_t* memory;
        };

        using SharedMemory = std::shared_ptr<PictureMemory>;

        std::size_t AlignUp(std::size_t value, std::size_t alignment)
        {
            return (value + alignment - 1) / alignment * alignment;
        }

        // The picture memory one decoding gave the library, kept until the decoding's checks are
        // done even where the library has let go of it: the picture it gives out may be a copy
        // made by sample adaptive offset into a buffer of its own, and the memory it was
        // decoded into tells whether the decoder wrote the whole picture.
        class DecodingMemory
        {
          public:
            SharedMemory Allocate(std::size_t bytes)
            {
                auto memory = std::make_shared<PictureMemory>(bytes);
                const std::lock_guard<std::mutex> lock(mutex);
                given.push_back(memory);
                return memory;
            }

            // Whether some picture was left with samples the decoder never wrote.
            bool HasUnwrittenPicture() const
            {
                const std::lock_guard<std::mutex> lock(mutex);
                return std::any_of(given.begin(), given.end(),
                                   [](const SharedMemory& memory)
                                   {
                                       return HasUnwrittenBlock(memory->Bytes() + memory->offsets[0], memory->rowBytes[0],
                                                                memory->lumaBytes, memory->lumaRows);
                                   });
            }

          private:
            mutable std::mutex mutex;
            std::vector<SharedMemory> given;
        };

        // Every picture the decoder decodes into gets its planes from here: one block of memory
        // kept by a shared pointer that the luma plane's user data holds, so that a picture
        // given out can keep it after the decoder is freed. The luma plane starts out with the
        // pattern of MarkUnwrittenSamples. The library may call it from its worker threads.
        int GetPictureBuffer(de265_decoder_context*, de265_image_spec* spec, de265_image* image, void* userData)
        {
            try
            {
                const de265_chroma chroma = de265_get_chroma_format(image);
                const auto alignment = static_cast<std::size_t>(spec->alignment > 0 ? spec->alignment : 16);
                const auto width = static_cast<std::size_t>(spec->width);
                const auto height = static_cast<std::size_t>(spec->height);
                const std::size_t chromaWidth = chroma == de265_chroma_444 ? width : (width + 1) / 2;
                const std::size_t chromaHeight = chroma == de265_chroma_420 ? (height + 1) / 2 : height;
                const int planes = chroma == de265_chroma_mono ? 1 : 3;

                // Rows of whole alignment units; the library takes the strides in bytes.
                std::size_t rowBytes[3] = {};
                std::size_t offsets[3] = {};
                std::size_t bytes = 0;
                for (int plane = 0; plane < planes; ++plane)
                {
                    const std::size_t sampleBytes = (static_cast<std::size_t>(de265_get_bits_per_pixel(image, plane)) + 7) / 8;
                    rowBytes[plane] = AlignUp(plane == 0 ? width : chromaWidth, alignment) * sampleBytes;
                    offsets[plane] = bytes;
                    // A margin after each plane for vector loads that reach past its end.
                    bytes += AlignUp(rowBytes[plane] * (plane == 0 ? height : chromaHeight) + PictureMemory::alignment,
                                     PictureMemory::alignment);
                }
                const SharedMemory memory = static_cast<DecodingMemory*>(userData)->Allocate(bytes);
                std::copy(std::begin(rowBytes), std::end(rowBytes), std::begin(memory->rowBytes));
                std::copy(std::begin(offsets), std::end(offsets), std::begin(memory->offsets));
                memory->lumaBytes = width * ((static_cast<std::size_t>(de265_get_bits_per_pixel(image, 0)) + 7) / 8);
                memory->lumaRows = height;
                MarkUnwrittenSamples(memory->Bytes(), rowBytes[0] * height);
                auto holder = std::make_unique<SharedMemory>(memory);
                de265_set_image_plane(image, 0, memory->Bytes() + offsets[0], static_cast<int>(rowBytes[0]), holder.release());
                for (int plane = 1; plane < planes; ++plane)
                {
                    de265_set_image_plane(image, plane, memory->Bytes() + offsets[plane], static_cast<int>(rowBytes[plane]),
                                          nullptr);
                }
                return 1;
            }
            catch (const std::bad_alloc&)
            {
                return 0;
            }
        }

        void ReleasePictureBuffer(de265_decoder_context*, de265_image* image, void*)
        {
            delete static_cast<SharedMemory*>(de265_get_image_plane_user_data(image, 0));
        }

        struct FreeDecoder
        {
            void operator()(de265_decoder_context* context) const { de265_free_decoder(context); }
        };
        using DecoderPointer = std::unique_ptr<de265_decoder_context, FreeDecoder>;

        // Warnings that say nothing about the data: how the decoder spreads its work, or its
        // own lack of memory, which a failure to make the picture reports anyway.
        bool SaysNothingOfTheData(de265_error warning)
        {
            return warning == DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING ||
                   warning == DE265_WARNING_WARNING_BUFFER_FULL ||
                   warning == DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM ||
                   warning == DE265_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY;
        }

        void CheckWarnings(de265_decoder_context* context)
        {
            for (de265_error warning = de265_get_warning(context); warning != DE265_OK;
                 warning = de265_get_warning(context))
            {
                if (!SaysNothingOfTheData(warning))
                {
                    FailDamaged();
                }
            }
        }

        // A failure of de265_decode: damaged data, or the library's own trouble.
        [[noreturn]] void FailDecoding(de265_error error)
        {
            if (error == DE265_ERROR_OUT_OF_MEMORY || error == DE265_ERROR_NOT_IMPLEMENTED_YET ||
                error == DE265_ERROR_CANNOT_START_THREADPOOL || error == DE265_ERROR_LIBRARY_INITIALIZATION_FAILED ||
                error == DE265_ERROR_LIBRARY_NOT_INITIALIZED)
            {
                throw Errors::AVFrameNotReceived(std::string(de265_get_error_text(error)) + " (" +
                                                 std::to_string(static_cast<int>(error)) + ")");
            }
            FailDamaged();
        }

        ChromaFormat ChromaOf(de265_chroma chroma)
        {
            switch (chroma)
            {
            case de265_chroma_mono:
                return ChromaFormat::Monochrome;
            case de265_chroma_422:
                return ChromaFormat::YUV422;
            case de265_chroma_444:
                return ChromaFormat::YUV444;
            case de265_chroma_420:
                break;
            }
            return ChromaFormat::YUV420;
        }

        uint64_t PlaneRows(ChromaFormat chroma, int plane, uint64_t height)
        {
            return plane > 0 && chroma == ChromaFormat::YUV420 ? (height + 1) / 2 : height;
        }

        uint64_t PlaneRowBytes(ChromaFormat chroma, int plane, uint64_t width, uint32_t bitDepth)
        {
            const uint64_t columns = plane > 0 && chroma != ChromaFormat::YUV444 ? (width + 1) / 2 : width;
            return columns * (bitDepth > 8 ? 2 : 1);
        }

        // The picture's planes and layout; storage keeps its memory. A picture in memory of
        // the library's own (the output of sample adaptive offset) is copied out of it, since
        // that memory goes with the decoder.
        LeanPicture Describe(const de265_image& image)
        {
            LeanPicture picture;
            picture.storage = std::make_unique<DecodedFrameStorage>();
            picture.chroma = ChromaOf(de265_get_chroma_format(&image));
            picture.bitDepth = static_cast<uint32_t>(de265_get_bits_per_pixel(&image, 0));
            picture.width = static_cast<uint64_t>(de265_get_image_width(&image, 0));
            picture.height = static_cast<uint64_t>(de265_get_image_height(&image, 0));
            const int planes = picture.chroma == ChromaFormat::Monochrome ? 1 : 3;
            const auto* own = static_cast<const SharedMemory*>(de265_get_image_plane_user_data(&image, 0));
            SharedMemory memory;
            if (own != nullptr)
            {
                memory = *own;
            }
            else
            {
                std::size_t bytes = 0;
                for (int plane = 0; plane < planes; ++plane)
                {
                    bytes += AlignUp(PlaneRowBytes(picture.chroma, plane, picture.width, picture.bitDepth) *
                                         PlaneRows(picture.chroma, plane, picture.height),
                                     PictureMemory::alignment);
                }
                memory = std::make_shared<PictureMemory>(bytes);
            }
            std::size_t offset = 0;
            for (int plane = 0; plane < planes; ++plane)
            {
                int stride = 0;
                const uint8_t* samples = de265_get_image_plane(&image, plane, &stride);
                if (own != nullptr)
                {
                    picture.planes[plane] = samples;
                    picture.strides[plane] = memory->rowBytes[plane];
                }
                else
                {
                    const uint64_t rowBytes = PlaneRowBytes(picture.chroma, plane, picture.width, picture.bitDepth);
                    const uint64_t rows = PlaneRows(picture.chroma, plane, picture.height);
                    uint8_t* copy = memory->Bytes() + offset;
                    for (uint64_t row = 0; row < rows; ++row)
                    {
                        std::memcpy(copy + row * rowBytes, samples + row * static_cast<uint64_t>(stride), rowBytes);
                    }
                    picture.planes[plane] = copy;
                    picture.strides[plane] = rowBytes;
                    offset += AlignUp(rowBytes * rows, PictureMemory::alignment);
                }
                picture.storage->planes[plane] = picture.planes[plane];
            }
            picture.storage->memory = std::move(memory);
            picture.storage->releasable = true;
            return picture;
        }

        // The picture, once every picture the decoder decoded into was written whole.
        LeanPicture Checked(LeanPicture picture, const DecodingMemory& memory)
        {
            if (memory.HasUnwrittenPicture())
            {
                FailDamaged();
            }
            return picture;
        }
    }

    LeanPicture DecodeHEVC(const CodedStream& input, unsigned threads)
    {
        CheckCodedStream(input);
        const std::vector<uint8_t>& stream = input.bytes;
        // The library takes a signed 32-bit count, so a larger stream cannot be handed over.
        if (stream.size() > static_cast<std::size_t>(INT_MAX))
        {
            throw Errors::AVPacketNotSent(LibraryDescription(-EINVAL));
        }

        // Outlives the decoder, which hands memory back to it to the last.
        DecodingMemory memory;
        const DecoderPointer decoder(de265_new_decoder());
        if (decoder == nullptr)
        {
            throw Error(Errors::CodecContextAllocation);
        }
        de265_decoder_context* const context = decoder.get();
        de265_image_allocation allocation{GetPictureBuffer, ReleasePictureBuffer};
        de265_set_image_allocation_functions(context, &allocation, &memory);
        // The hash is checked where the stream carries one, as the full engine checks it, and
        // not without the in-loop filters: it is of the filtered picture.
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_BOOL_SEI_CHECK_HASH,
                                 CarriesMD5PictureHash(stream) && !input.skipInLoopFilters ? 1 : 0);
        if (input.skipInLoopFilters)
        {
            de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
            de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_SAO, 1);
        }
        if (threads > 1)
        {
            const de265_error started = de265_start_worker_threads(context, static_cast<int>(threads));
            if (!de265_isOK(started))
            {
                FailDecoding(started);
            }
        }

        const de265_error pushed = de265_push_data(context, stream.data(), static_cast<int>(stream.size()), 0, nullptr);
        if (!de265_isOK(pushed))
        {
            FailDecoding(pushed);
        }
        de265_flush_data(context);

        for (int more = 1; more != 0;)
        {
            const de265_error decoded = de265_decode(context, &more);
            CheckWarnings(context);
            if (decoded == DE265_ERROR_WAITING_FOR_INPUT_DATA)
            {
                break;
            }
            if (!de265_isOK(decoded))
            {
                FailDecoding(decoded);
            }
            if (const de265_image* image = de265_get_next_picture(context))
            {
                return Checked(Describe(*image), memory);
            }
        }
        CheckWarnings(context);
        if (const de265_image* image = de265_get_next_picture(context))
        {
            return Checked(Describe(*image), memory);
        }
        throw Errors::AVFrameNotReceived(LibraryDescription(EndOfStreamCode));
    }
}
