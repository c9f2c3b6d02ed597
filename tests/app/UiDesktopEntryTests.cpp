#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace
{
    const QString DesktopDirectory = QStringLiteral(HEIC_DESKTOP_DIR);
    const QString EntryPath = DesktopDirectory + QStringLiteral("/brivant-heic-converter.desktop");

    // The keys of the entry's main group, as a desktop reads them.
    QMap<QString, QString> DesktopEntry()
    {
        QMap<QString, QString> keys;
        QFile file(EntryPath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        {
            return keys;
        }
        bool inMainGroup = false;
        while (!file.atEnd())
        {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(QLatin1Char('[')))
            {
                inMainGroup = line == QLatin1String("[Desktop Entry]");
                continue;
            }
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (inMainGroup && equals > 0)
            {
                keys.insert(line.left(equals), line.mid(equals + 1));
            }
        }
        return keys;
    }

    TEST(DesktopEntryTest, OffersTheProgramForHEICAndHEIFImages)
    {
        const QMap<QString, QString> entry = DesktopEntry();
        ASSERT_FALSE(entry.isEmpty());
        EXPECT_EQ(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("Brivant HEIC Converter"));
        const QStringList mimeTypes = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        EXPECT_TRUE(mimeTypes.contains(QStringLiteral("image/heic")));
        EXPECT_TRUE(mimeTypes.contains(QStringLiteral("image/heif")));
        EXPECT_TRUE(mimeTypes.contains(QStringLiteral("image/avif")));
        // Folders too: "Open With" on a folder of photos lists them all.
        EXPECT_TRUE(mimeTypes.contains(QStringLiteral("inode/directory")));
        // Several files or folders at once, as local paths.
        EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("brivant-heic-converter %F"));
        // The icon is found by the name of the installed SVG.
        const QString icon = entry.value(QStringLiteral("Icon"));
        EXPECT_TRUE(QFileInfo::exists(DesktopDirectory + QLatin1Char('/') + icon + QStringLiteral(".svg"))) << icon.toStdString();
    }

    TEST(DesktopEntryTest, TheIconIsWellFormedSVG)
    {
        QFile icon(DesktopDirectory + QStringLiteral("/brivant-heic-converter.svg"));
        ASSERT_TRUE(icon.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&icon);
        ASSERT_TRUE(reader.readNextStartElement());
        EXPECT_EQ(reader.name(), QStringLiteral("svg"));
        EXPECT_EQ(reader.attributes().value(QStringLiteral("viewBox")), QStringLiteral("0 0 128 128"));
        while (!reader.atEnd())
        {
            reader.readNext();
        }
        EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    }

    TEST(DesktopEntryTest, PassesTheDesktopValidator)
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
        {
            GTEST_SKIP() << "desktop-file-validate is not installed";
        }
        QProcess process;
        process.start(validator, {EntryPath});
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString()
                                         << process.readAllStandardError().toStdString();
    }
}
