#include "app/HEICFile.hpp"
#include "app/platform/DispatchQueue.hpp"

#include "heic/runtime/ScopeGuard.hpp"
#include "tests/app/CoreFixtures.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace AppTest;

    constexpr int WaitMilliseconds = 20000;

    // What thumbnail jobs left in the temporary folder.
    QStringList ThumbnailLeftovers()
    {
        return QDir(QDir::tempPath())
            .entryList({QStringLiteral("brivant-thumbnail-*")}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    class HEICFileTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(folder.isValid());
        }

        QString Path(const QString& name) const
        {
            return folder.filePath(name);
        }

        QTemporaryDir folder;
    };

    struct InputCase
    {
        const char* name;
        std::function<void(const QString& path)> make;
        bool accepted;
    };

    TEST_F(HEICFileTest, OnlyFilesTheEngineOpensBecomeListedFiles)
    {
        const std::vector<InputCase> cases = {
            {"IMG_0001.HEIC", [](const QString& path) { WriteHEICPhoto(path, {}); }, true},
            {"photo without extension", [](const QString& path) { WriteHEICPhoto(path, {}); }, true},
            {"camera.heic", [](const QString& path) { WriteImage(path, "JPEG"); }, true},
            {"screenshot.heic", [](const QString& path) { WriteImage(path, "PNG"); }, false},
            {"notes.heic", [](const QString& path) { WriteBytes(path, "shopping list\n"); }, false},
            {"empty.heic", [](const QString& path) { WriteBytes(path, {}); }, false},
            {"truncated.heic", [](const QString& path) { WriteBytes(path, QByteArray("\0\0\0\x18" "ftypheic", 12)); }, false},
            {"missing.heic", [](const QString&) {}, false},
            {"folder.heic", [](const QString& path) { QDir().mkpath(path); }, false},
            // A named pipe would block the examination forever if it were opened.
            {"pipe.heic", [](const QString& path) { mkfifo(QFile::encodeName(path).constData(), 0600); }, false},
        };
        for (const InputCase& input : cases)
        {
            SCOPED_TRACE(input.name);
            const QString path = Path(QString::fromUtf8(input.name));
            input.make(path);

            const std::unique_ptr<HEICFile> file = HEICFile::create(path);
            EXPECT_EQ(file != nullptr, input.accepted);
            EXPECT_EQ(HEICFile::isHEICFile(path), input.accepted);
            if (file)
            {
                EXPECT_EQ(file->path(), path);
                EXPECT_EQ(file->name(), QString::fromUtf8(input.name));
                EXPECT_FALSE(file->icon().isNull());
            }
        }
        EXPECT_EQ(HEICFile::create(QString()), nullptr);
        EXPECT_FALSE(HEICFile::isHEICFile(QString()));
    }

    TEST_F(HEICFileTest, AFileExaminedInTheBackgroundBelongsToTheMainThread)
    {
        const QString path = Path(QStringLiteral("IMG_0002.HEIC"));
        WriteHEICPhoto(path, {});

        std::unique_ptr<HEICFile> file;
        std::atomic<bool> done{false};
        std::thread examiner([&] {
            file = HEICFile::create(path);
            done = true;
        });
        // The desktop icon is looked up on the main thread, so the main thread must keep running.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, WaitMilliseconds);
        examiner.join();

        ASSERT_TRUE(finished);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->thread(), QCoreApplication::instance()->thread());
        EXPECT_FALSE(file->icon().isNull());
    }

    struct NameCase
    {
        QStringList existing;
        const char* sourceName;
        const char* extension;
        const char* expected;
    };

    TEST_F(HEICFileTest, UniqueFilenameSkipsNamesThatExistOnDisk)
    {
        const std::vector<NameCase> cases = {
            {{}, "IMG.HEIC", "jpg", "IMG.jpg"},
            {{"IMG.jpg", "IMG-1.jpg"}, "IMG.HEIC", "jpg", "IMG-2.jpg"},
            {{"IMG-1.jpg"}, "IMG.HEIC", "jpg", "IMG.jpg"},
            {{"IMG.png"}, "IMG.HEIC", "jpg", "IMG.jpg"},
            {{}, "photo.final.HEIC", "png", "photo.final.png"},
            {{"photo.final.png"}, "photo.final.HEIC", "png", "photo.final-1.png"},
            {{}, "no extension", "jpg", "no extension.jpg"},
            {{"dir:IMG.jpg"}, "IMG.heic", "jpg", "IMG-1.jpg"},
        };
        int caseIndex = 0;
        for (const NameCase& nameCase : cases)
        {
            SCOPED_TRACE(nameCase.expected);
            const QString directory = Path(QString::number(caseIndex++));
            ASSERT_TRUE(QDir().mkpath(directory));
            for (const QString& existing : nameCase.existing)
            {
                if (existing.startsWith(QStringLiteral("dir:")))
                {
                    ASSERT_TRUE(QDir(directory).mkdir(existing.mid(4)));
                }
                else
                {
                    WriteBytes(QDir(directory).filePath(existing), "taken");
                }
            }
            const QString unique = HEICFile::uniqueFilename(QString::fromUtf8(nameCase.sourceName),
                                                            QString::fromUtf8(nameCase.extension), directory);
            EXPECT_EQ(unique, QDir(directory).filePath(QString::fromUtf8(nameCase.expected)));
        }
    }

    TEST_F(HEICFileTest, TheEmbeddedThumbnailReplacesTheIconOnTheMainThread)
    {
        const Picture thumbnail{48, 32, {30, 60, 220}};
        const QString path = Path(QStringLiteral("IMG_0003.HEIC"));
        WriteHEICPhoto(path, PhotoWithThumbnail(thumbnail));
        const std::unique_ptr<HEICFile> file = HEICFile::create(path);
        ASSERT_NE(file, nullptr);

        QThread* signalledOn = nullptr;
        QObject::connect(file.get(), &HEICFile::iconChanged, file.get(),
                         [&signalledOn] { signalledOn = QThread::currentThread(); }, Qt::DirectConnection);
        QSignalSpy changes(file.get(), &HEICFile::iconChanged);
        file->extractThumbnail();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() > 0; }, WaitMilliseconds));

        EXPECT_EQ(signalledOn, QCoreApplication::instance()->thread());
        const QImage icon = file->icon().pixmap(QSize(48, 32)).toImage();
        ASSERT_EQ(icon.size(), QSize(48, 32));
        EXPECT_TRUE(IsNear(icon.pixelColor(24, 16), thumbnail.colour));
        EXPECT_EQ(ThumbnailLeftovers(), QStringList());
    }

    // The names of the entries made in a folder since the object was made, as the kernel
    // recorded them when they were made: an entry made and removed again is still named.
    class EntriesMade
    {
    public:
        explicit EntriesMade(const QString& folder) : descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        {
            if (descriptor < 0 || inotify_add_watch(descriptor, QFile::encodeName(folder).constData(), IN_CREATE) < 0)
            {
                throw std::runtime_error("Cannot watch " + folder.toStdString());
            }
        }

        ~EntriesMade()
        {
            close(descriptor);
        }

        EntriesMade(const EntriesMade&) = delete;
        EntriesMade& operator=(const EntriesMade&) = delete;

        QStringList Names() const
        {
            QStringList names;
            alignas(inotify_event) char buffer[4096];
            ssize_t length = 0;
            while ((length = read(descriptor, buffer, sizeof buffer)) > 0)
            {
                for (ssize_t at = 0; at < length;)
                {
                    inotify_event event;
                    std::memcpy(&event, buffer + at, sizeof event);
                    if (event.len > 0)
                    {
                        names.append(QFile::decodeName(buffer + at + sizeof event));
                    }
                    at += static_cast<ssize_t>(sizeof event + event.len);
                }
            }
            return names;
        }

    private:
        int descriptor;
    };

    // The thumbnail is decoded in memory: nothing is made in the temporary folder.
    TEST_F(HEICFileTest, TheThumbnailIsMadeWithoutWritingATemporaryFile)
    {
        const Picture thumbnail{40, 24, {220, 120, 30}};
        const QString path = Path(QStringLiteral("IMG_0008.HEIC"));
        WriteHEICPhoto(path, PhotoWithThumbnail(thumbnail));
        const std::unique_ptr<HEICFile> file = HEICFile::create(path);
        ASSERT_NE(file, nullptr);

        const QString temporary = Path(QStringLiteral("temporary"));
        ASSERT_TRUE(QDir().mkpath(temporary));
        const bool hadTMPDIR = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray savedTMPDIR = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temporary));
        HEIC::ScopeGuard restore;
        restore.Add([&] {
            if (hadTMPDIR)
            {
                qputenv("TMPDIR", savedTMPDIR);
            }
            else
            {
                qunsetenv("TMPDIR");
            }
        });
        ASSERT_EQ(QDir(QDir::tempPath()), QDir(temporary));
        const EntriesMade made(temporary);

        QSignalSpy changes(file.get(), &HEICFile::iconChanged);
        file->extractThumbnail();
        ASSERT_TRUE(changes.wait(WaitMilliseconds));

        const QImage icon = file->icon().pixmap(QSize(40, 24)).toImage();
        ASSERT_EQ(icon.size(), QSize(40, 24));
        EXPECT_TRUE(IsNear(icon.pixelColor(20, 12), thumbnail.colour));
        // The watch sees what is made there: only the test's own file.
        WriteBytes(QDir(temporary).filePath(QStringLiteral("made by the test")), "text");
        EXPECT_EQ(made.Names().join(QStringLiteral(", ")).toStdString(), "made by the test");
    }

    // Thumbnails of sources with the same name are extracted side by side without meeting.
    TEST_F(HEICFileTest, ThumbnailsOfSourcesWithTheSameNameStayApart)
    {
        const std::vector<Picture> thumbnails = {
            {32, 32, {220, 30, 30}}, {40, 24, {30, 200, 30}}, {24, 40, {30, 30, 220}}, {48, 16, {220, 220, 30}}};
        std::vector<std::unique_ptr<HEICFile>> files;
        for (size_t index = 0; index < thumbnails.size(); ++index)
        {
            const QString directory = Path(QString::number(index));
            ASSERT_TRUE(QDir().mkpath(directory));
            const QString path = QDir(directory).filePath(QStringLiteral("IMG_0004.HEIC"));
            WriteHEICPhoto(path, PhotoWithThumbnail(thumbnails[index]));
            files.push_back(HEICFile::create(path));
            ASSERT_NE(files.back(), nullptr);
        }
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (const auto& file : files)
        {
            spies.push_back(std::make_unique<QSignalSpy>(file.get(), &HEICFile::iconChanged));
            file->extractThumbnail();
        }
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return std::all_of(spies.begin(), spies.end(), [](const auto& spy) { return spy->count() == 1; }); },
            WaitMilliseconds));

        for (size_t index = 0; index < files.size(); ++index)
        {
            SCOPED_TRACE(index);
            const Picture& expected = thumbnails[index];
            const QSize size(static_cast<int>(expected.width), static_cast<int>(expected.height));
            EXPECT_TRUE(files[index]->icon().availableSizes().contains(size));
            const QImage icon = files[index]->icon().pixmap(size).toImage();
            EXPECT_TRUE(IsNear(icon.pixelColor(size.width() / 2, size.height() / 2), expected.colour));
        }
        EXPECT_EQ(ThumbnailLeftovers(), QStringList());
    }

    // Files without an embedded thumbnail (every AVIF file, most grids and small pictures) show
    // the photo itself, shrunk by the engine to a size fit for the list.
    TEST_F(HEICFileTest, AFileWithoutAThumbnailShowsThePhotoItself)
    {
        const Picture image{600, 400, {40, 170, 60}};
        const QString path = Path(QStringLiteral("plain.HEIC"));
        WriteHEICPhoto(path, PlainPhoto(image));
        const std::unique_ptr<HEICFile> file = HEICFile::create(path);
        ASSERT_NE(file, nullptr);
        QSignalSpy changes(file.get(), &HEICFile::iconChanged);
        file->extractThumbnail();
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes.count() > 0; }, WaitMilliseconds));

        const QList<QSize> sizes = file->icon().availableSizes();
        ASSERT_EQ(sizes.size(), 1);
        // The longer side shrunk to 256 pixels, the shape kept.
        EXPECT_EQ(sizes.front(), QSize(256, 171));
        const QImage icon = file->icon().pixmap(sizes.front()).toImage();
        EXPECT_TRUE(IsNear(icon.pixelColor(128, 85), image.colour));
        EXPECT_EQ(ThumbnailLeftovers(), QStringList());
    }

    TEST_F(HEICFileTest, AFileTheEngineCannotRenderOrGoneBeforeItsThumbnailKeepsItsIconQuietly)
    {
        const QString broken = Path(QStringLiteral("broken.HEIC"));
        WriteHEICPhoto(broken, UndecodablePhoto());
        const QString withThumbnail = Path(QStringLiteral("thumbnail.HEIC"));
        WriteHEICPhoto(withThumbnail, PhotoWithThumbnail(Picture{32, 32, {1, 2, 3}}));

        const std::unique_ptr<HEICFile> file = HEICFile::create(broken);
        ASSERT_NE(file, nullptr);
        const qint64 iconKey = file->icon().cacheKey();
        QSignalSpy changes(file.get(), &HEICFile::iconChanged);
        file->extractThumbnail();

        // Removed from the list before its thumbnail is ready.
        std::unique_ptr<HEICFile> removed = HEICFile::create(withThumbnail);
        ASSERT_NE(removed, nullptr);
        removed->extractThumbnail();
        removed.reset();

        HEICFile::thumbnailQueue().WaitUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(changes.count(), 0);
        EXPECT_EQ(ThumbnailLeftovers(), QStringList());
        EXPECT_EQ(file->icon().cacheKey(), iconKey);
    }
}
