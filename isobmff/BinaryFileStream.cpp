#include "isobmff/Streams.hpp"

#include "isobmff/Errors.hpp"
#include "isobmff/NumericCast.hpp"
#include "isobmff/SeekTarget.hpp"

#include <cstdio>
#include <stdexcept>

namespace ISOBMFF
{
    namespace
    {
        struct FileCloser
        {
            void operator()(std::FILE* file) const
            {
                std::fclose(file);
            }
        };

        using FileHandle = std::unique_ptr<std::FILE, FileCloser>;
    }

    struct BinaryFileStream::Impl
    {
        FileHandle file;
        uint64_t size = 0;
        uint64_t position = 0;

        void MoveHandleTo(uint64_t target) const
        {
            if (fseeko(file.get(), static_cast<off_t>(ToSigned(target)), SEEK_SET) != 0)
            {
                throw Error(Errors::InvalidSeekOffset);
            }
        }
    };

    BinaryFileStream::BinaryFileStream(const std::string& path) : impl(std::make_unique<Impl>())
    {
        impl->file.reset(std::fopen(path.c_str(), "rb"));
        if (!impl->file)
        {
            return;
        }
        // The size is measured once; reads are checked against it.
        const off_t end = fseeko(impl->file.get(), 0, SEEK_END) == 0 ? ftello(impl->file.get()) : -1;
        impl->size = ToUnsigned(static_cast<int64_t>(end));
        impl->MoveHandleTo(0);
    }

    BinaryFileStream::~BinaryFileStream() = default;

    void BinaryFileStream::Read(uint8_t* buffer, uint64_t count)
    {
        if (!impl->file)
        {
            throw Error(Errors::InvalidFileStream);
        }
        if (impl->size - impl->position < count)
        {
            throw Error(Errors::NotEnoughData);
        }
        if (count == 0)
        {
            return;
        }
        const std::size_t got = std::fread(buffer, 1, count, impl->file.get());
        if (got != count)
        {
            // The file shrank (or failed) after it was opened: the bytes promised by the size
            // measured at opening are not there. Put the handle back so the position is
            // unchanged, as after any failed read.
            std::clearerr(impl->file.get());
            impl->MoveHandleTo(impl->position);
            throw Error(Errors::NotEnoughData);
        }
        impl->position += count;
    }

    uint64_t BinaryFileStream::Tell() const
    {
        if (!impl->file)
        {
            throw Error(Errors::InvalidFileStream);
        }
        return impl->position;
    }

    void BinaryFileStream::Seek(int64_t offset, SeekDirection direction)
    {
        const uint64_t target = ComputeSeekTarget(impl->position, impl->size, offset, direction);
        if (impl->file)
        {
            impl->MoveHandleTo(target);
        }
        impl->position = target;
    }
}
