#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Reads XML property lists, the format of the application's shipped defaults. Values map onto
// variants: dict to QVariantMap, array to QVariantList, string to QString, integer to qint64
// (quint64 above its range), real to double, true and false to bool, data to QByteArray and
// date to QDateTime (UTC).
class PropertyList
{
public:
    // The root value of the document; nothing, with a message in error, when the document is
    // not a well-formed property list.
    static std::optional<QVariant> Parse(const QByteArray& document, QString* error = nullptr);

    // The root dictionary of the file; nothing when the file cannot be read, is not a property
    // list, or its root is not a dictionary.
    static std::optional<QVariantMap> ReadDictionary(const QString& path, QString* error = nullptr);
};
