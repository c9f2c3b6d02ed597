#include "app/orrin/OREvent.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <mutex>

void OREvent::track(const QString& name)
{
    track(name, {});
}

void OREvent::track(const QString& name, const QMap<QString, QString>& properties)
{
    QJsonObject propertyObject;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
    {
        propertyObject.insert(it.key(), it.value());
    }

    QJsonObject event;
    event.insert(QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    event.insert(QStringLiteral("name"), name);
    event.insert(QStringLiteral("properties"), propertyObject);
    const QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact) + '\n';

    // Whole lines only, even if two threads record at once.
    static std::mutex writeMutex;
    const std::lock_guard lock(writeMutex);

    const QString path = logPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Recording is best effort: a full disk or a read-only home must never disturb the user.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
    {
        file.write(line);
    }
}

QString OREvent::logPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/events.jsonl");
}
