/*
 * Reads XML property lists into QVariant values: dict becomes a QVariantMap, array a QVariantList,
 * string a QString, true and false a bool, integer a qint64 or quint64, real a double, data the
 * base64-decoded bytes, and date a UTC QDateTime. A Reader descends through the elements with one
 * QXmlStreamReader and keeps the first error message. Parse turns a failed read into that message,
 * and ReadDictionary reads a file and accepts only a dictionary at the root.
 */
#include "app/PropertyList.hpp"

#include <QDateTime>
#include <QFile>
#include <QVariantList>
#include <QXmlStreamReader>

namespace
{
    // A recursive-descent reader over the XML tokens; every Read function starts on the value's
    // start element and leaves the reader on its end element.
    class Reader
    {
    public:
        explicit Reader(const QByteArray& document) : xml(document)
        {
        }

        std::optional<QVariant> ReadDocument()
        {
            // The outer element must be plist; its attributes are not checked.
            if (!NextElement() || xml.name() != QLatin1String("plist"))
            {
                return Fail(QStringLiteral("The document is not a property list"));
            }
            if (!NextElement())
            {
                return Fail(QStringLiteral("The property list holds no value"));
            }
            std::optional<QVariant> root = ReadValue();
            if (!root)
            {
                return std::nullopt;
            }
            // After the root value the next step must reach plist's end element; a second start
            // element means a second top-level value.
            if (NextElement())
            {
                return Fail(QStringLiteral("The property list holds more than one value"));
            }
            // Also catches an error raised during the last NextElement, such as stray text after
            // the root value or malformed trailing XML.
            if (xml.hasError())
            {
                return Fail(xml.errorString());
            }
            return root;
        }

        const QString& Error() const
        {
            return error;
        }

    private:
        // Moves to the next start element; false at an end element, at the end of the document
        // or on an error. Text between elements must be white space.
        bool NextElement()
        {
            while (!xml.atEnd())
            {
                switch (xml.readNext())
                {
                    case QXmlStreamReader::StartElement:
                        return true;
                    // Returning false at an end element is what ends the loops of ReadArray and
                    // ReadDictionary, and what lets an empty true or false element be checked.
                    case QXmlStreamReader::EndElement:
                    case QXmlStreamReader::EndDocument:
                        return false;
                    case QXmlStreamReader::Characters:
                        if (!xml.isWhitespace())
                        {
                            xml.raiseError(QStringLiteral("Unexpected text between elements"));
                            return false;
                        }
                        break;
                    default:
                        break;
                }
            }
            return false;
        }

        std::optional<QVariant> Fail(const QString& message)
        {
            // Only the first failure is recorded; when the XML reader has raised its own error,
            // its text replaces the given message, which is why Fail({}) can pass an empty one.
            if (error.isEmpty())
            {
                error = xml.hasError() ? xml.errorString() : message;
            }
            return std::nullopt;
        }

        std::optional<QVariant> ReadValue()
        {
            const QStringView name = xml.name();
            if (name == QLatin1String("dict"))
            {
                return ReadDictionary();
            }
            if (name == QLatin1String("array"))
            {
                return ReadArray();
            }
            if (name == QLatin1String("true") || name == QLatin1String("false"))
            {
                const bool value = name == QLatin1String("true");
                // A true or false element must be followed straight by its own end element; a
                // child element, or text that NextElement turns into an error, makes it invalid.
                if (NextElement() || xml.hasError())
                {
                    return Fail(QStringLiteral("A boolean holds content"));
                }
                return QVariant(value);
            }
            if (name == QLatin1String("string"))
            {
                const QString text = ReadText();
                return xml.hasError() ? Fail({}) : std::optional<QVariant>(text);
            }
            if (name == QLatin1String("integer"))
            {
                return ReadInteger();
            }
            if (name == QLatin1String("real"))
            {
                bool valid         = false;
                // Example: " 2.5 " trims to 2.5, while "abc" or an empty element is refused.
                const double value = ReadText().trimmed().toDouble(&valid);
                return valid ? std::optional<QVariant>(value) : Fail(QStringLiteral("Invalid real number"));
            }
            if (name == QLatin1String("data"))
            {
                QByteArray encoded = ReadText().toLatin1();
                // Spaces, tabs and line breaks are dropped before decoding, so the text may be
                // wrapped over several lines; any other stray character makes the decode, and so
                // the read, fail.
                encoded.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
                const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
                return decoded ? std::optional<QVariant>(*decoded) : Fail(QStringLiteral("Invalid data"));
            }
            if (name == QLatin1String("date"))
            {
                const QDateTime date = QDateTime::fromString(ReadText().trimmed(), Qt::ISODate);
                // An unparsable date fails the read; a valid one is returned in UTC.
                return date.isValid() ? std::optional<QVariant>(date.toUTC()) : Fail(QStringLiteral("Invalid date"));
            }
            return Fail(QStringLiteral("Unknown element ") + name.toString());
        }

