#pragma once

namespace HEIC
{
    // Readies exiv2 for use from any thread, once per process: its XMP toolkit is initialised
    // with a lock, the namespace of extended-XMP notes is known, and its warnings go to the
    // task log (Task::Log) of the thread that caused them instead of the standard error stream.
    // Every user of exiv2 in the engine calls this first; later calls cost a flag test.
    void PrepareExiv2();
}
