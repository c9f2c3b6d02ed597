/*
 * Keeps the automatic-check flag and at most one open update notice. The flag is only stored, and
 * checkForUpdates builds a non-modal information box on first use and brings it forward on later
 * calls.
 */
#include "app/orrin/ORUpdater.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

ORUpdater& ORUpdater::shared()
{
    static ORUpdater instance;
    return instance;
}

void ORUpdater::setAutomaticallyCheckForUpdates(bool enabled)
{
    automaticChecks = enabled;
}

bool ORUpdater::automaticallyChecksForUpdates() const
{
    return automaticChecks;
}

void ORUpdater::checkForUpdates()
{
    if (notice == nullptr)
    {
        notice = new QMessageBox(QMessageBox::Information,
                                 QCoreApplication::translate("ORUpdater", "Check for Updates"),
                                 QCoreApplication::translate("ORUpdater", "Updates come with your system's packages."),
                                 QMessageBox::Ok);
        notice->setInformativeText(QCoreApplication::translate(
            "ORUpdater", "Use your system's software updater to install the newest version of %1.")
                                       .arg(QGuiApplication::applicationDisplayName()));
        // Deleted when closed, which nulls the QPointer, so the next check builds the box again.
        notice->setAttribute(Qt::WA_DeleteOnClose);
    }
    notice->show();
    notice->raise();
    notice->activateWindow();
}
