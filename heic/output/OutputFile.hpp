#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HEIC
{
    // Writes data as a new file at path, all or nothing.
    //
    // The bytes go to a hidden temporary file in the destination's folder, which is flushed to
    // the disk, closed and only then given the destination's name. An existing file is never
    // replaced, and a failure at any point removes the temporary file, so the destination either
    // holds every byte or does not exist.
    //
    // Failures (std::runtime_error):
    // - "Cannot open file for writing": the temporary file cannot be created in the folder;
    // - "Cannot write file": writing, flushing, closing or renaming failed;
    // - "Destination file already exists": a file or folder appeared at path.
    void WriteNewFile(const std::string& path, const std::vector<uint8_t>& data);

    // WriteNewFile for a destination that the caller names on purpose and that may already
    // exist, such as the output file a thumbnailer has created for the result: an existing
    // file is replaced in one step (readers see the old or the new bytes, never a mix). Fails
    // as WriteNewFile does, "Cannot write file" also when path is a folder.
    void ReplaceFile(const std::string& path, const std::vector<uint8_t>& data);

    // Removes the temporary files of every WriteNewFile still in progress in this process.
    // Async-signal-safe: meant for a handler of SIGINT or SIGTERM that then ends the process,
    // so that an interrupted run leaves nothing half-written behind.
    void RemovePendingTemporaryFiles() noexcept;
}
