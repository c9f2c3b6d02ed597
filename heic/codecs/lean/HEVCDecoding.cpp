/*
 * Decodes one HEVC stream with libde265 into a LeanPicture and maps the library's failures onto
 * the engine's errors. DecodeHEVC pushes the whole stream, flushes it, and calls de265_decode
 * until the first picture comes out, checking the warning queue after each call. Describe then
 * either shares the DecodingMemory block the picture was decoded into or copies the planes out of
 * the library's own memory. Checked refuses the picture if any buffer given to the decoder still
 * holds unwritten luma samples. The DecodingMemory must outlive the decoder, so it is declared
 * first.
 */
#include "heic/codecs/lean/HEVCDecoding.hpp"

#include "heic/codecs/DamageChecks.hpp"
#include "heic/codecs/lean/De265Memory.hpp"
#include "heic/codecs/lean/LibraryDescription.hpp"
#include "heic/Errors.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstddef>
#include <memory>
#include <string>

#include <libde265/de265.h>

namespace HEIC
{
    namespace
    {
        // Every fault found in the data ends here, so all damaged-data paths throw the same error.
        [[noreturn]] void FailDamaged()
        {
            throw Error(Errors::DamagedCodedData);
        }

        struct FreeDecoder
        {
            // Frees the decoder when the DecoderPointer goes, on every exit from DecodeHEVC
            // including a throw.
            void operator()(de265_decoder_context* context) const { de265_free_decoder(context); }
        };
        using DecoderPointer = std::unique_ptr<de265_decoder_context, FreeDecoder>;

        // Warnings that say nothing about the data: how the decoder spreads its work, or its
        // own lack of memory, which a failure to make the picture reports anyway.
        bool SaysNothingOfTheData(de265_error warning)
        {
            // Any warning not in this list, including ones the code does not name, fails the
            // decoding as damaged data.
            return warning == DE265_WARNING_NO_WPP_CANNOT_USE_MULTITHREADING ||
                   warning == DE265_WARNING_WARNING_BUFFER_FULL ||
                   warning == DE265_WARNING_NUMBER_OF_THREADS_LIMITED_TO_MAXIMUM ||
                   warning == DE265_WARNING_CANNOT_APPLY_SAO_OUT_OF_MEMORY;
        }

        void CheckWarnings(de265_decoder_context* context)
        {
            // Reads the queue until DE265_OK and stops at the first warning about the data.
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
            // Only these five codes are treated as the library's own trouble. Every other failure
            // code counts as damaged data.
            if (error == DE265_ERROR_OUT_OF_MEMORY || error == DE265_ERROR_NOT_IMPLEMENTED_YET ||
                error == DE265_ERROR_CANNOT_START_THREADPOOL || error == DE265_ERROR_LIBRARY_INITIALIZATION_FAILED ||
                error == DE265_ERROR_LIBRARY_NOT_INITIALIZED)
            {
                // The message is the library's text followed by the numeric code in parentheses.
                throw Errors::AVFrameNotReceived(std::string(de265_get_error_text(error)) + " (" +
                                                 std::to_string(static_cast<int>(error)) + ")");
            }
            FailDamaged();
        }

        ChromaFormat ChromaOf(de265_chroma chroma)
        {
            // Any value not named here falls through to YUV420, just as 4:2:0 itself does.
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

        // Only 4:2:0 chroma halves the rows, rounding up. A height of 5 gives 3 chroma rows; 4:2:2
        // keeps all 5.
        uint64_t PlaneRows(ChromaFormat chroma, int plane, uint64_t height)
        {
            return plane > 0 && chroma == ChromaFormat::YUV420 ? (height + 1) / 2 : height;
        }

        uint64_t PlaneRowBytes(ChromaFormat chroma, int plane, uint64_t width, uint32_t bitDepth)
        {
            // 4:2:0 and 4:2:2 chroma have half the columns, rounded up, and samples deeper than 8
            // bits take two bytes. A 5-wide 10-bit 4:2:0 chroma row is 3 × 2 = 6 bytes.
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
            // The luma bit depth stands for every plane, both in the row sizes and in the sample
            // width of the copy.
            picture.bitDepth = static_cast<uint32_t>(de265_get_bits_per_pixel(&image, 0));
            picture.width = static_cast<uint64_t>(de265_get_image_width(&image, 0));
            picture.height = static_cast<uint64_t>(de265_get_image_height(&image, 0));
            const int planes = picture.chroma == ChromaFormat::Monochrome ? 1 : 3;
            // This is non-null only when the planes are still in a block that GetPictureBuffer
            // gave. Sharing that block keeps them alive after the decoder is freed.
            const SharedPictureMemory* own = PictureMemoryOf(image);
            SharedPictureMemory memory;
            if (own != nullptr)
            {
                memory = *own;
            }
            else
            {
                // Each plane is rounded up to 64 bytes so every copy starts aligned. For an 8-bit
                // 4:2:0 5x5 picture, luma is 25 → 64 and each chroma plane is 3x3 = 9 → 64, for
                // 192 in all.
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
                    // The library's plane pointer is used with the row step recorded at
                    // allocation, which is the stride the buffer was set up with.
                    picture.strides[plane] = memory->rowBytes[plane];
                }
                else
                {
                    const uint64_t rowBytes = PlaneRowBytes(picture.chroma, plane, picture.width, picture.bitDepth);
                    const uint64_t rows = PlaneRows(picture.chroma, plane, picture.height);
                    uint8_t* copy = memory->Bytes() + offset;
                    for (uint64_t row = 0; row < rows; ++row)
                    {
                        // Only each row's visible bytes are copied and the source stride's padding
                        // is dropped, so the copy is packed with stride rowBytes.
                        std::memcpy(copy + row * rowBytes, samples + row * static_cast<uint64_t>(stride), rowBytes);
                    }
                    picture.planes[plane] = copy;
                    picture.strides[plane] = rowBytes;
                    // Advances by the same rounding used when sizing, so every plane fits inside
                    // the block.
                    offset += AlignUp(rowBytes * rows, PictureMemory::alignment);
                }
                // The storage keeps each plane's start so the frame handed out can reach it.
                picture.storage->planes[plane] = picture.planes[plane];
            }
            picture.storage->memory = std::move(memory);
            // Marks the storage as one that OwnsItsBuffers can report as owning, once no other
            // shared holder is left.
            picture.storage->releasable = true;
            return picture;
        }

