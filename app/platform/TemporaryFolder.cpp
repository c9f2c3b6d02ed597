/*
 * Returns Qt's temporary directory path, QDir::tempPath, unchanged.
 */
#include "app/platform/TemporaryFolder.hpp"

#include <QDir>

namespace Platform
{
    QString TemporaryFolder()
    {
        return QDir::tempPath();
    }
}
