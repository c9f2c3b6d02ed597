#include "heic/Path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace HEIC
{
    namespace
    {
        struct FileTimes
        {
            bool valid = false;
            bool hasBirthTime = false;
            time_t birth = 0;
            time_t modification = 0;
        };

        FileTimes ReadFileTimes(const std::string& path)
        {
            struct statx status = {};
            if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &status) != 0)
            {
                return {};
            }
            FileTimes times;
            times.valid = (status.stx_mask & STATX_MTIME) != 0;
            times.hasBirthTime = (status.stx_mask & STATX_BTIME) != 0;
            times.birth = static_cast<time_t>(status.stx_btime.tv_sec);
            times.modification = times.valid ? static_cast<time_t>(status.stx_mtime.tv_sec) : 0;
            return times;
        }

        // Whole seconds: the times copied between files are second-resolution values, so the
        // sub-second part is cleared just as before, only through the nanosecond call.
        void SetAccessAndModificationTime(const std::string& path, time_t time)
        {
            const struct timespec times[2] = {{time, 0}, {time, 0}};
            (void)utimensat(AT_FDCWD, path.c_str(), times, 0);
        }
    }

    struct Path::Impl
    {
        std::string path;
        std::string fileName;
        std::string extension;
    };

    Path::Path() : Path(std::string()) {}

    Path::Path(const std::string& path) : impl(std::make_unique<Impl>())
    {
        impl->path = path;

        const auto slash = path.rfind('/');
        if (slash != std::string::npos)
        {
            impl->fileName = path.substr(slash + 1);
        }

        const auto dot = impl->fileName.rfind('.');
        if (dot != std::string::npos)
        {
            impl->extension = impl->fileName.substr(dot + 1);
        }
    }

    Path::~Path() = default;
    Path::Path(Path&& other) noexcept = default;
    Path& Path::operator=(Path&& other) noexcept = default;

    const std::string& Path::GetPath() const
    {
        return impl->path;
    }

    const std::string& Path::GetFileName() const
    {
        return impl->fileName;
    }

    const std::string& Path::GetExtension() const
    {
        return impl->extension;
    }

    bool Path::operator<(const Path& other) const
    {
        return impl->path < other.impl->path;
    }

    time_t Path::GetCreationTime() const
    {
        const FileTimes times = ReadFileTimes(impl->path);
        return times.hasBirthTime ? times.birth : times.modification;
    }

    time_t Path::GetModificationTime() const
    {
        return ReadFileTimes(impl->path).modification;
    }

    void Path::SetCreationTime(time_t time) const
    {
        const time_t modification = GetModificationTime();
        SetAccessAndModificationTime(impl->path, time);
        SetAccessAndModificationTime(impl->path, modification);
    }

    void Path::SetModificationTime(time_t time) const
    {
        SetAccessAndModificationTime(impl->path, time);
    }
}
