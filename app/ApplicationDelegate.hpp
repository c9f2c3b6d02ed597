#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class MainWindowController;
class Preferences;
class QAction;
class QMenuBar;
class UpgradeWindowController;
class UserInteraction;

namespace Platform
{
    class UserDefaults;
}

// Runs the application's life: reporting and the updater at launch, the first main window and
// those of the New and Open commands, files and folders opened from the desktop, the update and
// about commands, and the announcement window. Every main window's controller is kept here from
// its creation until its window closes. Everything runs on the main thread.
class ApplicationDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    // The settings objects and the user interaction outlive the delegate.
    ApplicationDelegate(Preferences& preferences, Platform::UserDefaults& store,
                        std::shared_ptr<UserInteraction> interaction, QObject* parent = nullptr);
    ~ApplicationDelegate() override;

    // The key of the reporting service's application secret in the settings store. The built-in
    // value is only registered as the fallback, so a store can carry another one.
    static QString applicationSecretKey();
    static QString applicationSecret(Platform::UserDefaults& store);

    bool canCheckForUpdates() const;

    // Every open main window's controller, in the order of creation.
    QList<MainWindowController*> controllers() const;

    // The checkable menu item that shows and toggles automatic update checks.
    QAction* automaticallyCheckForUpdatesMenuItem() const;

    UpgradeWindowController* upgradeWindowController() const;

    // The main window that was active last, or null when none is open.
    MainWindowController* frontmostMainWindow() const;

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // Opens paths from the desktop: they join the frontmost main window, or a new one when no
    // main window is open.
    bool openFile(const QString& path);
    void openFiles(const QStringList& paths);

    // Paths handed over by a later launch of the program; none brings a window forward.
    void openFilesFromAnotherLaunch(const QStringList& paths);

    static bool applicationShouldTerminateAfterLastWindowClosed();

public slots:
    void newDocument();
    void openDocument();
    void showAboutWindow();
    void checkForUpdates();
    void toggleAutomaticallyCheckForUpdates();

    // The Quit command: closes every window. While a main window converts, the user is asked
    // first whether to stop converting and quit, or to keep converting (and not quit).
    void quit();

signals:
    void canCheckForUpdatesChanged(bool canCheckForUpdates);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCanCheckForUpdates(bool canCheck);
    void createActions();
    void installMenus(MainWindowController& controller);
    // Centres the window, shows it as the active window and keeps its controller.
    MainWindowController* present(std::unique_ptr<MainWindowController> controller);
    void windowWillClose(MainWindowController* controller);
    void stopConvertingAndQuit();

    Preferences& preferences;
    Platform::UserDefaults& store;
    std::shared_ptr<UserInteraction> interaction;

    bool canCheck = false;
    QList<MainWindowController*> openControllers;
    // The same controllers, the most recently active first.
    QList<MainWindowController*> activationOrder;
    std::unique_ptr<UpgradeWindowController> upgradeWindow;

    QAction* newAction = nullptr;
    QAction* openAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* checkForUpdatesAction = nullptr;
    QAction* automaticallyCheckAction = nullptr;
    QAction* aboutAction = nullptr;
};
