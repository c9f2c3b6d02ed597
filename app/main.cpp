// brivant-heic-converter [PATH...]
//
// Opens the files and folders given on the command line in the frontmost main window. When the
// application already runs for this user, the paths are handed to that instance instead and this
// process ends at once.

#include "app/ApplicationDelegate.hpp"
#include "app/ApplicationIcon.hpp"
#include "app/desktop/InstanceChannel.hpp"
#include "app/platform/UserDefaults.hpp"
#include "app/Preferences.hpp"
#include "app/UserInteraction.hpp"

#include <QApplication>
#include <QFileInfo>
#include <QUrl>

namespace
{
    // File managers may pass file URLs as well as paths; both become absolute paths.
    QStringList pathsFromArguments(const QStringList& arguments)
    {
        QStringList paths;
        for (const QString& argument : arguments.mid(1))
        {
            const QUrl url(argument);
            const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
            if (!path.isEmpty())
            {
                paths.append(QFileInfo(path).absoluteFilePath());
            }
        }
        return paths;
    }
}

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brivant"));
    QApplication::setApplicationName(QStringLiteral("brivant-heic-converter"));
    QApplication::setApplicationDisplayName(QStringLiteral("Brivant HEIC Converter"));
    QApplication::setApplicationVersion(QStringLiteral(HEIC_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brivant-heic-converter"));
    QApplication::setWindowIcon(applicationIcon());
    QApplication::setQuitOnLastWindowClosed(ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed());

    const QStringList paths = pathsFromArguments(QApplication::arguments());

    InstanceChannel channel(InstanceChannel::defaultSocketPath());
    switch (InstanceChannel::sendToRunningInstance(InstanceChannel::defaultSocketPath(), paths))
    {
    case InstanceChannel::SendResult::Delivered:
        return 0;
    case InstanceChannel::SendResult::NoInstance:
        // Without the channel this instance still works; later launches just open their own.
        channel.listen();
        break;
    case InstanceChannel::SendResult::NoAnswer:
        break;
    }

    Platform::UserDefaults& store = Platform::UserDefaults::Standard();
    ApplicationDelegate delegate(Preferences::sharedInstance(), store, UserInteraction::desktop());
    QObject::connect(&channel, &InstanceChannel::pathsReceived, &delegate,
                     &ApplicationDelegate::openFilesFromAnotherLaunch);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     &ApplicationDelegate::applicationWillTerminate);

    delegate.applicationWillFinishLaunching();
    delegate.applicationDidFinishLaunching();
    // Paths from the command line arrive once the first window is open, so they join it.
    if (!paths.isEmpty())
    {
        delegate.openFiles(paths);
    }

    return QApplication::exec();
}
