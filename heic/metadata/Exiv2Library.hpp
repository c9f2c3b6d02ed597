#pragma once

#include <mutex>
#include <set>
#include <string>

namespace HEIC
{
    // Readies exiv2 for use from any thread, once per process: its XMP toolkit is initialised
    // with a lock, the namespace of extended-XMP notes is known, and its warnings go to the
    // task log (Task::Log) of the thread that caused them instead of the standard error stream.
    // Every user of exiv2 in the engine calls this first; later calls cost a flag test.
    void PrepareExiv2();

    // Engine work that reads or writes XMP with exiv2 (also as part of a whole file's metadata)
    // runs while one of these lives on its thread. exiv2 registers every namespace it meets
    // in a packet in a process-wide registry, and writing a packet walks that whole registry:
    // kept, the namespaces of every photo seen would make each later packet slower to write
    // (a hostile batch, quadratically so) and the registry grow without end. The scope holds
    // a process-wide lock, so that engine threads take turns with the registry, and forgets
    // on destruction the namespaces registered while it lived. Calls PrepareExiv2. Not
    // re-entrant: a thread must not open a second scope inside one.
    class XMPNamespaceScope
    {
    public:
        XMPNamespaceScope();
        ~XMPNamespaceScope();

        XMPNamespaceScope(const XMPNamespaceScope&) = delete;
        XMPNamespaceScope& operator=(const XMPNamespaceScope&) = delete;

    private:
        std::unique_lock<std::mutex> turn;
        std::set<std::string> known;
    };
}
