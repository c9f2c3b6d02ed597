/*
 * Checks the property-list reader. Parse turns a whole XML document into one QVariant, with a type
 * set by the element, and reports malformed input by returning an empty optional and filling the
 * error string. ReadDictionary is run on the bundled defaults resource, on a file whose root is an
 * array, and on a missing file. The table-driven cases give only the root value, and Document
 * wraps it in the header.
 */
#include "app/PropertyList.hpp"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <QVariantList>

#include <string>
#include <vector>

namespace
{
    // Wraps a body in the XML declaration, doctype and plist element. An empty body therefore
    // gives a plist with no root value, which the rejection test expects to fail.
    QByteArray Document(const char* body)
    {
        return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">)") + body + "</plist>";
    }

    struct ValueCase
    {
        const char* body;
        QVariant expected;
    };

    TEST(PropertyList, ReadsEveryKindOfValue)
    {
        // Integers come back as qint64, except the largest unsigned 64-bit value, which only fits
        // a quint64. A self-closing string is a null QString. Whitespace around base64 in data is
        // ignored. Dates are read as UTC.
        const std::vector<ValueCase> cases = {
            {"<string>Brivant &amp; HEIC</string>", QStringLiteral("Brivant & HEIC")},
            {"<string/>", QString()},
            {"<integer>90</integer>", QVariant::fromValue<qint64>(90)},
            {"<integer> -7 </integer>", QVariant::fromValue<qint64>(-7)},
            {"<integer>18446744073709551615</integer>", QVariant::fromValue<quint64>(18446744073709551615ULL)},
            {"<real>0.25</real>", 0.25},
            {"<true/>", true},
            {"<false/>", false},
            {"<data>\n\tAP8=\n</data>", QByteArray("\x00\xff", 2)},
            {"<data></data>", QByteArray()},
            {"<date>2019-03-01T12:30:00Z</date>", QDateTime(QDate(2019, 3, 1), QTime(12, 30), Qt::UTC)},
            {"<array><integer>1</integer><string>two</string></array>",
             QVariantList{QVariant::fromValue<qint64>(1), QStringLiteral("two")}},
            {"<dict><key>outer</key><dict><key>inner</key><false/></dict></dict>",
             QVariantMap{{QStringLiteral("outer"), QVariantMap{{QStringLiteral("inner"), false}}}}},
        };
        for (const ValueCase& valueCase : cases)
        {
            SCOPED_TRACE(valueCase.body);
            QString error;
            const std::optional<QVariant> value = PropertyList::Parse(Document(valueCase.body), &error);
            ASSERT_TRUE(value.has_value()) << error.toStdString();
            // The type is checked on its own because QVariant equality can compare numbers across
            // types, so an int 90 would still equal a qint64 90.
            EXPECT_EQ(value->typeId(), valueCase.expected.typeId());
            EXPECT_EQ(*value, valueCase.expected);
        }
    }

    TEST(PropertyList, RejectsDocumentsThatAreNotWellFormedPropertyLists)
    {
        // Each entry breaks one rule: not XML at all, a root other than plist, no root value or
        // two, text that is no number, base64 or date, a dict value without a key or a key without
        // a value, an unclosed array, content in an empty element, markup inside a string, an
        // unknown element, and text between array items.
        const std::vector<QByteArray> documents = {
            "",
            "not xml at all",
            "<?xml version=\"1.0\"?><html><body/></html>",
            Document(""),
            Document("<integer>12</integer><integer>13</integer>"),
            Document("<integer>twelve</integer>"),
            Document("<real>fast</real>"),
            Document("<data>***</data>"),
            Document("<date>yesterday</date>"),
            Document("<dict><string>no key</string></dict>"),
            Document("<dict><key>lonely</key></dict>"),
            Document("<array><integer>1</integer>"),
            Document("<true>yes</true>"),
            Document("<string><b>bold</b></string>"),
            Document("<set/>"),
            Document("<array>stray text<true/></array>"),
        };
        for (const QByteArray& document : documents)
        {
            SCOPED_TRACE(document.toStdString());
            QString error;
            EXPECT_FALSE(PropertyList::Parse(document, &error).has_value());
            // Every rejection must also explain itself, so an empty optional never comes with an
            // empty message.
            EXPECT_FALSE(error.isEmpty());
        }
    }

    TEST(PropertyList, ReadsTheShippedDefaultsWithAValueForEverySetting)
    {
        // The ":/" path is read through Qt's resource system rather than from disk.
        const std::optional<QVariantMap> defaults = PropertyList::ReadDictionary(QStringLiteral(":/Defaults.plist"));
        ASSERT_TRUE(defaults.has_value());
        EXPECT_EQ(defaults->value(QStringLiteral("format")), QVariant::fromValue<qint64>(0));
        EXPECT_EQ(defaults->value(QStringLiteral("quality")), QVariant::fromValue<qint64>(90));
        EXPECT_EQ(defaults->value(QStringLiteral("keepEXIF")), true);
        EXPECT_EQ(defaults->value(QStringLiteral("stripLocation")), false);
        EXPECT_EQ(defaults->value(QStringLiteral("keepHDR")), false);
        EXPECT_EQ(defaults->value(QStringLiteral("maximumSize")), QVariant::fromValue<qint64>(0));
        EXPECT_EQ(defaults->value(QStringLiteral("continueAfterFailure")), false);
        EXPECT_EQ(defaults->value(QStringLiteral("exportLocationBookmark")), QByteArray());
        EXPECT_EQ(defaults->value(QStringLiteral("automaticallyCheckForUpdates")), false);
        EXPECT_EQ(defaults->value(QStringLiteral("firstLaunch")), true);
        EXPECT_EQ(defaults->value(QStringLiteral("dontShowUpgradeWindow")), false);
        // Checking the size keeps this list complete: a setting added to the defaults but not
        // checked here makes the test fail.
        EXPECT_EQ(defaults->size(), 11);
    }

    TEST(PropertyList, ReadDictionaryNeedsAReadableFileWithADictionaryAtItsRoot)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString arrayFile = folder.filePath(QStringLiteral("array.plist"));
        {
            // The inner scope closes the QFile, which flushes the bytes before ReadDictionary
            // opens the path.
            QFile file(arrayFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // A well-formed plist with an array at its root, so parsing succeeds and only the
            // dictionary requirement can reject it.
            file.write(Document("<array/>"));
        }
        QString error;
        EXPECT_FALSE(PropertyList::ReadDictionary(arrayFile, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
        // The missing file is read without an error pointer, so that argument must be optional.
        EXPECT_FALSE(PropertyList::ReadDictionary(folder.filePath(QStringLiteral("missing.plist"))).has_value());
    }
}
