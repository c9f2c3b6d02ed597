/*
 * Drives the application from launch to quit: at launch it sets up the reporting service with the
 * secret from the settings store, opens the first main window, applies the update setting and may
 * show the upgrade window. Each main window's controller passes through present, which gives it
 * the shared menu actions, filters its activation and records it in openControllers and
 * activationOrder; windowWillClose takes it out again and disposes of it. frontmostMainWindow
 * reads the head of activationOrder, so desktop files, the Open dialog's parent and the Quit
 * question all follow the most recently active window.
 */
#include "app/ApplicationDelegate.hpp"

#include "app/MainWindowController.hpp"
#include "app/orrin/ORAboutWindowController.hpp"
#include "app/orrin/ORAppCenterIntegration.hpp"
#include "app/orrin/OREvent.hpp"
#include "app/orrin/ORUpdater.hpp"
#include "app/platform/UserDefaults.hpp"
#include "app/Preferences.hpp"
#include "app/UpgradeWindowController.hpp"
#include "app/UserInteraction.hpp"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QUrl>

namespace
{
    // Identifies this application to the reporting service. Registered as the store's fallback,
    // so it never has to appear anywhere else and a deployment can replace it in the settings.
    constexpr const char* BuiltInApplicationSecret = "5c2e7a14-93b0-4f6d-8e21-b7a0c94d3f58";

    // Centres the window's frame, decoration included, on the usable area of its own screen, or of
    // the primary screen when it has none yet. For an 800 x 600 frame on a 1920 x 1080 area at the
    // origin, the centre point is (959, 539) and the frame's top-left lands at (560, 240).
    void centre(QWidget& window)
    {
        const QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
        if (screen == nullptr)
        {
            return;
        }
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }

    // Shows, stacks above other windows and activates, in that order, so a hidden window is
    // visible before it is raised and activated.
    void bringToFront(QWidget& window)
    {
        window.show();
        window.raise();
        window.activateWindow();
    }
}

ApplicationDelegate::ApplicationDelegate(Preferences& settings, Platform::UserDefaults& settingsStore,
                                         std::shared_ptr<UserInteraction> userInteraction, QObject* parent)
    : QObject(parent), preferences(settings), store(settingsStore), interaction(std::move(userInteraction))
{
    // The actions exist from construction on, so every later installMenus has them to add.
    createActions();
}

ApplicationDelegate::~ApplicationDelegate()
{
    // Windows still open at this point are closed by the end of the process.
    const QList<MainWindowController*> remaining = openControllers;
    // The lists are emptied before the deletion, so a windowWillClose reaching the delegate during
    // it finds no controller and returns early.
    openControllers.clear();
    activationOrder.clear();
    qDeleteAll(remaining);
}

QString ApplicationDelegate::applicationSecretKey()
{
    return QStringLiteral("appCenterSecret");
}

QString ApplicationDelegate::applicationSecret(Platform::UserDefaults& settingsStore)
{
    settingsStore.RegisterDefaults({{applicationSecretKey(), QString::fromLatin1(BuiltInApplicationSecret)}});
    return settingsStore.Value(applicationSecretKey()).toString();
}

bool ApplicationDelegate::canCheckForUpdates() const
{
    return canCheck;
}

QList<MainWindowController*> ApplicationDelegate::controllers() const
{
    return openControllers;
}

QAction* ApplicationDelegate::automaticallyCheckForUpdatesMenuItem() const
{
    return automaticallyCheckAction;
}

UpgradeWindowController* ApplicationDelegate::upgradeWindowController() const
{
    return upgradeWindow.get();
}

MainWindowController* ApplicationDelegate::frontmostMainWindow() const
{
    return activationOrder.isEmpty() ? nullptr : activationOrder.first();
}

void ApplicationDelegate::setCanCheckForUpdates(bool newCanCheck)
{
    // Emits only on a real change; checkForUpdatesAction follows the signal through the connection
    // made in createActions.
    if (canCheck != newCanCheck)
    {
        canCheck = newCanCheck;
        emit canCheckForUpdatesChanged(canCheck);
    }
}

