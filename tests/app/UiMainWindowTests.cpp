#include "app/ConversionService.hpp"
#include "app/FileListModel.hpp"
#include "app/HEICFile.hpp"
#include "app/MainWindowController.hpp"
#include "app/platform/FolderBookmark.hpp"

#include "tests/app/CoreFixtures.hpp"
#include "tests/app/UiMainWindowFixture.hpp"
#include "tests/app/UiTestSupport.hpp"
#include "tests/fixtures/MetadataFixtures.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QProgressBar>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QUrlQuery>

#include <algorithm>
#include <functional>
#include <set>

namespace
{
    using namespace UiTest;
    using AppTest::Photo;
    using AppTest::WriteBytes;
    using AppTest::WriteHEICPhoto;

    struct AddCase
    {
        const char* name;
        // Makes the inputs below the test folder and returns the paths to add.
        std::function<QStringList(MainWindowTest&, const QString& root)> make;
        QStringList expectedNames;
        bool expectWarning;
    };

    TEST_F(MainWindowTest, AddingPathsListsTheHEICFilesAndWarnsOnceAboutTheRest)
    {
        const std::vector<AddCase> cases = {
            {"folder with two photos and a text file",
             [](MainWindowTest&, const QString& root) {
                 WriteHEICPhoto(root + QStringLiteral("/IMG_0001.HEIC"), {});
                 WriteHEICPhoto(root + QStringLiteral("/IMG_0002.HEIC"), {});
                 WriteBytes(root + QStringLiteral("/notes.txt"), "not a photo\n");
                 return QStringList{root};
             },
             {QStringLiteral("IMG_0001.HEIC"), QStringLiteral("IMG_0002.HEIC")},
             true},
            {"folder of photos only",
             [](MainWindowTest&, const QString& root) {
                 WriteHEICPhoto(root + QStringLiteral("/b.heic"), {});
                 WriteHEICPhoto(root + QStringLiteral("/a.heic"), {});
                 return QStringList{root};
             },
             {QStringLiteral("a.heic"), QStringLiteral("b.heic")},
             false},
            {"path that does not exist",
             [](MainWindowTest&, const QString& root) { return QStringList{root + QStringLiteral("/gone.heic")}; },
             {},
             false},
            {"single files, one of them twice and one not a photo",
             [](MainWindowTest&, const QString& root) {
                 WriteHEICPhoto(root + QStringLiteral("/one.heic"), {});
                 WriteBytes(root + QStringLiteral("/two.heic"), "text under a photo's name\n");
                 return QStringList{root + QStringLiteral("/one.heic"), root + QStringLiteral("/two.heic"),
                                    root + QStringLiteral("/one.heic")};
             },
             {QStringLiteral("one.heic"), QStringLiteral("one.heic")},
             true},
            {"photos in sub-folders and a hidden photo",
             [](MainWindowTest&, const QString& root) {
                 EXPECT_TRUE(QDir().mkpath(root + QStringLiteral("/inner/deeper")));
                 EXPECT_TRUE(QDir().mkpath(root + QStringLiteral("/empty")));
                 WriteHEICPhoto(root + QStringLiteral("/inner/deep.heic"), {});
                 WriteHEICPhoto(root + QStringLiteral("/inner/deeper/deepest.heic"), {});
                 WriteHEICPhoto(root + QStringLiteral("/.hidden.heic"), {});
                 return QStringList{root};
             },
             // Folders are no files, so none of them counts as one that was not recognised.
             {QStringLiteral(".hidden.heic"), QStringLiteral("deep.heic"), QStringLiteral("deepest.heic")},
             false},
            {"a text file in a sub-folder",
             [](MainWindowTest&, const QString& root) {
                 EXPECT_TRUE(QDir().mkpath(root + QStringLiteral("/inner")));
                 WriteHEICPhoto(root + QStringLiteral("/photo.heic"), {});
                 WriteBytes(root + QStringLiteral("/inner/notes.txt"), "not a photo\n");
                 return QStringList{root};
             },
             {QStringLiteral("photo.heic")},
             true},
        };
        int caseIndex = 0;
        for (const AddCase& addCase : cases)
        {
            SCOPED_TRACE(addCase.name);
            ClearRecordedEvents();
            user->alerts.clear();
            const QString root = Path(QStringLiteral("case%1").arg(caseIndex++));
            ASSERT_TRUE(QDir().mkpath(root));
            const QStringList paths = addCase.make(*this, root);

            const auto window = MakeWindow();
            AddAndWait(*window, paths);

            EXPECT_EQ(ListedNames(*window), addCase.expectedNames);
            EXPECT_EQ(window->arrayController()->rowCount(), addCase.expectedNames.size());
            EXPECT_EQ(RecordedEvents(),
                      (std::vector<Event>{{QStringLiteral("Add Files"),
                                           {{QStringLiteral("Count"), QString::number(addCase.expectedNames.size())}}}}));
            ASSERT_EQ(user->alerts.size(), addCase.expectWarning ? 1U : 0U);
            if (addCase.expectWarning)
            {
                const UserInteraction::Alert& alert = user->alerts.front().alert;
                EXPECT_EQ(alert.messageText, QStringLiteral("Warning"));
                EXPECT_EQ(alert.informativeText, QStringLiteral("Some files were not recognized as valid HEIC files."));
                EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
                EXPECT_EQ(user->alerts.front().window, window.get());
            }
        }
    }

