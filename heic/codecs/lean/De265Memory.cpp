#include "heic/codecs/lean/De265Memory.hpp"

#include "heic/codecs/DamageChecks.hpp"

#include <algorithm>
#include <iterator>
#include <new>

namespace HEIC
{
    PictureMemory::PictureMemory(std::size_t bytes)
        : memory(static_cast<uint8_t*>(::operator new[](bytes, std::align_val_t{alignment})))
    {
    }

    PictureMemory::~PictureMemory()
    {
        ::operator delete[](memory, std::align_val_t{alignment});
    }

    SharedPictureMemory DecodingMemory::Allocate(std::size_t bytes)
    {
        auto memory = std::make_shared<PictureMemory>(bytes);
        const std::lock_guard<std::mutex> lock(mutex);
        given.push_back(memory);
        return memory;
    }

    bool DecodingMemory::HasUnwrittenPicture() const
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(given.begin(), given.end(),
                           [](const SharedPictureMemory& memory)
                           {
                               return HasUnwrittenBlock(memory->Bytes() + memory->offsets[0], memory->rowBytes[0],
                                                        memory->lumaBytes, memory->lumaRows);
                           });
    }

    std::size_t AlignUp(std::size_t value, std::size_t alignment)
    {
        return (value + alignment - 1) / alignment * alignment;
    }

    namespace
    {
        // Every picture the decoder decodes into gets its planes from here: one block of memory
        // kept by a shared pointer that the luma plane's user data holds, so that a picture
        // given out can keep it after the decoder is freed. The luma plane starts out with the
        // pattern of MarkUnwrittenSamples. The library may call it from its worker threads.
        // request is the library's account of the buffer it asks for (size and alignment); its
        // type comes from the allocation table the function is put in.
        int GetPictureBuffer(de265_decoder_context*, auto* request, de265_image* image, void* userData)
        {
            try
            {
                const de265_chroma chroma = de265_get_chroma_format(image);
                const auto alignment = static_cast<std::size_t>(request->alignment > 0 ? request->alignment : 16);
                const auto width = static_cast<std::size_t>(request->width);
                const auto height = static_cast<std::size_t>(request->height);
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
                const SharedPictureMemory memory = static_cast<DecodingMemory*>(userData)->Allocate(bytes);
                std::copy(std::begin(rowBytes), std::end(rowBytes), std::begin(memory->rowBytes));
                std::copy(std::begin(offsets), std::end(offsets), std::begin(memory->offsets));
                memory->lumaBytes = width * ((static_cast<std::size_t>(de265_get_bits_per_pixel(image, 0)) + 7) / 8);
                memory->lumaRows = height;
                MarkUnwrittenSamples(memory->Bytes(), rowBytes[0] * height);
                auto holder = std::make_unique<SharedPictureMemory>(memory);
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
            delete static_cast<SharedPictureMemory*>(de265_get_image_plane_user_data(image, 0));
        }
    }

    void UsePictureMemory(de265_decoder_context* context, DecodingMemory& memory)
    {
        // Only functions, never changed: the library may keep the pointer rather than a copy.
        static de265_image_allocation allocation{GetPictureBuffer, ReleasePictureBuffer};
        de265_set_image_allocation_functions(context, &allocation, &memory);
    }

    const SharedPictureMemory* PictureMemoryOf(const de265_image& image)
    {
        return static_cast<const SharedPictureMemory*>(de265_get_image_plane_user_data(&image, 0));
    }
}
