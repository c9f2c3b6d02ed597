/*
 * Tests the settings store kept in a QSettings INI file. Registered defaults answer reads only for
 * keys that have no stored value, and they are never written to the file. SetValue reaches the
 * file through Synchronize, and Synchronize's result says whether the write worked.
 */
#include "app/platform/UserDefaults.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace
{
    using Platform::UserDefaults;

    TEST(UserDefaults, StoredValuesWinOverRegisteredOnesWhichAreNeverStored)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("store.conf"));

        UserDefaults store(path);
        store.RegisterDefaults({{QStringLiteral("quality"), 90}, {QStringLiteral("format"), 0}});
        EXPECT_EQ(store.Value(QStringLiteral("quality")).toInt(), 90);
        // A key that was neither registered nor stored reads as an invalid QVariant, not as zero.
        EXPECT_FALSE(store.Value(QStringLiteral("unknown")).isValid());

        store.SetValue(QStringLiteral("quality"), 70);
        ASSERT_TRUE(store.Synchronize());
        EXPECT_EQ(store.Value(QStringLiteral("quality")).toInt(), 70);

        const QSettings disk(path, QSettings::IniFormat);
        // A separate QSettings on the same file shows that format, a registered default, was not
        // written beside the stored quality.
        EXPECT_EQ(disk.allKeys(), QStringList{QStringLiteral("quality")});
        EXPECT_EQ(disk.value(QStringLiteral("quality")).toInt(), 70);
    }

    TEST(UserDefaults, RegisteringAgainReplacesOnlyTheGivenFallbacks)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        UserDefaults store(folder.filePath(QStringLiteral("store.conf")));
        store.RegisterDefaults({{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
        // A second registration merges key by key, so a stays 1 while b becomes 3.
        store.RegisterDefaults({{QStringLiteral("b"), 3}});
        EXPECT_EQ(store.Value(QStringLiteral("a")).toInt(), 1);
        EXPECT_EQ(store.Value(QStringLiteral("b")).toInt(), 3);
    }

    TEST(UserDefaults, AStoreThatCannotBeWrittenSaysSo)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        // The store's file would have to be created inside a regular file.
        QFile blocker(folder.filePath(QStringLiteral("file")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        UserDefaults store(folder.filePath(QStringLiteral("file/store.conf")));
        store.SetValue(QStringLiteral("quality"), 70);
        // The failure shows up in Synchronize's result, not in SetValue.
        EXPECT_FALSE(store.Synchronize());
    }
}
