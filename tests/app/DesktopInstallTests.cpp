// What `cmake --install` puts where desktops look, installed into a temporary prefix and used the
// way a desktop uses it: the thumbnailer's and the convert actions' Exec lines are run with their
// placeholders filled in, argument by argument as file managers do, and every desktop entry goes
// through desktop-file-validate.

#include "tests/app/CoreFixtures.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace
{
    using AppTest::Photo;
    using AppTest::Picture;
    using AppTest::WriteHEICPhoto;

    // Two minutes for any child process, the install included. A run past this is reported as
    // unfinished, not with an exit code.
    constexpr int ProcessMilliseconds = 120000;

    struct ProcessResult
    {
        // Stays -1 when the process timed out or crashed, so such a run never passes an exit-code
        // check for 0.
        int exitCode = -1;
        QString output;
    };

    // Runs a program to completion, with stdout and stderr merged into one text for failure
    // messages. When binFolder is given, it goes first on the child's PATH and is used to resolve
    // a bare program name. The tests therefore run the installed copies, not ones found elsewhere
    // on PATH.
    ProcessResult RunProgram(const QString& program, const QStringList& arguments, const QString& binFolder = {})
    {
        QProcess process;
        if (!binFolder.isEmpty())
        {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // Prepending, rather than replacing, keeps the rest of the system PATH reachable for
            // the child.
            environment.insert(QStringLiteral("PATH"), binFolder + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
            process.setProcessEnvironment(environment);
        }
        process.setProcessChannelMode(QProcess::MergedChannels);
        // A bare name is looked up where the desktop would find it: in the prefix's bin first.
        QString executable = program;
        if (!program.contains(QLatin1Char('/')) && !binFolder.isEmpty())
        {
            // Searches only binFolder. If the name is not installed there, the result is empty,
            // the start fails and the run is reported as not finished.
            executable = QStandardPaths::findExecutable(program, {binFolder});
        }
        process.start(executable, arguments);
        ProcessResult result;
        // A timeout and a crash take the same path: exitCode stays -1 and the output names the
        // command line.
        if (!process.waitForFinished(ProcessMilliseconds) || process.exitStatus() != QProcess::NormalExit)
        {
            result.output = QStringLiteral("did not finish: ") + executable + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
            return result;
        }
        result.exitCode = process.exitCode();
        result.output = QString::fromUtf8(process.readAll());
        return result;
    }

    // The keys of one group of a desktop-entry-style file.
    QMap<QString, QString> Group(const QString& path, const QString& name)
    {
        QMap<QString, QString> keys;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        {
            // An unreadable file gives an empty map, so the assertions see empty values rather
            // than an error.
            return keys;
        }
        bool inGroup = false;
        while (!file.atEnd())
        {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            if (line.startsWith(QLatin1Char('[')))
            {
                // Every header line switches groups. Keys are collected only between the exact
                // header "[name]" and the next header.
                inGroup = line == QLatin1Char('[') + name + QLatin1Char(']');
                continue;
            }
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // equals > 0 skips blank lines, lines with no '=' and lines with an empty key. Only
            // the first '=' splits, so a value may contain more.
            if (inGroup && equals > 0)
            {
                keys.insert(line.left(equals), line.mid(equals + 1));
            }
        }
        return keys;
    }

    // An Exec line without quoting (ours have none) with its field codes replaced, each by
    // whole arguments, as a launcher expands them: never through a shell.
    QStringList ExpandExec(const QString& exec, const QMap<QString, QStringList>& fields)
    {
        QStringList arguments;
        // Because the line is split on spaces, a field code must be a word on its own to be
        // expanded.
        for (const QString& word : exec.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        {
            if (fields.contains(word))
            {
                // Each field maps to a list, so %F can become several arguments, one per selected
                // file. Each stays whole even when it contains spaces.
                arguments += fields.value(word);
            }
            else
            {
                arguments.append(word);
            }
        }
        return arguments;
    }

    class DesktopInstallTest : public ::testing::Test
    {
    protected:
        // Installs once for the whole suite into a fresh prefix, from the build tree named by
        // HEIC_BINARY_DIR.
        static void SetUpTestSuite()
        {
            prefix = new QTemporaryDir;
            ASSERT_TRUE(prefix->isValid());
            const ProcessResult install =
                RunProgram(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(HEIC_BINARY_DIR),
                                              QStringLiteral("--prefix"), prefix->path()});
            ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
        }

        static void TearDownTestSuite()
        {
            // Deleting the QTemporaryDir removes the prefix and everything installed in it.
            delete prefix;
            prefix = nullptr;
        }

        static QString Installed(const QString& relative)
        {
            return prefix->filePath(relative);
        }

        static QString Bin()
        {
            return Installed(QStringLiteral("bin"));
        }

        // work is fresh scratch space for each test. prefix is shared by every test in the suite.
        QTemporaryDir work;
        static QTemporaryDir* prefix;
    };

    // Null until SetUpTestSuite runs. Installed and Bin dereference it, so they work only inside
    // this suite's tests.
    QTemporaryDir* DesktopInstallTest::prefix = nullptr;

    TEST_F(DesktopInstallTest, EveryEntryIsWhereDesktopsLook)
    {
        for (const char* relative : {"bin/heicconv", "bin/heicconv-thumbnailer", "bin/brivant-heic-converter",
                                     "share/applications/brivant-heic-converter.desktop",
                                     "share/icons/hicolor/scalable/apps/brivant-heic-converter.svg",
                                     "share/thumbnailers/brivant-heic-converter.thumbnailer",
                                     "share/kio/servicemenus/brivant-heic-converter-servicemenu.desktop",
                                     "share/nemo/actions/brivant-convert-to-jpeg.nemo_action",
                                     "share/nemo/actions/brivant-convert-to-png.nemo_action"})
        {
            EXPECT_TRUE(QFileInfo::exists(Installed(QString::fromLatin1(relative)))) << relative;
        }
        // Dolphin runs a service menu from outside the system folders only when it is executable.
        EXPECT_TRUE(QFileInfo(Installed(QStringLiteral("share/kio/servicemenus/brivant-heic-converter-servicemenu.desktop")))
                        .isExecutable());
    }

    TEST_F(DesktopInstallTest, EveryDesktopEntryPassesTheValidator)
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
        {
            // Without the validator the test is skipped, not failed.
            GTEST_SKIP() << "desktop-file-validate is not installed";
        }
        int validated = 0;
        QDirIterator entries(Installed(QStringLiteral("share")), {QStringLiteral("*.desktop")}, QDir::Files,
                             QDirIterator::Subdirectories);
        while (entries.hasNext())
        {
            const QString entry = entries.next();
            const ProcessResult result = RunProgram(validator, {entry});
            EXPECT_EQ(result.exitCode, 0) << entry.toStdString() << "\n" << result.output.toStdString();
            ++validated;
        }
        // The count keeps the test from passing when the iterator finds no entries at all.
        EXPECT_EQ(validated, 2) << "the menu entry and the service menu";
    }

    TEST_F(DesktopInstallTest, TheThumbnailerEntryMakesAPNGOfTheAskedSize)
    {
        const QString thumbnailer = Installed(QStringLiteral("share/thumbnailers/brivant-heic-converter.thumbnailer"));
        const QMap<QString, QString> entry = Group(thumbnailer, QStringLiteral("Thumbnailer Entry"));
        // The exact Exec line matters because ExpandExec runs it word by word: the thumbnailer
        // gets -s, the size, the input and the output as separate arguments.
        EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("heicconv-thumbnailer -s %s %i %o"));
        EXPECT_EQ(entry.value(QStringLiteral("MimeType")), QStringLiteral("image/heic;image/heif;image/avif;"));
        EXPECT_EQ(entry.value(QStringLiteral("TryExec")), QStringLiteral("heicconv-thumbnailer"));

        struct Input
        {
            QString path;
            QSize expected;
        };
        std::vector<Input> inputs;
        // A photo whose embedded thumbnail is too small for 128 pixels, and one (a phone photo,
        // when the samples are there) whose thumbnail is big enough.
        const QString fixture = work.filePath(QStringLiteral("photo with spaces.heic"));
        // The name contains spaces, to show that %i passes the path as one argument. Both pictures
        // are 2:1, so fitting 128 pixels gives 128 by 64.
        WriteHEICPhoto(fixture, AppTest::PhotoWithThumbnail(Picture{32, 16}, Picture{200, 100}));
        inputs.push_back({fixture, QSize(128, 64)});
        const QString sample = QStringLiteral(HEIC_SAMPLES_DIR) + QStringLiteral("/iphone7.heic");
        if (QFileInfo::exists(sample))
        {
            // The sample is used only when present. Its 4:3 shape should give 128 by 96.
            inputs.push_back({sample, QSize(128, 96)});
        }
        for (const Input& input : inputs)
        {
            SCOPED_TRACE(input.path.toStdString());
            // Thumbnailers hand over a temporary output that may already exist.
            const QString output = work.filePath(QStringLiteral("thumbnail.png"));
            // Pre-filling the output checks that the thumbnailer replaces an existing file.
            // Leftover placeholder bytes would not load as PNG.
            AppTest::WriteBytes(output, "placeholder");
            const QStringList command = ExpandExec(
                entry.value(QStringLiteral("Exec")),
                {{QStringLiteral("%s"), {QStringLiteral("128")}}, {QStringLiteral("%i"), {input.path}}, {QStringLiteral("%o"), {output}}});
            // command.first() is the bare program name, which RunProgram resolves in the prefix's
            // bin.
            const ProcessResult result = RunProgram(command.first(), command.mid(1), Bin());
            ASSERT_EQ(result.exitCode, 0) << result.output.toStdString();
            const QImage thumbnail(output, "PNG");
            ASSERT_FALSE(thumbnail.isNull());
            EXPECT_EQ(thumbnail.size(), input.expected);
        }
    }

    // The right-click actions of Dolphin and Nemo: each selected path is one argument, so names
    // with spaces, quotes, shell syntax or a leading dash reach heicconv unchanged and the copy
    // lands beside the original.
    TEST_F(DesktopInstallTest, ConvertActionsWriteBesideTheOriginals)
    {
        const QString dolphin = Installed(QStringLiteral("share/kio/servicemenus/brivant-heic-converter-servicemenu.desktop"));
        const QMap<QString, QString> menu = Group(dolphin, QStringLiteral("Desktop Entry"));
        EXPECT_TRUE(menu.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(QStringLiteral("image/heic")));
        EXPECT_TRUE(menu.value(QStringLiteral("MimeType")).split(QLatin1Char(';')).contains(QStringLiteral("image/avif")));
        // Names the two action groups checked below, in this order, with a trailing semicolon.
        EXPECT_EQ(menu.value(QStringLiteral("Actions")), QStringLiteral("convertToJPEG;convertToPNG;"));

        struct Action
        {
            QString file;
            QString group;
            QString name;
            QString extension;
        };
        // One loop covers both file managers' entries. Only the file and the group differ, and the
        // Nemo-only keys are checked just for the "Nemo Action" group.
        const std::vector<Action> actions = {
            {dolphin, QStringLiteral("Desktop Action convertToJPEG"), QStringLiteral("Convert to JPEG"), QStringLiteral("jpg")},
            {dolphin, QStringLiteral("Desktop Action convertToPNG"), QStringLiteral("Convert to PNG"), QStringLiteral("png")},
            {Installed(QStringLiteral("share/nemo/actions/brivant-convert-to-jpeg.nemo_action")), QStringLiteral("Nemo Action"),
             QStringLiteral("Convert to JPEG"), QStringLiteral("jpg")},
            {Installed(QStringLiteral("share/nemo/actions/brivant-convert-to-png.nemo_action")), QStringLiteral("Nemo Action"),
             QStringLiteral("Convert to PNG"), QStringLiteral("png")},
        };
        int folderIndex = 0;
        for (const Action& action : actions)
        {
            SCOPED_TRACE((action.file + QLatin1Char(' ') + action.group).toStdString());
            const QMap<QString, QString> keys = Group(action.file, action.group);
            EXPECT_EQ(keys.value(QStringLiteral("Name")), action.name);
            if (action.group == QLatin1String("Nemo Action"))
            {
                EXPECT_EQ(keys.value(QStringLiteral("Selection")), QStringLiteral("notnone"));
                EXPECT_EQ(keys.value(QStringLiteral("Mimetypes")), QStringLiteral("image/heic;image/heif;image/avif;"));
                // Nemo escapes each path for its own argument splitting only without a Quote key.
                EXPECT_FALSE(keys.contains(QStringLiteral("Quote")));
            }

            // Each action gets its own folder, so a copy left by an earlier action cannot satisfy
            // a later one's existence check.
            const QString folder = work.filePath(QStringLiteral("selection%1").arg(folderIndex++));
            ASSERT_TRUE(QDir().mkpath(folder));
            // The first name starts with a dash and looks like options. The second holds quotes
            // and a command substitution. Both stay plain file names only when each is passed as
            // one unparsed argument.
            const QStringList names = {QStringLiteral("-f png.heic"), QStringLiteral("it's \"$(touch pwned)\".heic")};
            QStringList selection;
            for (const QString& name : names)
            {
                selection.append(QDir(folder).filePath(name));
                WriteHEICPhoto(selection.back(), AppTest::PlainPhoto());
            }
            // %F becomes both paths as two separate arguments.
            const QStringList command = ExpandExec(keys.value(QStringLiteral("Exec")), {{QStringLiteral("%F"), selection}});
            const ProcessResult result = RunProgram(command.first(), command.mid(1), Bin());
            EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
            for (const QString& name : names)
            {
                // completeBaseName drops only the last suffix, so "-f png.heic" should give "-f
                // png.jpg" or "-f png.png" in the same folder.
                const QString converted = QDir(folder).filePath(QFileInfo(name).completeBaseName() + QLatin1Char('.') + action.extension);
                EXPECT_TRUE(QFileInfo::exists(converted)) << converted.toStdString();
            }
            // A file named pwned would appear only if a name had gone through a shell, which would
            // have run the touch.
            EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("pwned"))));
        }
    }
}