    TEST_F(MainWindowTest, AWindowOpenedWithFilesListsThemInOrder)
    {
        const QString folder = PhotoFolder(QStringLiteral("in"), {QStringLiteral("z.heic"), QStringLiteral("a.heic")});
        MainWindowController window({QUrl::fromLocalFile(folder + QStringLiteral("/z.heic")),
                                     QUrl::fromLocalFile(folder + QStringLiteral("/a.heic"))},
                                    *preferences, user);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isLoading(); }, WaitMilliseconds));
        EXPECT_EQ(ListedNames(window), (QStringList{QStringLiteral("z.heic"), QStringLiteral("a.heic")}));
    }

    struct FormatCase
    {
        qint64 format;
        const char* eventFormat;
        const char* extension;
        // The first bytes of every file of the format.
        QByteArray signature;
    };

    QByteArray FileStart(const QString& path, qint64 length)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.read(length) : QByteArray();
    }

    TEST_F(MainWindowTest, ASuccessfulConversionEmptiesTheListAndOffersToShowTheFiles)
    {
        // Every format of the popup; a value the application does not know writes PNG, and the
        // events say what was written.
        const QByteArray png("\x89PNG", 4);
        const std::vector<FormatCase> cases = {{0, "JPEG", "jpg", QByteArray("\xff\xd8\xff", 3)},
                                               {1, "PNG", "png", png},
                                               {2, "WebP", "webp", QByteArray("RIFF")},
                                               {3, "TIFF", "tiff", QByteArray("II*\0", 4)},
                                               {7, "PNG", "png", png}};
        for (const FormatCase& formatCase : cases)
        {
            SCOPED_TRACE(formatCase.format);
            const QString suffix = QString::number(formatCase.format);
            const QString source = PhotoFolder(QStringLiteral("in") + suffix, {QStringLiteral("IMG_1.HEIC"), QStringLiteral("IMG_2.HEIC")});
            const QString destination = Path(QStringLiteral("out") + suffix);
            ASSERT_TRUE(QDir().mkpath(destination));
            preferences->setFormat(formatCase.format);
            user->alertAnswer = 1;
            user->alerts.clear();
            user->openedUrls.clear();

            const auto window = MakeWindow();
            AddAndWait(*window, {source});
            ClearRecordedEvents();
            QSignalSpy progress(window.get(), &MainWindowController::conversionProgressChanged);
            ConvertAndWait(*window, *user, destination);

            EXPECT_TRUE(window->files().isEmpty());
            const QString extension = QString::fromLatin1(formatCase.extension);
            EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name),
                      (QStringList{QStringLiteral("IMG_1.") + extension, QStringLiteral("IMG_2.") + extension}));
            const QString written = QDir(destination).filePath(QStringLiteral("IMG_1.") + extension);
            EXPECT_EQ(FileStart(written, formatCase.signature.size()), formatCase.signature);
            EXPECT_GT(progress.count(), 0);
            EXPECT_DOUBLE_EQ(window->conversionProgress(), 1.0);
            EXPECT_FALSE(window->conversionMessage().isEmpty());

            const QMap<QString, QString> properties = {{QStringLiteral("Count"), QStringLiteral("2")},
                                                       {QStringLiteral("Format"), QString::fromLatin1(formatCase.eventFormat)}};
            EXPECT_EQ(RecordedEvents(), (std::vector<Event>{{QStringLiteral("Convert Files"), properties},
                                                            {QStringLiteral("Convert Success"), properties}}));

            ASSERT_EQ(user->alerts.size(), 1U);
            const UserInteraction::Alert& alert = user->alerts.front().alert;
            EXPECT_EQ(alert.messageText, QStringLiteral("Conversion Successfull"));
            EXPECT_EQ(alert.informativeText, QStringLiteral("All your HEIC files were successfully converted."));
            EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Show Files")}));
            // "Show Files" was chosen: the destination folder opens in the file manager.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !user->openedUrls.empty(); }, WaitMilliseconds));
            EXPECT_EQ(user->openedUrls, std::vector<QUrl>{QUrl::fromLocalFile(destination)});

            // The chosen folder is remembered, and the next conversion starts there.
            EXPECT_EQ(Platform::FolderBookmark::Resolve(preferences->exportLocationBookmark()), destination);
            window->convert();
            ASSERT_TRUE(QTest::qWaitFor([&] { return user->startFolders.size() >= 2; }, WaitMilliseconds));
            EXPECT_EQ(user->startFolders.back(), destination);
            user->startFolders.clear();
        }
    }

    TEST_F(MainWindowTest, DroppedFoldersKeepTheirSubFoldersUnderTheExportFolder)
    {
        const QString library = PhotoFolder(QStringLiteral("library"), {QStringLiteral("IMG_1.HEIC")});
        PhotoFolder(QStringLiteral("library/2023/01"), {QStringLiteral("IMG_1.HEIC"), QStringLiteral("IMG_2.HEIC")});
        const QString loose = PhotoFolder(QStringLiteral("loose"), {QStringLiteral("IMG_9.HEIC")});
        const QString destination = Path(QStringLiteral("export"));
        ASSERT_TRUE(QDir().mkpath(destination));
        user->alertAnswer = 0;

        const auto window = MakeWindow();
        AddAndWait(*window, {library, QDir(loose).filePath(QStringLiteral("IMG_9.HEIC"))});
        ConvertAndWait(*window, *user, destination);

        QStringList written;
        QDirIterator walk(destination, QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
        {
            written.append(QDir(destination).relativeFilePath(walk.next()));
        }
        written.sort();
        EXPECT_EQ(written, (QStringList{QStringLiteral("2023/01/IMG_1.jpg"), QStringLiteral("2023/01/IMG_2.jpg"),
                                        QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_9.jpg")}));
        EXPECT_TRUE(window->files().isEmpty());
    }

    TEST_F(MainWindowTest, OKOnTheSuccessAlertOpensNothing)
    {
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("IMG_1.HEIC")});
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));
        user->alertAnswer = 0;

        const auto window = MakeWindow();
        AddAndWait(*window, {source});
        ConvertAndWait(*window, *user, destination);
        ASSERT_EQ(user->alerts.size(), 1U);
        QTest::qWait(50);
        EXPECT_TRUE(user->openedUrls.empty());
    }

    // The list keeps what is left to convert: the file that failed, not the one written before
    // it, which converting again would write a second time.
    TEST_F(MainWindowTest, AFailedConversionKeepsWhatIsLeftToConvertAndShowsTheEnginesMessage)
    {
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("A_good.HEIC")});
        WriteHEICPhoto(source + QStringLiteral("/B_broken.HEIC"), {.image = {}, .thumbnail = {}, .undecodable = true});
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));

        const auto window = MakeWindow();
        AddAndWait(*window, {source});
        ASSERT_EQ(window->files().size(), 2);

        // What the engine says about the broken file, straight from the bridge.
        const QString probe = Path(QStringLiteral("probe"));
        ASSERT_TRUE(QDir().mkpath(probe));
        BatchOptions probeOptions;
        probeOptions.directory = probe;
        probeOptions.keepEXIF = false;
        ConversionService bridge;
        QSignalSpy ended(&bridge, &ConversionService::finished);
        bridge.start({window->files().at(1)}, probeOptions);
        ASSERT_TRUE(ended.wait(WaitMilliseconds));
        ASSERT_EQ(ended.count(), 1);
        const QString engineMessage = ended.at(0).at(1).toString();
        ASSERT_FALSE(engineMessage.isEmpty());

        ClearRecordedEvents();
        preferences->setFormat(0);
        ConvertAndWait(*window, *user, destination);

        EXPECT_EQ(ListedNames(*window), QStringList{QStringLiteral("B_broken.HEIC")});
        // The file converted before the failure stays written.
        EXPECT_EQ(QDir(destination).entryList(QDir::Files), QStringList{QStringLiteral("A_good.jpg")});
        ASSERT_EQ(user->alerts.size(), 1U);
        const UserInteraction::Alert& alert = user->alerts.front().alert;
        EXPECT_EQ(alert.messageText, QStringLiteral("Conversion Failed"));
        EXPECT_EQ(alert.informativeText, engineMessage);
        EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
        const QMap<QString, QString> properties = {{QStringLiteral("Count"), QStringLiteral("2")},
                                                   {QStringLiteral("Format"), QStringLiteral("JPEG")}};
        EXPECT_EQ(RecordedEvents(), (std::vector<Event>{{QStringLiteral("Convert Files"), properties},
                                                        {QStringLiteral("Convert Error"), properties}}));
    }

    // After a failed batch the file that failed stays marked, with the engine's message as its
    // tooltip, beside the failure alert; the file not converted keeps its path as tooltip.
    // Converting again clears the mark and writes no second copy of the file converted first.
    TEST_F(MainWindowTest, TheFileThatFailedIsMarkedWithItsMessage)
    {
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("A_good.HEIC"), QStringLiteral("C_later.HEIC")});
        const QString broken = source + QStringLiteral("/B_broken.HEIC");
        WriteHEICPhoto(broken, AppTest::UndecodablePhoto());
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));

        const auto window = MakeWindow();
        AddAndWait(*window, {source});
        ASSERT_EQ(ListedNames(*window),
                  (QStringList{QStringLiteral("A_good.HEIC"), QStringLiteral("B_broken.HEIC"), QStringLiteral("C_later.HEIC")}));
        FileListModel& model = *window->arrayController();
        ConvertAndWait(*window, *user, destination);

        ASSERT_EQ(user->alerts.size(), 1U);
        const QString message = user->alerts.front().alert.informativeText;
        EXPECT_EQ(message, QStringLiteral("No HEVC data"));
        EXPECT_EQ(ListedNames(*window), (QStringList{QStringLiteral("B_broken.HEIC"), QStringLiteral("C_later.HEIC")}));
        for (int row = 0; row < model.rowCount(); ++row)
        {
            const QModelIndex index = model.index(row);
            const QString path = window->files().at(row)->path();
            SCOPED_TRACE(path.toStdString());
            if (path == broken)
            {
                EXPECT_EQ(window->files().at(row)->failure(), message);
                EXPECT_EQ(model.data(index, Qt::ToolTipRole).toString(), message);
                EXPECT_EQ(model.data(index, FileListModel::FailureRole).toString(), message);
                EXPECT_TRUE(model.data(index, Qt::ForegroundRole).isValid());
                // The badge changes the picture the list shows.
                const QIcon shown = model.data(index, Qt::DecorationRole).value<QIcon>();
                EXPECT_NE(shown.pixmap(96).toImage(), window->files().at(row)->icon().pixmap(96).toImage());
            }
            else
            {
                EXPECT_TRUE(window->files().at(row)->failure().isEmpty());
                EXPECT_EQ(model.data(index, Qt::ToolTipRole).toString(), path);
                EXPECT_FALSE(model.data(index, Qt::ForegroundRole).isValid());
            }
        }

        // Repaired and converted again: no mark left, and the list empties as after any success.
        WriteHEICPhoto(broken, {});
        HEICFile* repaired = window->files().at(0);
        QSignalSpy cleared(repaired, &HEICFile::failureChanged);
        user->alerts.clear();
        ConvertAndWait(*window, *user, destination);
        ASSERT_GE(cleared.count(), 1);
        EXPECT_TRUE(cleared.at(0).at(0).toString().isEmpty());
        EXPECT_TRUE(window->files().isEmpty());
        ASSERT_EQ(user->alerts.size(), 1U);
        EXPECT_EQ(user->alerts.front().alert.messageText, QStringLiteral("Conversion Successfull"));
        EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name),
                  (QStringList{QStringLiteral("A_good.jpg"), QStringLiteral("B_broken.jpg"), QStringLiteral("C_later.jpg")}));
    }

    // During a conversion the bar moves with the tiles of a grid photo, not only at the seven
    // steps, and the texts follow the steps in order, each as its work begins.
    TEST_F(MainWindowTest, TheBarMovesWithTheTilesAndTheStepTextsComeInOrder)
    {
        constexpr uint32_t columns = 4, rows = 3, tile = 64;
        HEICTest::HEICWriter writer;
        std::vector<HEIC::ItemID> tiles;
        for (uint32_t i = 0; i < columns * rows; ++i)
        {
            tiles.push_back(writer.AddHEVCImage(tile, tile, AppTest::EncodedPicture({tile, tile, {40, 90, 200}})));
        }
        writer.SetPrimary(writer.AddGrid(rows, columns, columns * tile, rows * tile, tiles));
        const QString source = Path(QStringLiteral("in"));
        ASSERT_TRUE(QDir().mkpath(source));
        writer.WriteTo(QFile::encodeName(source + QStringLiteral("/GRID.HEIC")).toStdString());
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));
        preferences->setFormat(0);

        const auto window = MakeWindow();
        AddAndWait(*window, {source});
        auto* bar = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        ASSERT_NE(bar, nullptr);
        std::vector<double> fractions;
        QStringList texts;
        std::set<int> barValues;
        QObject::connect(window.get(), &MainWindowController::conversionProgressChanged, window.get(),
                         [&](double fraction) {
                             fractions.push_back(fraction);
                             barValues.insert(bar->value());
                         });
        QObject::connect(window.get(), &MainWindowController::conversionMessageChanged, window.get(),
                         [&](const QString& text) {
                             if (texts.isEmpty() || texts.back() != text)
                             {
                                 texts.append(text);
                             }
                         });
        ConvertAndWait(*window, *user, destination);

        EXPECT_EQ(texts, (QStringList{QStringLiteral("GRID.HEIC - Reading HEIC file"), QStringLiteral("GRID.HEIC - Decoding HEVC data"),
                                      QStringLiteral("GRID.HEIC - Converting pixels to RGB"),
                                      QStringLiteral("GRID.HEIC - Writing bitmap image"),
                                      QStringLiteral("GRID.HEIC - Converting bitmap image to JPEG"),
                                      QStringLiteral("GRID.HEIC - Writing destination file"),
                                      QStringLiteral("GRID.HEIC - Conversion successfull")}));
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        ASSERT_FALSE(fractions.empty());
        EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
        // Each of the twelve tiles moves the bar between the decoding step (1/6) and the
        // writing step (5/6); the steps alone would give three points there at most.
        const auto between = std::count_if(fractions.begin(), fractions.end(),
                                           [](double fraction) { return fraction > 1.0 / 6.0 && fraction < 5.0 / 6.0; });
        EXPECT_GE(between, static_cast<long>(columns * rows - 1));
        EXPECT_GE(barValues.size(), static_cast<std::size_t>(columns * rows));
    }

    TEST_F(MainWindowTest, CancellingTheFolderDialogStartsNothing)
    {
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("IMG_1.HEIC")});
        const auto window = MakeWindow();
        AddAndWait(*window, {source});
        ClearRecordedEvents();
        const QByteArray bookmarkBefore = preferences->exportLocationBookmark();

        QSignalSpy converting(window.get(), &MainWindowController::convertingChanged);
        user->folderAnswers.push_back(std::nullopt);
        window->convert();
        ASSERT_TRUE(QTest::qWaitFor([&] { return user->folderAnswers.empty(); }, WaitMilliseconds));
        QTest::qWait(100);

        EXPECT_EQ(converting.count(), 0);
        EXPECT_FALSE(window->isConverting());
        EXPECT_TRUE(RecordedEvents().empty());
        EXPECT_TRUE(user->alerts.empty());
        EXPECT_EQ(window->files().size(), 1);
        EXPECT_EQ(preferences->exportLocationBookmark(), bookmarkBefore);
    }

    TEST_F(MainWindowTest, AFolderThatIsGoneIsNotOfferedAsTheStart)
    {
        const QString vanished = Path(QStringLiteral("vanished"));
        ASSERT_TRUE(QDir().mkpath(vanished));
        preferences->setExportLocationBookmark(Platform::FolderBookmark::Create(vanished).value());
        ASSERT_TRUE(QDir().rmdir(vanished));

        const auto window = MakeWindow();
        window->convert();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !user->startFolders.isEmpty(); }, WaitMilliseconds));
        EXPECT_EQ(user->startFolders, QStringList{QString()});
    }

    // The success of a batch removes what it converted, not what joined the list meanwhile.
    TEST_F(MainWindowTest, FilesAddedDuringAConversionStayListed)
    {
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("IMG_1.HEIC"), QStringLiteral("IMG_2.HEIC")});
        const QString later = PhotoFolder(QStringLiteral("later"), {QStringLiteral("LATE.HEIC")});
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));

        const auto window = MakeWindow();
        AddAndWait(*window, {source});
        QObject::connect(window.get(), &MainWindowController::conversionProgressChanged, window.get(), [&] {
            if (window->files().size() == 2)
            {
                std::vector<std::unique_ptr<HEICFile>> joining;
                joining.push_back(HEICFile::create(later + QStringLiteral("/LATE.HEIC")));
                window->arrayController()->addFiles(std::move(joining));
            }
        });
        ConvertAndWait(*window, *user, destination);

        EXPECT_EQ(ListedNames(*window), QStringList{QStringLiteral("LATE.HEIC")});
        EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name),
                  (QStringList{QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg")}));
    }

    // Disposing of the window must not cut a conversion short: the window goes once the files
    // are written, without an alert.
    TEST_F(MainWindowTest, AWindowDisposedOfDuringAConversionGoesOnceTheConversionEnds)
    {
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("IMG_1.HEIC"), QStringLiteral("IMG_2.HEIC")});
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));

        auto* window = MakeWindow().release();
        const QPointer<MainWindowController> watched(window);
        AddAndWait(*window, {source});
        QObject::connect(window, &MainWindowController::convertingChanged, window, [window](bool converting) {
            if (converting)
            {
                window->hide();
                window->dispose();
            }
        });
        user->folderAnswers.push_back(destination);
        window->convert();
        ASSERT_TRUE(QTest::qWaitFor([&] { return watched == nullptr; }, WaitMilliseconds));

        EXPECT_EQ(QDir(destination).entryList(QDir::Files, QDir::Name),
                  (QStringList{QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg")}));
        EXPECT_TRUE(user->alerts.empty());
        EXPECT_EQ(RecordedEvents(QStringLiteral("Convert Success")).size(), 1U);
    }

    TEST_F(MainWindowTest, TheConvertButtonWaitsForFilesAndForTheRunningConversion)
    {
        const auto window = MakeWindow();
        auto* button = window->findChild<QPushButton*>(QStringLiteral("convertButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled());

        AddAndWait(*window, {PhotoFolder(QStringLiteral("in"), {QStringLiteral("IMG_1.HEIC")})});
        EXPECT_TRUE(button->isEnabled());

        bool enabledWhileConverting = true;
        QObject::connect(window.get(), &MainWindowController::convertingChanged, window.get(), [&](bool converting) {
            if (converting)
            {
                enabledWhileConverting = button->isEnabled();
            }
        });
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));
        ConvertAndWait(*window, *user, destination);
        EXPECT_FALSE(enabledWhileConverting);
        EXPECT_FALSE(button->isEnabled());
    }

    TEST_F(MainWindowTest, OutputControlsAndSettingsFollowEachOther)
    {
        preferences->setFormat(0);
        preferences->setQuality(80);
        preferences->setKeepEXIF(false);
        const auto window = MakeWindow();
        auto* format = window->findChild<QComboBox*>(QStringLiteral("formatBox"));
        auto* quality = window->findChild<QSlider*>(QStringLiteral("qualitySlider"));
        auto* keepEXIF = window->findChild<QCheckBox*>(QStringLiteral("keepEXIFBox"));
        ASSERT_NE(format, nullptr);
        ASSERT_NE(quality, nullptr);
        ASSERT_NE(keepEXIF, nullptr);
        EXPECT_EQ(format->currentText(), QStringLiteral("JPEG"));
        EXPECT_EQ(quality->value(), 80);
        EXPECT_FALSE(keepEXIF->isChecked());

        // Controls to settings.
        format->setCurrentIndex(1);
        EXPECT_EQ(preferences->format(), 1);
        EXPECT_FALSE(quality->isEnabled());
        format->setCurrentIndex(0);
        quality->setValue(55);
        EXPECT_EQ(preferences->quality(), 55);
        keepEXIF->setChecked(true);
        EXPECT_TRUE(preferences->keepEXIF());

        // Settings to controls, without writing anything back.
        preferences->setQuality(255);
        EXPECT_EQ(quality->value(), 100);
        EXPECT_EQ(preferences->quality(), 255);
        preferences->setFormat(7);
        EXPECT_EQ(format->currentText(), QStringLiteral("PNG"));
        EXPECT_EQ(preferences->format(), 7);
        preferences->setKeepEXIF(false);
        EXPECT_FALSE(keepEXIF->isChecked());
    }

    // "Keep HDR" is stored as its own setting and follows it, and can be chosen only for the
    // formats that keep HDR: PNG and TIFF (16-bit samples) and JPEG (a gain map joined).
    TEST_F(MainWindowTest, KeepHDRFollowsItsSettingAndTheFormat)
    {
        preferences->setFormat(0);
        const auto window = MakeWindow();
        auto* format = window->findChild<QComboBox*>(QStringLiteral("formatBox"));
        auto* keepHDR = window->findChild<QCheckBox*>(QStringLiteral("keepHDRBox"));
        ASSERT_NE(format, nullptr);
        ASSERT_NE(keepHDR, nullptr);
        EXPECT_EQ(keepHDR->text(), QStringLiteral("Keep HDR"));
        EXPECT_FALSE(keepHDR->isChecked());
        EXPECT_TRUE(keepHDR->isEnabled());

        const std::pair<const char*, bool> formats[] = {{"WebP", false}, {"PNG", true}, {"TIFF", true}, {"JPEG", true}};
        for (const auto& [name, enabled] : formats)
        {
            format->setCurrentIndex(format->findText(QString::fromLatin1(name)));
            EXPECT_EQ(keepHDR->isEnabled(), enabled) << name;
        }
        format->setCurrentIndex(format->findText(QStringLiteral("PNG")));
        keepHDR->setChecked(true);
        EXPECT_TRUE(preferences->keepHDR());
        preferences->setKeepHDR(false);
        EXPECT_FALSE(keepHDR->isChecked());
    }

    // "Remove location" sits beside "Keep Exif data", is stored as its own setting, can only be
    // used while the metadata is kept, and reaches the conversion.
    TEST_F(MainWindowTest, RemoveLocationLeavesTheLocationOutOfTheConvertedFiles)
    {
        preferences->setFormat(0);
        preferences->setKeepEXIF(true);
        preferences->setStripLocation(false);
        const QString input = Path(QStringLiteral("trip"));
        ASSERT_TRUE(QDir().mkpath(input));
        {
            HEICTest::HEICWriter writer;
            const auto image = writer.AddHEVCImage(64, 64, AppTest::EncodedPicture({}));
            writer.AddExif(HEICTest::MakeExifTIFF(), image);
            writer.SetPrimary(image);
            writer.WriteTo(QFile::encodeName(QDir(input).filePath(QStringLiteral("IMG_7.HEIC"))).toStdString());
        }
        const auto window = MakeWindow();
        auto* keepEXIF = window->findChild<QCheckBox*>(QStringLiteral("keepEXIFBox"));
        auto* stripLocation = window->findChild<QCheckBox*>(QStringLiteral("stripLocationBox"));
        ASSERT_NE(keepEXIF, nullptr);
        ASSERT_NE(stripLocation, nullptr);
        EXPECT_EQ(stripLocation->text(), QStringLiteral("Remove location"));
        EXPECT_FALSE(stripLocation->isChecked());
        EXPECT_TRUE(stripLocation->isEnabled());

        stripLocation->setChecked(true);
        EXPECT_TRUE(preferences->stripLocation());
        keepEXIF->setChecked(false);
        EXPECT_FALSE(stripLocation->isEnabled());
        keepEXIF->setChecked(true);
        EXPECT_TRUE(stripLocation->isEnabled());
        preferences->setStripLocation(false);
        EXPECT_FALSE(stripLocation->isChecked());
        stripLocation->setChecked(true);

        AddAndWait(*window, {input});
        const QString destination = Path(QStringLiteral("shared"));
        ASSERT_TRUE(QDir().mkpath(destination));
        ConvertAndWait(*window, *user, destination);

        const auto tags =
            HEICTest::ReadExifTags(QFile::encodeName(QDir(destination).filePath(QStringLiteral("IMG_7.jpg"))).toStdString());
        EXPECT_EQ(tags.at("Exif.Image.Make"), "Brivant");
        EXPECT_EQ(tags.at("Exif.Photo.DateTimeOriginal"), "2021:02:11 16:32:54");
        for (const auto& [key, value] : tags)
        {
            EXPECT_NE(key.rfind("Exif.GPSInfo.", 0), 0U) << key;
        }
    }

    TEST_F(MainWindowTest, ThePopupsOfferEveryFormatAndMaximumSize)
    {
        preferences->setFormat(0);
        preferences->setMaximumSize(0);
        const auto window = MakeWindow();
        auto* format = window->findChild<QComboBox*>(QStringLiteral("formatBox"));
        auto* maximumSize = window->findChild<QComboBox*>(QStringLiteral("maximumSizeBox"));
        auto* quality = window->findChild<QSlider*>(QStringLiteral("qualitySlider"));
        auto* keepEXIF = window->findChild<QCheckBox*>(QStringLiteral("keepEXIFBox"));
        ASSERT_NE(format, nullptr);
        ASSERT_NE(maximumSize, nullptr);

        // The stored values are the popup's items' values.
        QStringList titles;
        for (int index = 0; index < format->count(); ++index)
        {
            titles.append(format->itemText(index));
            EXPECT_EQ(format->itemData(index).toLongLong(), index);
        }
        EXPECT_EQ(titles, (QStringList{QStringLiteral("JPEG"), QStringLiteral("PNG"), QStringLiteral("WebP"),
                                       QStringLiteral("TIFF")}));
        format->setCurrentIndex(2);
        EXPECT_EQ(preferences->format(), 2);
        EXPECT_TRUE(quality->isEnabled());
        EXPECT_TRUE(keepEXIF->isEnabled());
        format->setCurrentIndex(3);
        EXPECT_EQ(preferences->format(), 3);
        EXPECT_FALSE(quality->isEnabled());
        EXPECT_TRUE(keepEXIF->isEnabled());

        std::vector<qint64> sizes;
        for (int index = 0; index < maximumSize->count(); ++index)
        {
            sizes.push_back(maximumSize->itemData(index).toLongLong());
        }
        EXPECT_EQ(sizes, (std::vector<qint64>{0, 4096, 2048, 1024}));
        EXPECT_EQ(maximumSize->currentText(), QStringLiteral("Original"));
        maximumSize->setCurrentIndex(2);
        EXPECT_EQ(preferences->maximumSize(), 2048);

        // A size stored by other means is shown as it is and not written back.
        preferences->setMaximumSize(3000);
        EXPECT_EQ(maximumSize->currentData().toLongLong(), 3000);
        EXPECT_EQ(preferences->maximumSize(), 3000);
    }

    TEST_F(MainWindowTest, TheMaximumSizeShrinksTheConvertedPictures)
    {
        AppTest::Picture picture;
        picture.width = 64;
        picture.height = 32;
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("IMG_1.HEIC")}, AppTest::PlainPhoto(picture));
        const QString destination = Path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(destination));
        preferences->setFormat(1);
        preferences->setMaximumSize(16);
        user->alertAnswer = 0;

        const auto window = MakeWindow();
        AddAndWait(*window, {source});
        ConvertAndWait(*window, *user, destination);

        const QImage written(QDir(destination).filePath(QStringLiteral("IMG_1.png")));
        EXPECT_EQ(written.size(), QSize(16, 8));
    }

    // The window reads the stored quality as a whole number, which may lie outside the slider's
    // 0 to 100 (an edited preferences file): a negative one or one above 100 reaches the encoder
    // as a value it caps at 100, so the file is the one quality 100 gives.
    TEST_F(MainWindowTest, AStoredQualityBeyondTheScaleConvertsAsTheHighest)
    {
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("IMG_1.HEIC")},
                                           AppTest::PlainPhoto({64, 64, {90, 140, 210}}));
        preferences->setFormat(0);
        user->alertAnswer = 0;
        const auto convertedWith = [&](int quality)
        {
            preferences->setQuality(quality);
            const QString destination = Path(QStringLiteral("out-%1").arg(quality));
            EXPECT_TRUE(QDir().mkpath(destination));
            const auto window = MakeWindow();
            AddAndWait(*window, {source});
            ConvertAndWait(*window, *user, destination);
            QFile written(QDir(destination).filePath(QStringLiteral("IMG_1.jpg")));
            EXPECT_TRUE(written.open(QIODevice::ReadOnly));
            return written.readAll();
        };

        const QByteArray highest = convertedWith(100);
        ASSERT_FALSE(highest.isEmpty());
        EXPECT_NE(convertedWith(50), highest);
        for (const int stored : {-1, 255})
        {
            SCOPED_TRACE(stored);
            EXPECT_EQ(convertedWith(stored), highest);
        }
    }

    TEST_F(MainWindowTest, TheAboutLinkOpensTheMakersSiteAndIsCounted)
    {
        const auto window = MakeWindow();
        window->aboutBrivant();

        EXPECT_EQ(RecordedEvents(), (std::vector<Event>{{QStringLiteral("About Brivant"), {}}}));
        ASSERT_EQ(user->openedUrls.size(), 1U);
        const QUrlQuery query(user->openedUrls.front());
        EXPECT_EQ(query.queryItemValue(QStringLiteral("utm_source")), QStringLiteral("heic-converter"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("utm_medium")), QStringLiteral("app"));
    }
}
