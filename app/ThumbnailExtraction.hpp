#pragma once

#include <QImage>
#include <QString>

// The embedded thumbnail of the HEIC file at path, decoded at its stored size; for a file without
// one, its photo shrunk to 256 pixels on the longer side. A null image when neither can be
// converted. Runs the converter on the calling thread
// without a task, so the engine's log lines go nowhere. Everything happens in memory: no file
// is written.
QImage ExtractThumbnailImage(const QString& path);
