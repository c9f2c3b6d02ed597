/*
 * Exercises ApplicationDelegate the way the platform drives it: each test launches a delegate
 * through its two launch callbacks, then calls its commands (new window, open, quit, About, update
 * settings) and checks the main-window controllers it keeps, the preferences it writes, and the
 * alerts, URLs and events recorded by the scripted user. The fixture turns off the upgrade
 * announcement and the first-launch state, so most tests start with exactly one empty main window.
 * Tests that need the announcement turn it back on before launching. Photos writes photo fixtures
 * into fresh folders. WaitUntilListed polls because a window lists added files while isLoading is
 * true.
 */
#include "app/ApplicationDelegate.hpp"
#include "app/FileListModel.hpp"
#include "app/HEICFile.hpp"
#include "app/MainWindowController.hpp"
#include "app/orrin/ORAboutWindowController.hpp"
#include "app/orrin/ORAppCenterIntegration.hpp"
#include "app/orrin/ORUpdater.hpp"
#include "app/UpgradeWindowController.hpp"

#include "tests/app/CoreFixtures.hpp"
#include "tests/app/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

namespace
{
    using namespace UiTest;
    using AppTest::WriteHEICPhoto;

    // Each test gets the base fixture's preferences, settings store and scripted user, and builds
    // delegates on them through Launch.
    class ApplicationDelegateTest : public ApplicationTest
    {
    protected:
        void SetUp() override
        {
            // The base setup runs first, so the preference changes below land on top of whatever
            // state it prepares.
            ApplicationTest::SetUp();
            // Most tests are about main windows only.
            preferences->setDontShowUpgradeWindow(true);
            // The first launch keeps the updater off, as the updater test shows, so later launches
            // are the default state here.
            preferences->setFirstLaunch(false);
        }

        // Each call builds a new delegate that reads the preferences as they are at that moment,
        // so a test can launch again after changing a setting. The two callbacks run in the same
        // order the platform uses. The returned pointer owns the delegate, which is destroyed when
        // the test's variable goes out of scope.
        std::unique_ptr<ApplicationDelegate> Launch()
        {
            // The delegate is handed the fixture's preferences, store and scripted user, so every
            // question it asks and every setting it writes goes through objects the test can
            // inspect.
            auto delegate = std::make_unique<ApplicationDelegate>(*preferences, *store, user);
            delegate->applicationWillFinishLaunching();
            delegate->applicationDidFinishLaunching();
            return delegate;
        }

        // Creates a folder under the fixture's path and writes count photos in it; for example,
        // Photos("a", 3) returns a/IMG_1.HEIC, a/IMG_2.HEIC and a/IMG_3.HEIC in that order. EXPECT
        // is used rather than ASSERT because GoogleTest's fatal assertions can only appear in
        // functions that return void.
        QStringList Photos(const QString& folderName, int count)
        {
            const QString folderPath = Path(folderName);
            EXPECT_TRUE(QDir().mkpath(folderPath));
            QStringList paths;
            for (int index = 1; index <= count; ++index)
            {
                paths.append(QDir(folderPath).filePath(QStringLiteral("IMG_%1.HEIC").arg(index)));
                WriteHEICPhoto(paths.back(), {});
            }
            return paths;
        }

        // Both conditions are needed: a count reached while loading could still change, and
        // loading can end with fewer files. This returns false after WaitMilliseconds, and callers
        // wrap it in ASSERT.
        static bool WaitUntilListed(const MainWindowController& window, qsizetype count)
        {
            return QTest::qWaitFor([&] { return !window.isLoading() && window.files().size() == count; },
                                   WaitMilliseconds);
        }

        // Activation goes through the window system and is not immediate, so this waits for it.
        // Tests that depend on which window is frontmost call this first.
        static void Activate(QWidget& window)
        {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        }
    };

