/*
 * Both directions go through QFile's encodeName and decodeName only.
 */
#include "app/EnginePath.hpp"

#include <QFile>

std::string ToEnginePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString FromEnginePath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}
