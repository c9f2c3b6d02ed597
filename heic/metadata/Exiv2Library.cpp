/*
 * Sets exiv2 up once per process and guards its shared XMP state. PrepareExiv2 routes exiv2's
 * warnings and errors into the task log. It gives the XMP toolkit a lock function backed by one
 * process-wide mutex, and makes sure the xmpNote namespace is registered. XMPNamespaceScope takes
 * a snapshot of the registered namespaces when it is made. When it is destroyed, it unregisters
 * each namespace added since, so namespaces brought in by a file's XMP do not stay.
 */
#include "heic/metadata/Exiv2Library.hpp"

#include "heic/runtime/Task.hpp"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <set>
#include <string>

namespace HEIC
{
    namespace
    {
        // exiv2 keeps one XMP toolkit and one namespace registry for the whole process.
        std::mutex& ToolkitMutex()
        {
            static std::mutex mutex;
            return mutex;
        }

        // exiv2 calls this with true before using the XMP toolkit and with false afterwards; the
        // first argument is the nullptr given at initialization.
        void LockToolkit(void*, bool lock)
        {
            if (lock)
            {
                ToolkitMutex().lock();
            }
            else
            {
                ToolkitMutex().unlock();
            }
        }

        // The engine's turn with exiv2's namespace registry.
        std::mutex& RegistryMutex()
        {
            static std::mutex mutex;
            return mutex;
        }

        std::set<std::string> RegisteredNamespaces()
        {
            // The registry is read under exiv2's own lock, so the copy is not taken while a
            // registration is half done.
            Exiv2::ScopedReadLock lock(Exiv2::XmpProperties::rwLock_);
            std::set<std::string> namespaces;
            for (const auto& entry : Exiv2::XmpProperties::nsRegistry_)
            {
                namespaces.insert(entry.first);
            }
            return namespaces;
        }

        void LogLibraryMessage(int, const char* message)
        {
            std::string line = message == nullptr ? std::string() : std::string(message);
            // Trailing line breaks are cut, so "bad tag\r\n" is logged as "exiv2: bad tag".
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            {
                line.pop_back();
            }
            Task::Log("exiv2: " + line);
        }
    }

    void PrepareExiv2()
    {
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           Exiv2::LogMsg::setHandler(LogLibraryMessage);
                           Exiv2::LogMsg::setLevel(Exiv2::LogMsg::warn);
                           Exiv2::XmpParser::initialize(LockToolkit, nullptr);
                           if (Exiv2::XmpProperties::prefix("http://ns.adobe.com/xmp/note/").empty())
                           {
                               Exiv2::XmpProperties::registerNs("http://ns.adobe.com/xmp/note/", "xmpNote");
                           }
                       });
    }

    // PrepareExiv2 runs before the snapshot, so xmpNote counts as known and no scope unregisters
    // it.
    XMPNamespaceScope::XMPNamespaceScope() : turn(RegistryMutex())
    {
        PrepareExiv2();
        known = RegisteredNamespaces();
    }

    XMPNamespaceScope::~XMPNamespaceScope()
    {
        for (const std::string& ns : RegisteredNamespaces())
        {
            if (known.count(ns) == 0)
            {
                Exiv2::XmpProperties::unregisterNs(ns);
            }
        }
    }
}
