#pragma once

// The main window with a test's own settings and scripted user, and the steps the window tests
// share: adding paths, converting, reading the list.

#include "app/HEICFile.hpp"
#include "app/MainWindowController.hpp"

#include "tests/app/CoreFixtures.hpp"
#include "tests/app/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace UiTest
{
    class MainWindowTest : public ApplicationTest
    {
    protected:
        std::unique_ptr<MainWindowController> MakeWindow()
        {
            auto window = std::make_unique<MainWindowController>(*preferences, user);
            window->show();
            return window;
        }

        // Adds paths and waits until they have been examined.
        static void AddAndWait(MainWindowController& window, const QStringList& paths)
        {
            QSignalSpy loading(&window, &MainWindowController::loadingChanged);
            window.addFiles(paths);
            ASSERT_TRUE(window.isLoading());
            ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isLoading(); }, WaitMilliseconds));
            ASSERT_EQ(loading.count(), 2);
            EXPECT_EQ(loading.at(0).at(0).toBool(), true);
            EXPECT_EQ(loading.at(1).at(0).toBool(), false);
        }

        static QStringList ListedNames(const MainWindowController& window)
        {
            QStringList names;
            for (const HEICFile* file : window.files())
            {
                names.append(file->name());
            }
            return names;
        }

        // A folder of HEIC photos named as given; returns its path.
        QString PhotoFolder(const QString& name, const QStringList& photos, const AppTest::Photo& photo = {})
        {
            const QString path = Path(name);
            EXPECT_TRUE(QDir().mkpath(path));
            for (const QString& photoName : photos)
            {
                AppTest::WriteHEICPhoto(QDir(path).filePath(photoName), photo);
            }
            return path;
        }

        // Converts the listed files into folder and waits for the end of the conversion.
        static void ConvertAndWait(MainWindowController& window, ScriptedInteraction& user, const QString& folder,
                                   int timeoutMilliseconds = WaitMilliseconds)
        {
            user.folderAnswers.push_back(folder);
            QSignalSpy converting(&window, &MainWindowController::convertingChanged);
            window.convert();
            ASSERT_TRUE(QTest::qWaitFor([&] { return converting.count() == 2; }, timeoutMilliseconds));
            EXPECT_FALSE(window.isConverting());
        }
    };

}
