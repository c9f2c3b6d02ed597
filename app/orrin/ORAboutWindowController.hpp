#pragma once

#include <QPointer>

class QDialog;

// The about window: the application's name and version and the libraries it is built on, each
// with the version loaded at run time and its licence (the label named "librariesLabel"). One window at a time; showing it again brings the open one forward.
class ORAboutWindowController
{
public:
    static ORAboutWindowController& shared();

    ORAboutWindowController(const ORAboutWindowController&) = delete;
    ORAboutWindowController& operator=(const ORAboutWindowController&) = delete;

    void show();

    // The open about window, or null.
    QDialog* window() const;

private:
    ORAboutWindowController() = default;

    QPointer<QDialog> aboutWindow;
};
