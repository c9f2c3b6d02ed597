/*
 * Copies or sets a destination's creation and modification times, then stats the destination again
 * to check that the modification time took hold. Any failure is logged rather than thrown.
 */
#include "heic/output/FileTimes.hpp"

#include "heic/Path.hpp"
#include "heic/runtime/Task.hpp"

#include <sys/stat.h>

namespace HEIC
{
    namespace
    {
        void CheckModificationTime(const Path& destination, time_t modificationTime, const std::string& name)
        {
            // Only whole seconds are compared, the same seconds the setters were given. A failed
            // stat counts as a mismatch and is logged too.
            struct stat destinationStatus {};
            if (stat(destination.GetPath().c_str(), &destinationStatus) != 0 ||
                destinationStatus.st_mtim.tv_sec != modificationTime)
            {
                Task::Log(name + " - cannot set the file times of the destination");
            }
        }
    }

    void CopyFileTimes(const Path& source, const Path& destination, const std::string& name)
    {
        struct stat sourceStatus {};
        if (stat(source.GetPath().c_str(), &sourceStatus) != 0)
        {
            Task::Log(name + " - cannot read the file times of the source");
            return;
        }
        // Nanoseconds are dropped, so the time that is set and the one that is checked are the
        // same whole-second value.
        const time_t modificationTime = sourceStatus.st_mtim.tv_sec;
        destination.SetCreationTime(source.GetCreationTime());
        destination.SetModificationTime(modificationTime);
        CheckModificationTime(destination, modificationTime, name);
    }

    void SetFileTimes(const Path& destination, time_t time, const std::string& name)
    {
        destination.SetCreationTime(time);
        destination.SetModificationTime(time);
        CheckModificationTime(destination, time, name);
    }
}
