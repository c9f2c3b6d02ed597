#pragma once

#include <QString>

namespace Platform
{
    // The user's folder for temporary files, without a trailing separator.
    QString TemporaryFolder();
}
