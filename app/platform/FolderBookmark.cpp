/*
 * Turns a folder path into bookmark bytes and back: Create stores the cleaned absolute path as
 * UTF-8, and Resolve decodes it, rejects malformed bytes and checks that the folder still exists.
 */
#include "app/platform/FolderBookmark.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace Platform
{
    namespace
    {
        void SetError(QString* error, const QString& message)
        {
            if (error != nullptr)
            {
                *error = message;
            }
        }
    }

    std::optional<QByteArray> FolderBookmark::Create(const QString& folderPath, QString* error)
    {
        const QFileInfo folder(folderPath);
        if (folderPath.isEmpty() || !folder.isDir())
        {
            SetError(error, QStringLiteral("The folder does not exist"));
            return std::nullopt;
        }
        // cleanPath drops . and .. parts and repeated separators, so /home/a/../b/ is stored as
        // /home/b.
        return QDir::cleanPath(folder.absoluteFilePath()).toUtf8();
    }

    std::optional<QString> FolderBookmark::Resolve(const QByteArray& bookmark, QString* error)
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString path = decoder.decode(bookmark);
        // Empty input, invalid UTF-8, an embedded zero byte or a relative path all count as a
        // malformed bookmark, reported apart from a folder that has since gone.
        if (bookmark.isEmpty() || decoder.hasError() || bookmark.contains('\0') || QDir::isRelativePath(path))
        {
            SetError(error, QStringLiteral("The bookmark is not valid"));
            return std::nullopt;
        }
        if (!QFileInfo(path).isDir())
        {
            SetError(error, QStringLiteral("The bookmarked folder no longer exists"));
            return std::nullopt;
        }
        return path;
    }
}