void ApplicationDelegate::createActions()
{
    newAction = new QAction(tr("New Window"), this);
    newAction->setShortcut(QKeySequence::New);
    connect(newAction, &QAction::triggered, this, &ApplicationDelegate::newDocument);

    openAction = new QAction(tr("Open\u2026"), this);
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, this, &ApplicationDelegate::openDocument);

    quitAction = new QAction(tr("Quit"), this);
    quitAction->setShortcut(QKeySequence::Quit);
    quitAction->setMenuRole(QAction::QuitRole);
    connect(quitAction, &QAction::triggered, this, &ApplicationDelegate::quit);

    checkForUpdatesAction = new QAction(tr("Check for Updates\u2026"), this);
    // The signal only reports later changes, so the action starts from the current value, which
    // stays false until launch sets it.
    checkForUpdatesAction->setEnabled(canCheck);
    connect(checkForUpdatesAction, &QAction::triggered, this, &ApplicationDelegate::checkForUpdates);
    connect(this, &ApplicationDelegate::canCheckForUpdatesChanged, checkForUpdatesAction, &QAction::setEnabled);

    automaticallyCheckAction = new QAction(tr("Automatically Check for Updates"), this);
    automaticallyCheckAction->setObjectName(QStringLiteral("automaticallyCheckForUpdatesMenuItem"));
    automaticallyCheckAction->setCheckable(true);
    connect(automaticallyCheckAction, &QAction::triggered, this,
            &ApplicationDelegate::toggleAutomaticallyCheckForUpdates);

    aboutAction = new QAction(tr("About %1").arg(QApplication::applicationDisplayName()), this);
    aboutAction->setMenuRole(QAction::AboutRole);
    connect(aboutAction, &QAction::triggered, this, &ApplicationDelegate::showAboutWindow);
}

void ApplicationDelegate::installMenus(MainWindowController& controller)
{
    QMenuBar* menuBar = controller.menuBar();

    QMenu* fileMenu = menuBar->addMenu(tr("&File"));
    fileMenu->addAction(newAction);
    fileMenu->addAction(openAction);
    fileMenu->addSeparator();
    // Close is made per window: its menu owns it and it closes only this controller's window.
    QAction* closeAction = fileMenu->addAction(tr("Close"));
    closeAction->setShortcut(QKeySequence::Close);
    connect(closeAction, &QAction::triggered, &controller, &QWidget::close);
    fileMenu->addAction(quitAction);
    QMenu* editMenu = menuBar->addMenu(tr("&Edit"));
    editMenu->addAction(controller.removeFromListAction());

    QMenu* helpMenu = menuBar->addMenu(tr("&Help"));
    helpMenu->addAction(checkForUpdatesAction);
    helpMenu->addAction(automaticallyCheckAction);
    helpMenu->addSeparator();
    helpMenu->addAction(aboutAction);
}

void ApplicationDelegate::applicationWillFinishLaunching()
{
    setCanCheckForUpdates(true);
}

void ApplicationDelegate::applicationDidFinishLaunching()
{
    ORAppCenterIntegration::shared().setupWithSecret(applicationSecret(store));

    newDocument();

    // The very first run leaves the updater alone whatever the setting says; later runs follow it.
    ORUpdater::shared().setAutomaticallyCheckForUpdates(!preferences.firstLaunch() &&
                                                        preferences.automaticallyCheckForUpdates());
    // The menu shows the stored setting even on the first run, when the updater itself stays off.
    automaticallyCheckAction->setChecked(preferences.automaticallyCheckForUpdates());

    if (!preferences.dontShowUpgradeWindow())
    {
        // Made after the first main window, so centring and bringing it forward puts it above that
        // window; the delegate owns it from here on.
        upgradeWindow = std::make_unique<UpgradeWindowController>(preferences, interaction);
        centre(*upgradeWindow);
        bringToFront(*upgradeWindow);
    }
}

void ApplicationDelegate::applicationWillTerminate()
{
    // Cleared only at termination, so the whole first run, not just its start, counts as the first
    // launch.
    preferences.setFirstLaunch(false);
}

bool ApplicationDelegate::openFile(const QString& path)
{
    openFiles({path});
    return true;
}

void ApplicationDelegate::openFiles(const QStringList& paths)
{
    // With a main window open the paths join the most recently active one and no window is
    // created.
    if (MainWindowController* frontmost = frontmostMainWindow())
    {
        frontmost->addFiles(paths);
        return;
    }
    QList<QUrl> urls;
    for (const QString& path : paths)
    {
        urls.append(QUrl::fromLocalFile(path));
    }
    // Otherwise a new window starts with them; an empty list gives an empty window.
    present(std::make_unique<MainWindowController>(urls, preferences, interaction));
}

void ApplicationDelegate::openFilesFromAnotherLaunch(const QStringList& paths)
{
    if (paths.isEmpty())
    {
        if (MainWindowController* frontmost = frontmostMainWindow())
        {
            bringToFront(*frontmost);
        }
        else
        {
            newDocument();
        }
        return;
    }
    openFiles(paths);
    // After openFiles the frontmost window is either the one the paths joined or the new one, and
    // it is raised for the other launch.
    if (MainWindowController* frontmost = frontmostMainWindow())
    {
        bringToFront(*frontmost);
    }
}