        // The picture, once every picture the decoder decoded into was written whole.
        LeanPicture Checked(LeanPicture picture, const DecodingMemory& memory)
        {
            // Every buffer given during this decoding is checked, not only the returned picture's.
            // A reference picture left partly unwritten therefore fails too.
            if (memory.HasUnwrittenPicture())
            {
                FailDamaged();
            }
            return picture;
        }
    }

    LeanPicture DecodeHEVC(const CodedStream& input, unsigned threads)
    {
        // The stream is checked before any decoder is made.
        CheckCodedStream(input);
        const std::vector<uint8_t>& stream = input.bytes;
        // The library takes a signed 32-bit count, so a larger stream cannot be handed over.
        if (stream.size() > static_cast<std::size_t>(INT_MAX))
        {
            throw Errors::AVPacketNotSent(LibraryDescription(-EINVAL));
        }

        // Outlives the decoder, which hands memory back to it to the last.
        DecodingMemory memory;
        // A null result means the library could not allocate a decoder.
        const DecoderPointer decoder(de265_new_decoder());
        if (decoder == nullptr)
        {
            throw Error(Errors::CodecContextAllocation);
        }
        de265_decoder_context* const context = decoder.get();
        // This is set before any data is pushed, so every picture buffer comes from memory.
        UsePictureMemory(context, memory);
        // The hash is checked where the stream carries one, as the full engine checks it, and
        // not without the in-loop filters: it is of the filtered picture.
        de265_set_parameter_bool(context, DE265_DECODER_PARAM_BOOL_SEI_CHECK_HASH,
                                 CarriesMD5PictureHash(stream) && !input.skipInLoopFilters ? 1 : 0);
        // Deblocking and sample adaptive offset are both switched off together.
        if (input.skipInLoopFilters)
        {
            de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
            de265_set_parameter_bool(context, DE265_DECODER_PARAM_DISABLE_SAO, 1);
        }
        // With one thread, decoding stays on the calling thread. More start workers, which may
        // call the allocation functions at the same time.
        if (threads > 1)
        {
            const de265_error started = de265_start_worker_threads(context, static_cast<int>(threads));
            if (!de265_isOK(started))
            {
                FailDecoding(started);
            }
        }

        // The whole stream goes in as one push, with no presentation time or user data. The flush
        // then marks the input as complete.
        const de265_error pushed = de265_push_data(context, stream.data(), static_cast<int>(stream.size()), 0, nullptr);
        if (!de265_isOK(pushed))
        {
            FailDecoding(pushed);
        }
        de265_flush_data(context);

        // more starts at 1 so the loop runs at least once; it ends when de265_decode sets it to 0.
        for (int more = 1; more != 0;)
        {
            const de265_error decoded = de265_decode(context, &more);
            // Warnings are read before the call's result is used, so a damaged-data warning wins
            // over a picture from that same call.
            CheckWarnings(context);
            // After the flush, waiting for input means nothing more will arrive, so the loop ends
            // and a last look for a picture follows.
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
                // The first picture given out is the result; later pictures are never asked for.
                return Checked(Describe(*image), memory);
            }
        }
        // Warnings still queued after the loop are checked before the last look.
        CheckWarnings(context);
        if (const de265_image* image = de265_get_next_picture(context))
        {
            return Checked(Describe(*image), memory);
        }
        // A stream that yields no picture is reported as the end of the stream.
        throw Errors::AVFrameNotReceived(LibraryDescription(EndOfStreamCode));
    }
}
