#pragma once

#include <ctime>
#include <memory>
#include <string>

namespace HEIC
{
    // A file-system path as a UTF-8, "/"-separated string. The file name and the extension are
    // split off once, at construction; nothing is normalised and the file need not exist.
    // Paths are moved, never copied; a moved-from path is fit only for destruction or for
    // being assigned to.
    class Path
    {
    public:
        Path();
        explicit Path(const std::string& path);
        virtual ~Path();

        Path(Path&& other) noexcept;
        Path& operator=(Path&& other) noexcept;
        Path(const Path&) = delete;
        Path& operator=(const Path&) = delete;

        // The string given at construction, unchanged.
        const std::string& GetPath() const;

        // The part after the last "/"; empty when there is no "/" or the path ends with one.
        const std::string& GetFileName() const;

        // The part of the file name after its last "."; empty when there is none.
        const std::string& GetExtension() const;

        // Byte order of the whole path strings, so paths can key a std::map.
        bool operator<(const Path& other) const;

        // Whole seconds. The creation time is the birth time where the file system records
        // one and the modification time where it does not. Both are 0 when the file cannot
        // be examined.
        time_t GetCreationTime() const;
        time_t GetModificationTime() const;

        // Neither reports failure. SetCreationTime relies on file systems that lower the birth
        // time when the modification time is set earlier than it; elsewhere it leaves only
        // the access time changed (equal to the modification time).
        void SetCreationTime(time_t time) const;

        // Sets both the access and the modification time.
        void SetModificationTime(time_t time) const;

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };
}