    TEST_F(ApplicationDelegateTest, LaunchingOpensOneEmptyMainWindowAndStartsReporting)
    {
        // A single launch should leave one visible, empty main window, no announcement, a running
        // reporting integration and an enabled update check.
        const auto delegate = Launch();
        EXPECT_TRUE(delegate->canCheckForUpdates());
        ASSERT_EQ(delegate->controllers().size(), 1);
        MainWindowController* window = delegate->controllers().front();
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->files().isEmpty());
        EXPECT_EQ(delegate->frontmostMainWindow(), window);
        EXPECT_EQ(delegate->upgradeWindowController(), nullptr);
        EXPECT_TRUE(ORAppCenterIntegration::shared().isRunning());

        // The window's menus carry the application's commands.
        QStringList commands;
        // Gathers the text of every non-separator item across all menus in the bar, so the checks
        // below do not depend on which menu holds a command.
        for (QAction* menu : window->menuBar()->actions())
        {
            for (QAction* action : menu->menu()->actions())
            {
                if (!action->isSeparator())
                {
                    commands.append(action->text());
                }
            }
        }
        // The ellipsis is written as a UTF-8 escape, which is why the names are converted with
        // fromUtf8 rather than fromLatin1.
        for (const char* command : {"New Window", "Open\u2026", "Close", "Check for Updates\u2026",
                                    "Automatically Check for Updates"})
        {
            EXPECT_TRUE(commands.contains(QString::fromUtf8(command))) << command;
        }
    }

    TEST_F(ApplicationDelegateTest, TheApplicationSecretComesFromTheSettingsAndStaysOutOfTheEvents)
    {
        // Without a stored value, the built-in value is returned. Once the key is set in the
        // store, the stored value takes over.
        EXPECT_EQ(ApplicationDelegate::applicationSecret(*store), QStringLiteral("5c2e7a14-93b0-4f6d-8e21-b7a0c94d3f58"));
        store->SetValue(ApplicationDelegate::applicationSecretKey(), QStringLiteral("replaced-secret"));
        EXPECT_EQ(ApplicationDelegate::applicationSecret(*store), QStringLiteral("replaced-secret"));

        const auto delegate = Launch();
        // Showing the About window records an event, so the log has at least one entry that the
        // test can search for the secret.
        delegate->showAboutWindow();
        QFile log(OREvent::logPath());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QByteArray recorded = log.readAll();
        EXPECT_FALSE(recorded.contains("replaced-secret"));
        // Only a prefix of the built-in value is searched, which catches it even if only part of
        // it were logged.
        EXPECT_FALSE(recorded.contains("5c2e7a14"));
        // The built-in secret is a fallback only: nothing of it is written to the settings file.
        store->Synchronize();
        QFile settings(store->FilePath());
        // The settings file may not exist if nothing was written to it, so the check runs only
        // when it opens.
        if (settings.open(QIODevice::ReadOnly))
        {
            EXPECT_FALSE(settings.readAll().contains("5c2e7a14"));
        }
        // The About window is reached through a shared controller rather than through the
        // delegate, so the test deletes it itself. That keeps later tests from finding it still
        // open.
        delete ORAboutWindowController::shared().window();
    }

    // updaterOn is the updater state expected after the launch, given the first-launch flag and
    // the stored setting.
    struct UpdaterCase
    {
        bool firstLaunch;
        bool automaticallyCheck;
        bool updaterOn;
    };

    TEST_F(ApplicationDelegateTest, TheFirstLaunchLeavesTheUpdaterOffWhateverTheSetting)
    {
        // Only a later launch with the setting on turns the updater on. Each first launch leaves
        // it off, whether or not the setting is on.
        const std::vector<UpdaterCase> cases = {
            {true, true, false}, {true, false, false}, {false, true, true}, {false, false, false}};
        for (const UpdaterCase& updaterCase : cases)
        {
            SCOPED_TRACE(testing::Message() << "first launch " << updaterCase.firstLaunch << ", setting "
                                            << updaterCase.automaticallyCheck);
            preferences->setFirstLaunch(updaterCase.firstLaunch);
            preferences->setAutomaticallyCheckForUpdates(updaterCase.automaticallyCheck);
            // The updater starts in the opposite state from the one expected, so a launch that
            // left it untouched would fail the check.
            ORUpdater::shared().setAutomaticallyCheckForUpdates(!updaterCase.updaterOn);

            const auto delegate = Launch();
            EXPECT_EQ(ORUpdater::shared().automaticallyChecksForUpdates(), updaterCase.updaterOn);
            // The menu shows the setting, also while the first launch keeps the updater off.
            EXPECT_EQ(delegate->automaticallyCheckForUpdatesMenuItem()->isChecked(), updaterCase.automaticallyCheck);

            // An orderly end makes the next launch a later one.
            delegate->applicationWillTerminate();
            // applicationWillTerminate must clear the first-launch flag. Without that, the next
            // case's launch would still count as a first launch.
            EXPECT_FALSE(preferences->firstLaunch());
        }
    }

    TEST_F(ApplicationDelegateTest, TogglingAutomaticUpdatesTwiceRestoresSettingAndMenu)
    {
        for (const bool initially : {false, true})
        {
            SCOPED_TRACE(initially);
            preferences->setAutomaticallyCheckForUpdates(initially);
            const auto delegate = Launch();
            QAction* item = delegate->automaticallyCheckForUpdatesMenuItem();
            // Saved before toggling, because the updater only picks up the setting at the next
            // launch. Its state must not change during this run.
            const bool updaterBefore = ORUpdater::shared().automaticallyChecksForUpdates();

            // Each trigger flips both the stored preference and the item's check mark together.
            // Two triggers therefore bring both back to the initial value.
            item->trigger();
            EXPECT_EQ(preferences->automaticallyCheckForUpdates(), !initially);
            EXPECT_EQ(item->isChecked(), !initially);
            item->trigger();
            EXPECT_EQ(preferences->automaticallyCheckForUpdates(), initially);
            EXPECT_EQ(item->isChecked(), initially);
            // The updater takes the setting at the next launch only.
            EXPECT_EQ(ORUpdater::shared().automaticallyChecksForUpdates(), updaterBefore);
        }
    }

    TEST_F(ApplicationDelegateTest, OpenedFilesJoinTheFrontmostMainWindow)
    {
        // newDocument adds a second main window, so there are two candidates for receiving opened
        // files.
        const auto delegate = Launch();
        delegate->newDocument();
        ASSERT_EQ(delegate->controllers().size(), 2);
        MainWindowController* first = delegate->controllers().at(0);
        MainWindowController* second = delegate->controllers().at(1);

        Activate(*first);
        EXPECT_EQ(delegate->frontmostMainWindow(), first);
        delegate->openFiles(Photos(QStringLiteral("a"), 3));
        ASSERT_TRUE(WaitUntilListed(*first, 3));
        // The three files went only to the active window.
        EXPECT_TRUE(second->files().isEmpty());

        Activate(*second);
        // openFile hands a single path to the now-active second window and creates no third
        // window.
        EXPECT_TRUE(delegate->openFile(Photos(QStringLiteral("b"), 1).front()));
        ASSERT_TRUE(WaitUntilListed(*second, 1));
        EXPECT_EQ(first->files().size(), 3);
        EXPECT_EQ(delegate->controllers().size(), 2);
    }

    TEST_F(ApplicationDelegateTest, OpenedFilesGetANewWindowWhenOnlyTheAnnouncementIsOpen)
    {
        // The announcement is turned back on, so the launch opens it alongside the main window.
        preferences->setDontShowUpgradeWindow(false);
        const auto delegate = Launch();
        ASSERT_NE(delegate->upgradeWindowController(), nullptr);
        ASSERT_EQ(delegate->controllers().size(), 1);
        // Closing the only main window removes its controller right away, leaving the announcement
        // as the only window.
        delegate->controllers().front()->close();
        ASSERT_TRUE(delegate->controllers().isEmpty());
        Activate(*delegate->upgradeWindowController());

        // With only the announcement active, the files cannot join it, so the delegate makes a new
        // main window, shows it and lists the files there.
        delegate->openFiles(Photos(QStringLiteral("a"), 2));
        ASSERT_EQ(delegate->controllers().size(), 1);
        MainWindowController* window = delegate->controllers().front();
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(delegate->frontmostMainWindow(), window);
        ASSERT_TRUE(WaitUntilListed(*window, 2));
    }

    TEST_F(ApplicationDelegateTest, ClosingAWindowForgetsOnlyItsController)
    {
        const auto delegate = Launch();
        delegate->newDocument();
        MainWindowController* first = delegate->controllers().at(0);
        MainWindowController* second = delegate->controllers().at(1);
        // The QPointer turns null when the controller object is destroyed. That lets the test see
        // the deletion, which happens later than the removal from the list.
        const QPointer<MainWindowController> watched(second);

        second->close();
        // The list drops the closed controller at once. The object itself is only destroyed
        // afterwards, which the wait below checks.
        EXPECT_EQ(delegate->controllers(), QList<MainWindowController*>{first});
        EXPECT_EQ(delegate->frontmostMainWindow(), first);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watched == nullptr; }, WaitMilliseconds));
        EXPECT_TRUE(first->isVisible());

        first->close();
        // Closing the last window leaves no controllers and no frontmost window.
        EXPECT_TRUE(delegate->controllers().isEmpty());
        EXPECT_EQ(delegate->frontmostMainWindow(), nullptr);
    }

    TEST_F(ApplicationDelegateTest, TheEditMenuRemovesTheSelectedFiles)
    {
        const auto delegate = Launch();
        MainWindowController* window = delegate->controllers().front();
        delegate->openFiles(Photos(QStringLiteral("a"), 3));
        ASSERT_TRUE(WaitUntilListed(*window, 3));

        QAction* remove = nullptr;
        for (QAction* menu : window->menuBar()->actions())
        {
            // The menu title keeps its mnemonic ampersand, so it is compared as "&Edit".
            if (menu->text() == QStringLiteral("&Edit") && menu->menu() != nullptr)
            {
                for (QAction* item : menu->menu()->actions())
                {
                    if (item->text() == QStringLiteral("Remove from List"))
                    {
                        remove = item;
                    }
                }
            }
        }
        ASSERT_NE(remove, nullptr);
        // With nothing selected, the command is disabled.
        EXPECT_FALSE(remove->isEnabled());
        auto* list = window->findChild<QListView*>(QStringLiteral("fileList"));
        ASSERT_NE(list, nullptr);
        // Selecting row 1 (IMG_2.HEIC) enables the command. Removing it leaves IMG_1 and IMG_3, in
        // their original order.
        list->selectionModel()->select(window->arrayController()->index(1), QItemSelectionModel::Select);
        ASSERT_TRUE(remove->isEnabled());
        remove->trigger();

        QStringList names;
        for (const HEICFile* file : window->files())
        {
            names.append(file->name());
        }
        EXPECT_EQ(names, (QStringList{QStringLiteral("IMG_1.HEIC"), QStringLiteral("IMG_3.HEIC")}));
    }

    // answer is the index of the button the scripted user picks: 0 is "Keep Converting" and 1 is
    // "Stop and Quit". outputs is the number of files expected in the destination afterwards.
    struct QuitCase
    {
        const char* name;
        int answer;
        bool quits;
        qsizetype outputs;
    };

    // Quitting while a window converts asks once. Keeping on leaves every window and converts
    // everything; stopping finishes the photo being converted, then every window closes, the
    // converting one last, so no conversion ever runs without a window.
    TEST_F(ApplicationDelegateTest, QuittingDuringAConversionAsksFirst)
    {
        const std::vector<QuitCase> cases = {
            {"keep converting", 0, false, 3},
            {"stop and quit", 1, true, 1},
        };
        // The run counter gives each case its own input and output folders, in0/out0 and in1/out1,
        // so files from one case never count in the next.
        int run = 0;
        for (const QuitCase& quitCase : cases)
        {
            SCOPED_TRACE(quitCase.name);
            user->alerts.clear();
            user->alertAnswer = quitCase.answer;
            const QString destination = Path(QStringLiteral("out%1").arg(run));
            ASSERT_TRUE(QDir().mkpath(destination));
            const auto delegate = Launch();
            delegate->newDocument();
            // These are QPointers because stopping deletes the controllers, and the checks below
            // must see that without touching freed memory.
            const QPointer<MainWindowController> converting(delegate->controllers().at(0));
            const QPointer<MainWindowController> idle(delegate->controllers().at(1));
            Activate(*converting);
            delegate->openFiles(Photos(QStringLiteral("in%1").arg(run++), 3));
            ASSERT_TRUE(WaitUntilListed(*converting, 3));

            bool asked = false;
            // quit is called from inside the first progress report, so a conversion is certainly
            // running. The converting window is the context object, so the connection ends when
            // that window is deleted.
            QObject::connect(converting, &MainWindowController::conversionProgressChanged, converting, [&] {
                if (!asked)
                {
                    asked = true;
                    delegate->quit();
                    // The question comes first, on the converting window: nothing has closed yet.
                    ASSERT_EQ(user->alerts.size(), 1U);
                    EXPECT_EQ(user->alerts.front().window, converting);
                    EXPECT_TRUE(converting->isVisible());
                    EXPECT_TRUE(idle->isVisible());
                }
            });
            // Converting asks for a destination folder, and the scripted user answers with this
            // one.
            user->folderAnswers.push_back(destination);
            converting->convert();
            // The wait ends once the question was asked and either the window is gone or its
            // conversion has ended. The two cases end in these two different ways.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return asked && (converting == nullptr || !converting->isConverting()); }, WaitMilliseconds));
            // Runs pending deferred deletions, so controllers closed with deleteLater are
            // destroyed and their QPointers turn null before the checks.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

            ASSERT_FALSE(user->alerts.empty());
            const UserInteraction::Alert& question = user->alerts.front().alert;
            EXPECT_EQ(question.messageText, QStringLiteral("Stop Converting?"));
            EXPECT_EQ(question.buttons, (QStringList{QStringLiteral("Keep Converting"), QStringLiteral("Stop and Quit")}));
            EXPECT_EQ(delegate->controllers().isEmpty(), quitCase.quits);
            EXPECT_EQ(converting == nullptr, quitCase.quits);
            // The idle window counts as closed if it was deleted or is hidden.
            EXPECT_EQ(idle == nullptr || !idle->isVisible(), quitCase.quits);
            // Hidden files are counted too, so a half-written output left behind would change the
            // count. Keeping on gives 3 outputs; stopping gives 1.
            EXPECT_EQ(QDir(destination).entryList(QDir::Files | QDir::Hidden).size(), quitCase.outputs);
        }
    }

    TEST_F(ApplicationDelegateTest, QuittingWithoutAConversionClosesEveryWindowAtOnce)
    {
        const auto delegate = Launch();
        delegate->newDocument();
        // With no conversion running, quitting closes both windows immediately and never asks.
        delegate->quit();
        EXPECT_TRUE(delegate->controllers().isEmpty());
        EXPECT_TRUE(user->alerts.empty());
    }

    TEST_F(ApplicationDelegateTest, TheOpenCommandOpensANewWindowOnlyForAChoice)
    {
        const auto delegate = Launch();
        // An empty answer list stands for a cancelled open dialog: the question is asked once and
        // no window is added.
        user->pathsToOpen.clear();
        delegate->openDocument();
        EXPECT_EQ(user->openQuestions, 1);
        EXPECT_EQ(delegate->controllers().size(), 1);

        user->pathsToOpen = Photos(QStringLiteral("chosen"), 2);
        // A real choice opens a new window, which becomes frontmost and lists the chosen files.
        // The first window stays empty.
        delegate->openDocument();
        ASSERT_EQ(delegate->controllers().size(), 2);
        MainWindowController* opened = delegate->controllers().back();
        EXPECT_EQ(delegate->frontmostMainWindow(), opened);
        ASSERT_TRUE(WaitUntilListed(*opened, 2));
        EXPECT_TRUE(delegate->controllers().front()->files().isEmpty());
    }

    TEST_F(ApplicationDelegateTest, ALaterLaunchWithoutPathsBringsAWindowForward)
    {
        const auto delegate = Launch();
        delegate->controllers().front()->close();
        ASSERT_TRUE(delegate->controllers().isEmpty());

        // Without paths, a later launch creates a window only when none exists. The second call
        // finds one and adds nothing.
        delegate->openFilesFromAnotherLaunch({});
        ASSERT_EQ(delegate->controllers().size(), 1);
        delegate->openFilesFromAnotherLaunch({});
        EXPECT_EQ(delegate->controllers().size(), 1);

        // With paths, the existing window receives them and no new one is made.
        delegate->openFilesFromAnotherLaunch(Photos(QStringLiteral("a"), 1));
        EXPECT_EQ(delegate->controllers().size(), 1);
        ASSERT_TRUE(WaitUntilListed(*delegate->controllers().front(), 1));
    }

    TEST_F(ApplicationDelegateTest, TheAboutCommandIsCountedAndShowsOneWindow)
    {
        const auto delegate = Launch();
        delegate->showAboutWindow();
        QDialog* about = ORAboutWindowController::shared().window();
        ASSERT_NE(about, nullptr);
        EXPECT_TRUE(about->isVisible());
        delegate->showAboutWindow();
        // A second request reuses the same dialog instead of making another.
        EXPECT_EQ(ORAboutWindowController::shared().window(), about);

        // It names Qt and every library the engine links, each with a version.
        const auto* libraries = about->findChild<QLabel*>(QStringLiteral("librariesLabel"));
        ASSERT_NE(libraries, nullptr);
        const QString text = libraries->text();
        EXPECT_TRUE(text.contains(QStringLiteral("Qt ") + QString::fromLatin1(qVersion()))) << text.toStdString();
        for (const char* library : {"libavcodec", "libavutil", "libswscale", "dav1d", "libjpeg-turbo", "libpng", "zlib",
                                    "libdeflate", "libwebp", "libtiff", "Exiv2", "lcms2", "libmd"})
        {
            // Each library must appear in a table cell whose text holds its name and then a space
            // followed by a digit, with no tag in between. That ties the version to the name in
            // the same cell.
            EXPECT_TRUE(QRegularExpression(QStringLiteral("<td>[^<]*%1[^<]* [0-9][^<]*</td>").arg(QLatin1String(library)))
                            .match(text)
                            .hasMatch())
                << library << ": " << text.toStdString();
        }
        // Each of the two requests is recorded as its own "Show About Window" event with no
        // properties.
        EXPECT_EQ(RecordedEvents(), (std::vector<Event>{{QStringLiteral("Show About Window"), {}},
                                                        {QStringLiteral("Show About Window"), {}}}));
        // The shared controller keeps this dialog beyond the delegate's lifetime, so the test
        // deletes it.
        delete about;
    }

    TEST_F(ApplicationDelegateTest, TheAnnouncementShowsItsTextsAndItsDownloadLink)
    {
        preferences->setDontShowUpgradeWindow(false);
        const auto delegate = Launch();
        UpgradeWindowController* announcement = delegate->upgradeWindowController();
        ASSERT_NE(announcement, nullptr);
        EXPECT_TRUE(announcement->isVisible());
        EXPECT_EQ(announcement->title(), QStringLiteral("Brivant Converter 2 is here!"));
        EXPECT_EQ(announcement->buttonText(), QStringLiteral("Download Now"));
        EXPECT_EQ(announcement->text1(),
                  QStringLiteral("Brivant HEIC Converter now packs powerful video conversion capabilities and has "
                                 "been renamed Brivant Converter to reflect this improvement."));
        EXPECT_EQ(announcement->text2(),
                  QStringLiteral("The new version requires a fresh download, but don't worry, the price is still free!"));

        // download goes through the scripted user, which records the URL instead of opening it.
        announcement->download();
        EXPECT_EQ(user->openedUrls, std::vector<QUrl>{UpgradeWindowController::downloadUrl()});

        // Its check box is the setting that keeps it away at later launches.
        auto* dontShow = announcement->findChild<QCheckBox*>(QStringLiteral("dontShowAgainBox"));
        ASSERT_NE(dontShow, nullptr);
        // Checking the box writes the preference at once, not when the window closes, so the
        // second launch already skips the announcement.
        dontShow->setChecked(true);
        EXPECT_TRUE(preferences->dontShowUpgradeWindow());
        const auto later = Launch();
        EXPECT_EQ(later->upgradeWindowController(), nullptr);
    }
}