bool ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed()
{
    return true;
}

void ApplicationDelegate::newDocument()
{
    present(std::make_unique<MainWindowController>(preferences, interaction));
}

void ApplicationDelegate::openDocument()
{
    // The frontmost window, possibly null, is the dialog's parent; an empty result opens nothing.
    const QStringList paths = interaction->choosePathsToOpen(frontmostMainWindow());
    if (paths.isEmpty())
    {
        return;
    }
    QList<QUrl> urls;
    for (const QString& path : paths)
    {
        urls.append(QUrl::fromLocalFile(path));
    }
    // Unlike openFiles, the Open command always makes a new window.
    present(std::make_unique<MainWindowController>(urls, preferences, interaction));
}

void ApplicationDelegate::quit()
{
    MainWindowController* converting = nullptr;
    // activationOrder is searched so the question goes to the most recently active window that
    // converts.
    for (MainWindowController* controller : std::as_const(activationOrder))
    {
        if (controller->isConverting())
        {
            converting = controller;
            break;
        }
    }
    if (converting == nullptr)
    {
        QApplication::closeAllWindows();
        return;
    }
    // One question for the whole application, on a window that shows a conversion.
    bringToFront(*converting);
    // The answer arrives later through the callback, which may run after the delegate is gone; the
    // guarded pointer is null then and the answer is dropped.
    const QPointer<ApplicationDelegate> self(this);
    interaction->showAlert(converting, MainWindowController::stopConvertingQuestion(tr("Stop and Quit")),
                           [self](int button) {
                               // Only button 1 goes on to stop and quit; any other answer leaves
                               // every window and conversion as it is.
                               if (self != nullptr && button == 1)
                               {
                                   self->stopConvertingAndQuit();
                               }
                           });
}

void ApplicationDelegate::stopConvertingAndQuit()
{
    // Main windows that convert stay until their conversion has stopped, then close; the
    // application quits when the last window has gone.
    for (QWidget* window : QApplication::topLevelWidgets())
    {
        if (!window->isVisible())
        {
            continue;
        }
        // Main windows stop their conversion before closing; any other visible window closes
        // directly.
        if (auto* controller = qobject_cast<MainWindowController*>(window))
        {
            controller->stopAndClose();
        }
        else
        {
            window->close();
        }
    }
}

void ApplicationDelegate::showAboutWindow()
{
    OREvent::track(QStringLiteral("Show About Window"));
    ORAboutWindowController::shared().show();
}

void ApplicationDelegate::checkForUpdates()
{
    ORUpdater::shared().checkForUpdates();
}

void ApplicationDelegate::toggleAutomaticallyCheckForUpdates()
{
    // The updater itself takes the new setting at the next launch.
    const bool enabled = !preferences.automaticallyCheckForUpdates();
    preferences.setAutomaticallyCheckForUpdates(enabled);
    // The checkable item has already toggled itself when triggered; setting it from the flipped
    // preference keeps the two equal.
    automaticallyCheckAction->setChecked(enabled);
}

MainWindowController* ApplicationDelegate::present(std::unique_ptr<MainWindowController> controller)
{
    // Ownership leaves the unique_ptr here: the controller is held by raw pointer in the two lists
    // until windowWillClose disposes of it.
    MainWindowController* window = controller.release();
    installMenus(*window);
    connect(window, &MainWindowController::windowWillClose, this, &ApplicationDelegate::windowWillClose);
    window->installEventFilter(this);
    openControllers.append(window);
    // Prepending makes the new window frontmost at once, before any WindowActivate arrives for it.
    activationOrder.prepend(window);

    centre(*window);
    bringToFront(*window);
    return window;
}

bool ApplicationDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Only controllers given to present are filtered, so the cast holds. Activating one moves it
    // to the head: [A, B, C] becomes [C, A, B] when C activates. A controller no longer in the
    // list is not put back.
    if (event->type() == QEvent::WindowActivate)
    {
        auto* controller = static_cast<MainWindowController*>(watched);
        if (activationOrder.removeOne(controller))
        {
            activationOrder.prepend(controller);
        }
    }
    return QObject::eventFilter(watched, event);
}

void ApplicationDelegate::windowWillClose(MainWindowController* controller)
{
    // A controller not in the list, already closed or after the destructor emptied the lists, is
    // ignored, so dispose runs at most once per controller.
    if (!openControllers.removeOne(controller))
    {
        return;
    }
    activationOrder.removeOne(controller);
    // The filter and every connection to the delegate go before dispose, so no further event or
    // signal from this controller reaches the delegate.
    controller->removeEventFilter(this);
    disconnect(controller, nullptr, this, nullptr);
    controller->dispose();
}