        // The element's text; raises an error when it holds child elements.
        QString ReadText()
        {
            return xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        }

        std::optional<QVariant> ReadInteger()
        {
            const QString text = ReadText().trimmed();
            bool valid         = false;
            // Example: "-5" gives qint64 -5; "18446744073709551615" is too large for qint64 but
            // fits quint64 and comes back unsigned; "1.5" and "0x10" fail both.
            const qint64 value = text.toLongLong(&valid);
            if (valid)
            {
                return QVariant(value);
            }
            const quint64 large = text.toULongLong(&valid);
            return valid ? std::optional<QVariant>(large) : Fail(QStringLiteral("Invalid integer"));
        }

        std::optional<QVariant> ReadArray()
        {
            QVariantList values;
            // Reads elements until the array's own end element; an empty array yields an empty
            // list.
            while (NextElement())
            {
                std::optional<QVariant> value = ReadValue();
                if (!value)
                {
                    return std::nullopt;
                }
                values.append(*value);
            }
            return xml.hasError() ? Fail({}) : std::optional<QVariant>(values);
        }

        std::optional<QVariant> ReadDictionary()
        {
            QVariantMap values;
            while (NextElement())
            {
                // Entries alternate key and value; any other element where a key is due fails the
                // whole read.
                if (xml.name() != QLatin1String("key"))
                {
                    return Fail(QStringLiteral("A dictionary entry has no key"));
                }
                const QString key = ReadText();
                if (xml.hasError() || !NextElement())
                {
                    return Fail(QStringLiteral("A dictionary key has no value"));
                }
                std::optional<QVariant> value = ReadValue();
                if (!value)
                {
                    return std::nullopt;
                }
                // A repeated key replaces the earlier value, so the last one wins.
                values.insert(key, *value);
            }
            return xml.hasError() ? Fail({}) : std::optional<QVariant>(values);
        }

        QXmlStreamReader xml;
        QString error;
    };
}

std::optional<QVariant> PropertyList::Parse(const QByteArray& document, QString* error)
{
    Reader reader(document);
    std::optional<QVariant> root = reader.ReadDocument();
    // The caller's error string is written only on failure.
    if (!root && error != nullptr)
    {
        *error = reader.Error();
    }
    return root;
}

std::optional<QVariantMap> PropertyList::ReadDictionary(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        if (error != nullptr)
        {
            *error = file.errorString();
        }
        return std::nullopt;
    }
    // Parse fills in the error itself, so a parse failure needs nothing more here.
    const std::optional<QVariant> root = Parse(file.readAll(), error);
    if (!root)
    {
        return std::nullopt;
    }
    // A well-formed list whose root is an array or a single value is refused.
    if (root->typeId() != QMetaType::QVariantMap)
    {
        if (error != nullptr)
        {
            *error = QStringLiteral("The property list's root is not a dictionary");
        }
        return std::nullopt;
    }
    return root->toMap();
}
