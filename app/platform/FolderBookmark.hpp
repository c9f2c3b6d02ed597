#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform
{
    // A remembered folder that can be stored as bytes in the settings and resolved later. The
    // desktop has no sandbox and no access grants to keep, so the bytes are simply the folder's
    // absolute path in UTF-8; there is no access scope to start or stop.
    class FolderBookmark
    {
    public:
        // The bookmark of an existing folder; nothing, with a message in error, otherwise.
        static std::optional<QByteArray> Create(const QString& folderPath, QString* error = nullptr);

        // The folder's path when the bookmark names a folder that still exists; nothing, with a
        // message in error, otherwise.
        static std::optional<QString> Resolve(const QByteArray& bookmark, QString* error = nullptr);
    };
}
