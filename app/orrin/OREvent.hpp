#pragma once

#include <QMap>
#include <QString>

// Named usage events with string properties. Events are only recorded on this machine, one JSON
// object per line in the application's data folder; nothing is sent anywhere.
class OREvent
{
public:
    OREvent() = delete;

    static void track(const QString& name);
    static void track(const QString& name, const QMap<QString, QString>& properties);

    // The file the events are appended to.
    static QString logPath();
};
