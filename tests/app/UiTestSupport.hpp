#pragma once

// What the window and application tests share: a user who answers from a script, the recorded
// usage events, and settings of a test's own.

#include "app/orrin/OREvent.hpp"
#include "app/platform/UserDefaults.hpp"
#include "app/Preferences.hpp"
#include "app/UserInteraction.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace UiTest
{
    constexpr int WaitMilliseconds = 30000;

    // Answers dialogs from a script and records what the application asked. Answers arrive
    // later through the event loop, as from a real window-modal dialog.
    class ScriptedInteraction : public UserInteraction
    {
    public:
        struct ShownAlert
        {
            Alert alert;
            QPointer<QWidget> window;
        };

        // One answer per folder question, in order; nothing means "Cancel". With no answers
        // left the dialog is cancelled.
        std::deque<std::optional<QString>> folderAnswers;
        // The button index every alert is answered with.
        int alertAnswer = 0;
        // What the Open command's dialog chooses.
        QStringList pathsToOpen;

        QStringList startFolders;
        std::vector<ShownAlert> alerts;
        std::vector<QUrl> openedUrls;
        int openQuestions = 0;

        void chooseFolder(QWidget*, const QString&, const QString& startFolder, FolderCompletion completion) override
        {
            startFolders.append(startFolder);
            std::optional<QString> answer;
            if (!folderAnswers.empty())
            {
                answer = folderAnswers.front();
                folderAnswers.pop_front();
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [completion, answer] { completion(answer); }, Qt::QueuedConnection);
        }

        void showAlert(QWidget* window, const Alert& alert, AlertCompletion completion) override
        {
            alerts.push_back({alert, window});
            const int answer = alertAnswer;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [completion, answer] { completion(answer); }, Qt::QueuedConnection);
        }

        QStringList choosePathsToOpen(QWidget*) override
        {
            ++openQuestions;
            return pathsToOpen;
        }

        bool openUrl(const QUrl& url) override
        {
            openedUrls.push_back(url);
            return true;
        }
    };

    struct Event
    {
        QString name;
        QMap<QString, QString> properties;

        bool operator==(const Event& other) const
        {
            return name == other.name && properties == other.properties;
        }
    };

    inline void PrintTo(const Event& event, std::ostream* out)
    {
        *out << event.name.toStdString() << " {";
        for (auto it = event.properties.cbegin(); it != event.properties.cend(); ++it)
        {
            *out << ' ' << it.key().toStdString() << '=' << it.value().toStdString();
        }
        *out << " }";
    }

    // Every event recorded since the log was last cleared, in order.
    inline std::vector<Event> RecordedEvents()
    {
        std::vector<Event> events;
        QFile log(OREvent::logPath());
        if (!log.open(QIODevice::ReadOnly))
        {
            return events;
        }
        while (!log.atEnd())
        {
            const QJsonObject object = QJsonDocument::fromJson(log.readLine()).object();
            Event event{object.value(QStringLiteral("name")).toString(), {}};
            const QJsonObject properties = object.value(QStringLiteral("properties")).toObject();
            for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            {
                event.properties.insert(it.key(), it.value().toString());
            }
            events.push_back(event);
        }
        return events;
    }

    inline std::vector<Event> RecordedEvents(const QString& name)
    {
        std::vector<Event> named;
        for (const Event& event : RecordedEvents())
        {
            if (event.name == name)
            {
                named.push_back(event);
            }
        }
        return named;
    }

    inline void ClearRecordedEvents()
    {
        QFile::remove(OREvent::logPath());
    }

    // A settings store and preferences of the test's own, a scripted user and a clean event log.
    class ApplicationTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(folder.isValid());
            ClearRecordedEvents();
            store = std::make_unique<Platform::UserDefaults>(folder.filePath(QStringLiteral("settings.conf")));
            preferences = std::make_unique<Preferences>(*store);
        }

        void TearDown() override
        {
            // Deferred deletions of closed windows run before the settings they use go away.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ClearRecordedEvents();
        }

        QString Path(const QString& name) const
        {
            return folder.filePath(name);
        }

        QTemporaryDir folder;
        std::unique_ptr<Platform::UserDefaults> store;
        std::unique_ptr<Preferences> preferences;
        std::shared_ptr<ScriptedInteraction> user = std::make_shared<ScriptedInteraction>();
    };
}
