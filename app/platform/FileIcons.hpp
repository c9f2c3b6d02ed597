#pragma once

#include <QIcon>
#include <QString>

namespace Platform
{
    // The desktop's icon for a file, by its type; never a null icon. Icons are looked up on the
    // main thread (the icon theme is not thread-safe), so a call from another thread waits for
    // the main thread's event loop to run it.
    QIcon IconForFile(const QString& path);
}
