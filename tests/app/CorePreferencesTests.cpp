#include "app/platform/UserDefaults.hpp"
#include "app/Preferences.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    using Platform::UserDefaults;

    const QStringList PersistedNames = {
        QStringLiteral("format"),
        QStringLiteral("keepEXIF"),
        QStringLiteral("stripLocation"),
        QStringLiteral("keepHDR"),
        QStringLiteral("quality"),
        QStringLiteral("maximumSize"),
        QStringLiteral("continueAfterFailure"),
        QStringLiteral("exportLocationBookmark"),
        QStringLiteral("automaticallyCheckForUpdates"),
        QStringLiteral("firstLaunch"),
        QStringLiteral("dontShowUpgradeWindow"),
    };

    class PreferencesTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(folder.isValid());
        }

        QString StorePath() const
        {
            return folder.filePath(QStringLiteral("settings.conf"));
        }

        // What another process would read from the store's file right now.
        QVariant ValueOnDisk(const QString& key) const
        {
            const QSettings disk(StorePath(), QSettings::IniFormat);
            return disk.value(key);
        }

        QTemporaryDir folder;
    };

    TEST_F(PreferencesTest, ANewUserGetsTheShippedDefaults)
    {
        UserDefaults store(StorePath());
        const Preferences preferences(store);

        EXPECT_EQ(preferences.format(), 0);
        EXPECT_TRUE(preferences.keepEXIF());
        EXPECT_FALSE(preferences.stripLocation());
        // HDR photos are tone-mapped unless the user asked to keep HDR.
        EXPECT_FALSE(preferences.keepHDR());
        EXPECT_EQ(preferences.quality(), 90);
        EXPECT_EQ(preferences.maximumSize(), 0);
        // A failure ends the batch unless the user asked otherwise.
        EXPECT_FALSE(preferences.continueAfterFailure());
        EXPECT_TRUE(preferences.exportLocationBookmark().isEmpty());
        EXPECT_FALSE(preferences.automaticallyCheckForUpdates());
        EXPECT_TRUE(preferences.firstLaunch());
        EXPECT_FALSE(preferences.dontShowUpgradeWindow());
        EXPECT_TRUE(preferences.inited());
    }

    TEST_F(PreferencesTest, ListsEveryPersistedSettingFromTheLastDeclaredToTheFirst)
    {
        UserDefaults store(StorePath());
        const Preferences preferences(store);

        QStringList expected = PersistedNames;
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(preferences.properties(), expected);
    }

    TEST_F(PreferencesTest, AValueTheUserSetWinsOverTheDefault)
    {
        {
            UserDefaults earlierRun(StorePath());
            earlierRun.SetValue(QStringLiteral("quality"), 75);
            earlierRun.SetValue(QStringLiteral("format"), qint64(1));
            earlierRun.SetValue(QStringLiteral("keepEXIF"), false);
            earlierRun.SetValue(QStringLiteral("exportLocationBookmark"), QByteArray("/home/user/Pictures"));
            ASSERT_TRUE(earlierRun.Synchronize());
        }
        UserDefaults store(StorePath());
        const Preferences preferences(store);

        EXPECT_EQ(preferences.quality(), 75);
        EXPECT_EQ(preferences.format(), 1);
        EXPECT_FALSE(preferences.keepEXIF());
        EXPECT_EQ(preferences.exportLocationBookmark(), QByteArray("/home/user/Pictures"));
        // Keys never set still come from the defaults.
        EXPECT_TRUE(preferences.firstLaunch());
        EXPECT_FALSE(preferences.dontShowUpgradeWindow());
    }

    // Every setting, set as a bound control would set it (through its property), is on disk at
    // once and comes back unchanged in the next run.
    TEST_F(PreferencesTest, EveryChangeIsOnDiskAtOnceAndSurvivesARestart)
    {
        struct Change
        {
            const char* name;
            QVariant value;
        };
        const std::vector<Change> changes = {
            {"format", QVariant::fromValue<qint64>(1)},
            {"keepEXIF", false},
            {"stripLocation", true},
            {"keepHDR", true},
            {"quality", 42},
            {"maximumSize", QVariant::fromValue<qint64>(2048)},
            {"continueAfterFailure", true},
            {"exportLocationBookmark", QByteArray("/tmp/\xff\x00 odd", 11)},
            {"automaticallyCheckForUpdates", true},
            {"firstLaunch", false},
            {"dontShowUpgradeWindow", true},
        };

        {
            UserDefaults store(StorePath());
            Preferences preferences(store);
            for (const Change& change : changes)
            {
                SCOPED_TRACE(change.name);
                ASSERT_TRUE(preferences.setProperty(change.name, change.value));
                QVariant onDisk = ValueOnDisk(QString::fromLatin1(change.name));
                ASSERT_TRUE(onDisk.isValid());
                ASSERT_TRUE(onDisk.convert(change.value.metaType()));
                EXPECT_EQ(onDisk, change.value);
            }
        }

        UserDefaults store(StorePath());
        const Preferences restarted(store);
        for (const Change& change : changes)
        {
            SCOPED_TRACE(change.name);
            EXPECT_EQ(restarted.property(change.name), change.value);
        }
    }

    TEST_F(PreferencesTest, AChangeSignalsOnceAndRepeatingTheValueStillStoresIt)
    {
        UserDefaults store(StorePath());
        Preferences preferences(store);
        QSignalSpy formatChanges(&preferences, &Preferences::formatChanged);
        QSignalSpy qualityChanges(&preferences, &Preferences::qualityChanged);

        preferences.setFormat(1);
        preferences.setFormat(1);
        ASSERT_EQ(formatChanges.count(), 1);
        EXPECT_EQ(formatChanges.at(0).at(0).value<qint64>(), 1);

        // The user picked the value that happens to be today's default: it is theirs now, and
        // a later change of the shipped default must not change it.
        preferences.setQuality(90);
        EXPECT_EQ(qualityChanges.count(), 0);
        EXPECT_EQ(ValueOnDisk(QStringLiteral("quality")).toInt(), 90);
    }

    // A settings file edited by hand: values of the wrong kind give way to the shipped defaults
    // (quality 90, format 0, keepEXIF true, firstLaunch true); well-formed ones are kept.
    TEST_F(PreferencesTest, AStoredValueOfTheWrongKindFallsBackToTheDefault)
    {
        const struct
        {
            const char* line;
            const char* name;
            QVariant expected;
        } cases[] = {
            {"quality=abc", "quality", 90},
            {"quality=", "quality", 90},
            {"quality=12.5", "quality", 90},
            {"quality=99999999999", "quality", 90}, // does not fit the setting
            {"quality=75", "quality", 75},
            {"quality= 75 ", "quality", 75},
            {"format=PNG", "format", QVariant::fromValue<qint64>(0)},
            {"format=1", "format", QVariant::fromValue<qint64>(1)},
            {"keepEXIF=maybe", "keepEXIF", true},
            {"keepEXIF=false", "keepEXIF", false},
            {"firstLaunch=0", "firstLaunch", false},
            {"firstLaunch=yes please", "firstLaunch", true},
            {"dontShowUpgradeWindow=TRUE", "dontShowUpgradeWindow", true},
        };
        int index = 0;
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE(testCase.line);
            const QString path = folder.filePath(QStringLiteral("edited%1.conf").arg(index++));
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
                file.write("[General]\n");
                file.write(testCase.line);
                file.write("\n");
            }
            UserDefaults store(path);
            const Preferences preferences(store);
            EXPECT_EQ(preferences.property(testCase.name), testCase.expected);
        }
    }

    TEST_F(PreferencesTest, AMissingDefaultsFileLeavesTheStoredValuesAsTheyAre)
    {
        {
            UserDefaults earlierRun(StorePath());
            earlierRun.SetValue(QStringLiteral("quality"), 60);
            ASSERT_TRUE(earlierRun.Synchronize());
        }
        UserDefaults store(StorePath());
        const Preferences preferences(store, folder.filePath(QStringLiteral("missing.plist")));

        EXPECT_EQ(preferences.quality(), 60);
        // Nothing to load for the others: they keep their initial values instead of failing.
        EXPECT_EQ(preferences.format(), 0);
        EXPECT_FALSE(preferences.firstLaunch());
        EXPECT_EQ(preferences.properties().size(), PersistedNames.size());
    }

    TEST_F(PreferencesTest, DefaultsAreFallbacksThatLoadingNeverWritesToTheStore)
    {
        UserDefaults store(StorePath());
        Preferences preferences(store);
        ASSERT_TRUE(store.Synchronize());
        EXPECT_TRUE(QSettings(StorePath(), QSettings::IniFormat).allKeys().isEmpty());
    }

    TEST(SharedPreferences, IsOneObjectOnTheMainThreadOverTheUsersStore)
    {
        std::vector<Preferences*> fromThreads(4, nullptr);
        std::vector<std::thread> threads;
        for (auto& result : fromThreads)
        {
            threads.emplace_back([&result] { result = &Preferences::sharedInstance(); });
        }
        for (auto& thread : threads)
        {
            thread.join();
        }
        Preferences& shared = Preferences::sharedInstance();
        for (Preferences* result : fromThreads)
        {
            EXPECT_EQ(result, &shared);
        }
        EXPECT_EQ(shared.thread(), QCoreApplication::instance()->thread());

        // The test program points the configuration folder at a folder of its own.
        EXPECT_TRUE(UserDefaults::Standard().FilePath().startsWith(
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
    }

    TEST(SharedPreferences, IsNotReloadedWhenAskedForAgain)
    {
        Preferences& shared   = Preferences::sharedInstance();
        const int quality     = shared.quality();
        UserDefaults::Standard().SetValue(QStringLiteral("quality"), quality + 1);

        EXPECT_EQ(Preferences::sharedInstance().quality(), quality);
        EXPECT_EQ(&Preferences::sharedInstance(), &shared);

        shared.setQuality(quality);
    }
}
