#include "app/platform/FolderBookmark.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace
{
    using Platform::FolderBookmark;

    TEST(FolderBookmark, AnExistingFolderResolvesToItsAbsolutePath)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString chosen = folder.filePath(QStringLiteral("Exports ünïcode"));
        ASSERT_TRUE(QDir().mkpath(chosen));

        const std::optional<QByteArray> bookmark = FolderBookmark::Create(chosen + QStringLiteral("/./"));
        ASSERT_TRUE(bookmark.has_value());
        EXPECT_EQ(*bookmark, chosen.toUtf8());

        QString error;
        const std::optional<QString> resolved = FolderBookmark::Resolve(*bookmark, &error);
        ASSERT_TRUE(resolved.has_value()) << error.toStdString();
        EXPECT_EQ(*resolved, chosen);
    }

    TEST(FolderBookmark, ARelativeFolderIsRememberedAbsolutely)
    {
        const std::optional<QByteArray> bookmark = FolderBookmark::Create(QStringLiteral("."));
        ASSERT_TRUE(bookmark.has_value());
        EXPECT_EQ(*bookmark, QDir::currentPath().toUtf8());
    }

    TEST(FolderBookmark, OnlyExistingFoldersCanBeRemembered)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("photo.heic"));
        QFile(file).open(QIODevice::WriteOnly);

        for (const QString& path : {QString(), file, folder.filePath(QStringLiteral("missing"))})
        {
            SCOPED_TRACE(path.toStdString());
            QString error;
            EXPECT_FALSE(FolderBookmark::Create(path, &error).has_value());
            EXPECT_FALSE(error.isEmpty());
        }
    }

    TEST(FolderBookmark, AFolderThatWasRemovedOrReplacedDoesNotResolve)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString chosen = folder.filePath(QStringLiteral("exports"));
        ASSERT_TRUE(QDir().mkpath(chosen));
        const std::optional<QByteArray> bookmark = FolderBookmark::Create(chosen);
        ASSERT_TRUE(bookmark.has_value());

        ASSERT_TRUE(QDir(chosen).removeRecursively());
        QString error;
        EXPECT_FALSE(FolderBookmark::Resolve(*bookmark, &error).has_value());
        EXPECT_FALSE(error.isEmpty());

        // A file now in the folder's place is not a folder.
        QFile(chosen).open(QIODevice::WriteOnly);
        EXPECT_FALSE(FolderBookmark::Resolve(*bookmark).has_value());
    }

    TEST(FolderBookmark, BytesThatAreNoBookmarkDoNotResolve)
    {
        const std::vector<QByteArray> bookmarks = {
            QByteArray(),
            QByteArray("relative/folder"),
            QByteArray("/tmp\xff\xfe"),
            QByteArray("/tmp\0/etc", 9),
        };
        for (const QByteArray& bookmark : bookmarks)
        {
            SCOPED_TRACE(bookmark.toStdString());
            EXPECT_FALSE(FolderBookmark::Resolve(bookmark).has_value());
        }
    }
}
