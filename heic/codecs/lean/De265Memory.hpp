#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <libde265/de265.h>

namespace HEIC
{
    // One block of memory for a picture's planes, each plane 64-byte aligned, with the
    // geometry the decoder was given.
    class PictureMemory
    {
      public:
        static constexpr std::size_t alignment = 64;

        explicit PictureMemory(std::size_t bytes);
        ~PictureMemory();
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

    using SharedPictureMemory = std::shared_ptr<PictureMemory>;

    // The picture memory one decoding gave libde265, kept until the decoding's checks are done
    // even where the library has let go of it: the picture it gives out may be a copy that
    // sample adaptive offset made into a buffer of the library's own, and the memory it was
    // decoded into tells whether the decoder wrote the whole picture. Its methods may be called
    // from the library's worker threads.
    class DecodingMemory
    {
      public:
        SharedPictureMemory Allocate(std::size_t bytes);

        // Whether some picture was left with luma samples the decoder never wrote (the pattern
        // of MarkUnwrittenSamples, which every picture memory starts with).
        bool HasUnwrittenPicture() const;

      private:
        mutable std::mutex mutex;
        std::vector<SharedPictureMemory> given;
    };

    // Makes the decoder take every picture buffer from memory, which must outlive it: one
    // block of memory a picture, kept by a shared pointer that the luma plane's user data
    // holds, so that a picture given out can keep it after the decoder is freed.
    void UsePictureMemory(de265_decoder_context* context, DecodingMemory& memory);

    // The memory the picture's planes are in, or null when they are in memory of the library's
    // own.
    const SharedPictureMemory* PictureMemoryOf(const de265_image& image);

    std::size_t AlignUp(std::size_t value, std::size_t alignment);
}
