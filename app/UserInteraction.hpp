#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Everything a window asks of the user or of the desktop outside its own widgets: choosing a
// folder, answering an alert, choosing what to open, and opening a link or folder elsewhere.
// Windows reach these through one object so that tests can script the answers.
class UserInteraction
{
public:
    struct Alert
    {
        enum class Style
        {
            Information,
            Warning,
            Critical,
        };

        Style style = Style::Information;
        QString messageText;
        QString informativeText;
        // In order; the first is the default answer.
        QStringList buttons;
    };

    using FolderCompletion = std::function<void(const std::optional<QString>& folder)>;
    // Gets the index of the chosen button in Alert::buttons.
    using AlertCompletion = std::function<void(int button)>;

    virtual ~UserInteraction() = default;

    // Asks for one folder, modal to window only, starting at startFolder when it is not empty.
    // completion runs once, later, with the folder or with nothing when the user cancelled.
    virtual void chooseFolder(QWidget* window, const QString& prompt, const QString& startFolder,
                              FolderCompletion completion) = 0;

    // Shows the alert modal to window only; completion runs once, later, with the answer.
    virtual void showAlert(QWidget* window, const Alert& alert, AlertCompletion completion) = 0;

    // Asks for files and folders to open and waits for the answer; empty when cancelled.
    virtual QStringList choosePathsToOpen(QWidget* parent) = 0;

    // Opens a web page, or a folder in the desktop's file manager; false when nothing could.
    virtual bool openUrl(const QUrl& url) = 0;

    // The dialogs and services of the desktop.
    static std::shared_ptr<UserInteraction> desktop();
};
