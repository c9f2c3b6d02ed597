#pragma once

#include <QPointer>

class QMessageBox;

// Update checks. The application is installed and updated by the system's package manager, so a
// check only points the user there; the automatic-check flag is kept for the menu's sake.
class ORUpdater
{
public:
    static ORUpdater& shared();

    ORUpdater(const ORUpdater&) = delete;
    ORUpdater& operator=(const ORUpdater&) = delete;

    void setAutomaticallyCheckForUpdates(bool enabled);
    bool automaticallyChecksForUpdates() const;

    // Shows the update notice without blocking; a second call brings the open notice forward.
    void checkForUpdates();

private:
    ORUpdater() = default;

    bool automaticChecks = false;
    QPointer<QMessageBox> notice;
};
