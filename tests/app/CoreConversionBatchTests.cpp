/*
 * Runs whole batches through ConversionService on synthetic HEIC photos and checks what comes out.
 * The checks cover the order and thread of its signals, the progress fractions, how a failure ends
 * a batch, and the output format chosen from the stored setting. They also cover alpha handling,
 * destination names for clashing sources and sub-folders, the batch's copy of its file list, and
 * how quality reaches the encoder. Convert builds the options and runs a fresh service, recording
 * every progress, failed-file and finished signal in order with the thread it arrived on, and
 * returns once finished has fired.
 */
#include "app/ConversionService.hpp"

#include "app/EnginePath.hpp"
#include "app/FormatSetting.hpp"
#include "app/HEICFile.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/Path.hpp"
#include "tests/app/CoreFixtures.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace
{
    using namespace AppTest;

    // Upper bound for a whole batch to finish.
    constexpr int WaitMilliseconds = 60000;

    // Everything a batch reported, in order, with the thread each report arrived on.
    struct Report
    {
        enum class Kind
        {
            Progress,
            FailedFile,
            End
        };

        Kind kind;
        // The status text, the failed file's path and message, or the error that ended the batch.
        QString text;
        // Set only on Progress reports, while success is set only on End reports.
        double fraction = 0;
        bool success    = false;
        // The thread that was current when the report was recorded, later compared with the
        // application's thread.
        QThread* thread = nullptr;
    };

    class ConversionBatchTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(folder.isValid());
            ASSERT_TRUE(QDir().mkpath(Destination()));
        }

        QString Path(const QString& relative) const
        {
            const QString path = folder.filePath(relative);
            // Creates the parent folders, so callers can pass nested paths such as "a/IMG.HEIC".
            QDir().mkpath(QFileInfo(path).path());
            return path;
        }

        QString Destination() const
        {
            return folder.filePath(QStringLiteral("out"));
        }

        HEICFile* AddPhoto(const QString& relative, const Photo& photo = {})
        {
            const QString path = Path(relative);
            WriteHEICPhoto(path, photo);
            // Keeps the object alive for the test, while the batch receives only the raw pointer.
            files.push_back(HEICFile::create(path));
            return files.back().get();
        }

        // Runs the batch and returns its reports once the end has arrived.
        std::vector<Report> Convert(const QList<HEICFile*>& list, HEIC::OutputFormat format = HEIC::OutputFormat::JPEG,
                                    unsigned int quality = 90)
        {
            BatchOptions options;
            options.directory = Destination();
            options.format = format;
            options.quality = quality;
            // EXIF is off in every batch run through Convert.
            options.keepEXIF = false;

            // A fresh service for each call, so connections and state never carry over between the
            // cases that call Convert in a loop.
            ConversionService service;
            std::vector<Report> reports;
            QObject::connect(&service, &ConversionService::progress, [&reports](const QString& text, double fraction) {
                reports.push_back({Report::Kind::Progress, text, fraction, false, QThread::currentThread()});
            });
            QObject::connect(&service, &ConversionService::fileFailed,
                             [&reports](const QString& path, const QString& message) {
                                 reports.push_back({Report::Kind::FailedFile, path + QLatin1Char('\n') + message, 0,
                                                    false, QThread::currentThread()});
                             });
            QObject::connect(&service, &ConversionService::finished, [&reports](bool success, const QString& error) {
                reports.push_back({Report::Kind::End, error, 0, success, QThread::currentThread()});
            });
            QSignalSpy finished(&service, &ConversionService::finished);
            service.start(list, options);
            EXPECT_TRUE(finished.wait(WaitMilliseconds));
            // Exactly one end per batch, whatever way it ended.
            EXPECT_EQ(finished.count(), 1);
            return reports;
        }

        QStringList Outputs() const
        {
            return QDir(Destination()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        }

        QTemporaryDir folder;
        std::vector<std::unique_ptr<HEICFile>> files;
    };

    void ExpectAllOnTheMainThread(const std::vector<Report>& reports)
    {
        for (const Report& report : reports)
        {
            // Every recorded signal must have arrived on the application's main thread.
            EXPECT_EQ(report.thread, QCoreApplication::instance()->thread());
        }
    }

    std::vector<double> Fractions(const std::vector<Report>& reports)
    {
        std::vector<double> fractions;
        for (const Report& report : reports)
        {
            // Only progress reports carry a fraction, so failed-file and end reports are skipped.
            if (report.kind == Report::Kind::Progress)
            {
                fractions.push_back(report.fraction);
            }
        }
        return fractions;
    }

    TEST_F(ConversionBatchTest, ReportsProgressThenASuccessfulEndOnTheMainThread)
    {
        // The two photos differ in size and colour, so each output can be matched to its source.
        HEICFile* second = AddPhoto(QStringLiteral("b/IMG_0002.HEIC"), PlainPhoto({64, 32, {20, 200, 20}}));
        HEICFile* first  = AddPhoto(QStringLiteral("a/IMG_0001.HEIC"), PlainPhoto({32, 64, {200, 20, 20}}));

        // Listed as b before a, so the test shows that the batch orders its sources itself.
        const std::vector<Report> reports = Convert({second, first});

        ExpectAllOnTheMainThread(reports);
        // At least one progress report per file, plus the end.
        ASSERT_GE(reports.size(), 3u);
        EXPECT_EQ(reports.back().kind, Report::Kind::End);
        EXPECT_TRUE(reports.back().success);
        EXPECT_TRUE(reports.back().text.isEmpty());
        const std::vector<double> fractions = Fractions(reports);
        // With no failure, every report except the end is a progress report.
        ASSERT_EQ(fractions.size(), reports.size() - 1);
        // Fractions never go back, and they run from exactly 0 to exactly 1.
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.front(), 0.0);
        EXPECT_EQ(fractions.back(), 1.0);
        // Sources go in path order, whatever the order of the list.
        EXPECT_TRUE(reports.front().text.startsWith(QStringLiteral("IMG_0001.HEIC - ")));
        // The last progress report, just before the end, names the second source.
        EXPECT_TRUE(reports[reports.size() - 2].text.startsWith(QStringLiteral("IMG_0002.HEIC - ")));

        // Sources from different folders that were not found below one all land directly in the
        // destination.
        EXPECT_EQ(Outputs(), (QStringList{QStringLiteral("IMG_0001.jpg"), QStringLiteral("IMG_0002.jpg")}));
        const QImage firstOutput(QDir(Destination()).filePath(QStringLiteral("IMG_0001.jpg")), "JPEG");
        // 32 wide and 64 tall, matching a's photo rather than b's 64 by 32.
        EXPECT_EQ(firstOutput.size(), QSize(32, 64));
        // Compared with IsNear rather than exactly, because JPEG is lossy.
        EXPECT_TRUE(IsNear(firstOutput.pixelColor(16, 32), {200, 20, 20}));
    }

    TEST_F(ConversionBatchTest, AnEmptyBatchReportsOnlyAFailedEndWithTheError)
    {
        // With no files, the service reports nothing but a failed end.
        const std::vector<Report> reports = Convert({});

        ExpectAllOnTheMainThread(reports);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].kind, Report::Kind::End);
        EXPECT_EQ(reports[0].text, QStringLiteral("No HEIC files provided"));
        EXPECT_FALSE(reports[0].success);
    }

    TEST_F(ConversionBatchTest, TheFirstFailureEndsTheBatchAndKeepsEarlierOutputs)
    {
        HEICFile* third  = AddPhoto(QStringLiteral("c.HEIC"));
        HEICFile* second = AddPhoto(QStringLiteral("b.HEIC"), UndecodablePhoto());
        HEICFile* first  = AddPhoto(QStringLiteral("a.HEIC"));

        // Listed in reverse, but in path order a converts, b fails and c is never reached.
        const std::vector<Report> reports = Convert({third, second, first});

        ExpectAllOnTheMainThread(reports);
        ASSERT_GE(reports.size(), 3u);
        // The failed file is named first, so the window can mark it before it shows the error.
        const Report& failedFile = reports[reports.size() - 2];
        EXPECT_EQ(failedFile.kind, Report::Kind::FailedFile);
        EXPECT_EQ(failedFile.text, second->path() + QStringLiteral("\nNo HEVC data"));
        const std::vector<double> fractions = Fractions(reports);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        // The batch of three stopped within its second file.
        EXPECT_GE(fractions.back(), 1.0 / 3.0);
        EXPECT_LT(fractions.back(), 2.0 / 3.0);
        EXPECT_EQ(reports.back().kind, Report::Kind::End);
        EXPECT_EQ(reports.back().text, QStringLiteral("No HEVC data"));
        EXPECT_FALSE(reports.back().success);
        for (const Report& report : reports)
        {
            // No status text names c, so c was never started.
            EXPECT_FALSE(report.text.startsWith(QStringLiteral("c.HEIC")));
        }
        // Only the first file's output, and nothing half-written.
        EXPECT_EQ(Outputs(), QStringList{QStringLiteral("a.jpg")});
    }

    struct FormatCase
    {
        // The stored setting value, the extension the output should get, and the image format name
        // Qt's reader should detect.
        qint64 format;
        const char* extension;
        const char* imageFormat;
    };

    // The stored format setting, as the window hands it to the batch.
    TEST_F(ConversionBatchTest, FormatZeroIsJPEGAndEveryOtherValuePNG)
    {
        // 0 gives JPEG, while 1, 7 and -1 all give PNG, which covers a value out of range and a
        // negative one.
        const std::vector<FormatCase> cases = {{0, "jpg", "jpeg"}, {1, "png", "png"}, {7, "png", "png"},
                                               {-1, "png", "png"}};
        HEICFile* file = AddPhoto(QStringLiteral("IMG_0005.HEIC"));
        for (const FormatCase& formatCase : cases)
        {
            SCOPED_TRACE(formatCase.format);
            // The destination is emptied each round, so the output keeps its plain name instead of
            // a suffix caused by an earlier round's file.
            ASSERT_TRUE(QDir(Destination()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(Destination()));

            // OutputFormatOfSetting maps the number, and the batch takes its format member.
            const std::vector<Report> reports = Convert({file}, OutputFormatOfSetting(formatCase.format).format);
            ASSERT_FALSE(reports.empty());
            EXPECT_TRUE(reports.back().success);

            const QString expectedName = QStringLiteral("IMG_0005.") + QString::fromLatin1(formatCase.extension);
            ASSERT_EQ(Outputs(), QStringList{expectedName});
            QImageReader reader(QDir(Destination()).filePath(expectedName));
            EXPECT_EQ(reader.format(), QByteArray(formatCase.imageFormat));
            // The default photo comes out 64 by 64 in either format.
            EXPECT_EQ(reader.size(), QSize(64, 64));
        }
    }

    // A photo with an alpha plane keeps it in PNG and is put over white in JPEG.
    TEST_F(ConversionBatchTest, AlphaIsKeptForPNGAndPutOverWhiteForJPEG)
    {
        Photo photo;
        photo.alpha = true;
        HEICFile* file = AddPhoto(QStringLiteral("alpha.heic"), photo);
        // Both formats write into one destination, and their different extensions keep the names
        // apart.
        for (const HEIC::OutputFormat format : {HEIC::OutputFormat::PNG, HEIC::OutputFormat::JPEG})
        {
            SCOPED_TRACE(static_cast<int>(format));
            const std::vector<Report> reports = Convert({file}, format);
            ASSERT_FALSE(reports.empty());
            EXPECT_TRUE(reports.back().success);
        }
        const QImage png(QDir(Destination()).filePath(QStringLiteral("alpha.png")));
        ASSERT_FALSE(png.isNull());
        EXPECT_TRUE(png.hasAlphaChannel());
        // The default alpha photo is transparent on its left side and opaque on its right, sampled
        // at x 8 and x 56 on the middle row.
        EXPECT_EQ(qAlpha(png.pixel(8, 32)), 0);
        EXPECT_EQ(qAlpha(png.pixel(56, 32)), 255);

        const QImage jpeg(QDir(Destination()).filePath(QStringLiteral("alpha.jpg")));
        ASSERT_FALSE(jpeg.isNull());
        EXPECT_FALSE(jpeg.hasAlphaChannel());
        const QColor left = jpeg.pixelColor(8, 32);
        const QColor right = jpeg.pixelColor(56, 32);
        // Every channel at 250 or above means the transparent part was blended over white.
        EXPECT_GE(std::min({left.red(), left.green(), left.blue()}), 250) << "transparent pixels show white";
        // The opaque part keeps its colour within 6 levels, which allows for JPEG loss.
        EXPECT_NEAR(right.red(), 200, 6);
        EXPECT_NEAR(right.green(), 40, 6);
    }

    // Two sources of the same name from different folders, and a name already taken on disk:
    // every source gets a destination of its own and nothing on disk is replaced.
    TEST_F(ConversionBatchTest, SourcesWithTheSameNameNeverShareADestination)
    {
        // Three sources all named IMG.HEIC, told apart by their sizes of 32, 48 and 16.
        HEICFile* fromA = AddPhoto(QStringLiteral("a/IMG.HEIC"), PlainPhoto({32, 32, {200, 20, 20}}));
        HEICFile* fromB = AddPhoto(QStringLiteral("b/IMG.HEIC"), PlainPhoto({48, 48, {20, 20, 200}}));
        HEICFile* fromC = AddPhoto(QStringLiteral("c/IMG.HEIC"), PlainPhoto({16, 16, {20, 200, 20}}));
        // Takes the first suffixed name before the batch runs.
        WriteBytes(QDir(Destination()).filePath(QStringLiteral("IMG-1.jpg")), "the user's own file");

        // fromA is listed twice, and b comes first in the list although a comes first by path.
        const std::vector<Report> reports = Convert({fromB, fromA, fromC, fromA});
        ASSERT_FALSE(reports.empty());
        ASSERT_TRUE(reports.back().success);

        // Sorted by name, "IMG-1.jpg" comes before "IMG.jpg" because '-' precedes '.'. The absence
        // of an IMG-4.jpg shows the duplicate was not converted again.
        EXPECT_EQ(Outputs(), (QStringList{QStringLiteral("IMG-1.jpg"), QStringLiteral("IMG-2.jpg"),
                                          QStringLiteral("IMG-3.jpg"), QStringLiteral("IMG.jpg")}));
        QFile untouched(QDir(Destination()).filePath(QStringLiteral("IMG-1.jpg")));
        ASSERT_TRUE(untouched.open(QIODevice::ReadOnly));
        EXPECT_EQ(untouched.readAll(), QByteArray("the user's own file"));

        // Names are handed out in list order; the file listed twice is converted once.
        const std::map<QString, QSize> expectedSizes = {{QStringLiteral("IMG.jpg"), QSize(48, 48)},
                                                        {QStringLiteral("IMG-2.jpg"), QSize(32, 32)},
                                                        {QStringLiteral("IMG-3.jpg"), QSize(16, 16)}};
        // B takes the plain name, A skips the taken IMG-1 and gets IMG-2, and C gets IMG-3.
        for (const auto& [name, size] : expectedSizes)
        {
            SCOPED_TRACE(name.toStdString());
            // Reading only the size is enough to tell the three sources apart.
            EXPECT_EQ(QImageReader(QDir(Destination()).filePath(name)).size(), size);
        }
    }

    // Files found below an added folder keep their sub-folder below the destination, made as
    // needed; a sub-folder that would lead out of the destination counts as none.
    TEST_F(ConversionBatchTest, FoundFilesKeepTheirSubFolderBelowTheDestination)
    {
        const struct
        {
            // The file's path under the temporary folder, the sub-folder it was found in
            // (std::nullopt when it was not found below a folder), and where its output should
            // land relative to the destination.
            const char* source;
            std::optional<QString> foundIn;
            const char* destination;
        } cases[] = {
            {"lib/IMG.HEIC", QStringLiteral(""), "IMG.jpg"},
            {"lib/2023/01/IMG.HEIC", QStringLiteral("2023/01"), "2023/01/IMG.jpg"},
            {"lib/2023/02/IMG.HEIC", QStringLiteral("2023/02"), "2023/02/IMG.jpg"},
            {"loose/IMG.HEIC", std::nullopt, "IMG-1.jpg"},
            {"odd/IMG.HEIC", QStringLiteral("../.."), "IMG-2.jpg"},
        };
        QList<HEICFile*> list;
        for (const auto& testCase : cases)
        {
            const QString path = Path(QString::fromUtf8(testCase.source));
            WriteHEICPhoto(path, {});
            files.push_back(HEICFile::create(path, testCase.foundIn));
            // create must accept every case, including the sub-folder that leads upward.
            ASSERT_NE(files.back(), nullptr);
            // foundIn gives back the value exactly as passed, even "../..".
            EXPECT_EQ(files.back()->foundIn(), testCase.foundIn);
            list.append(files.back().get());
        }

        // All five sources share the name IMG. The empty sub-folder and the loose file both go to
        // the destination's top, so the loose one becomes IMG-1. "../.." would leave the
        // destination, so it counts as no sub-folder and becomes IMG-2. The dated sources sit in
        // their own folders and keep the plain name.
        const std::vector<Report> reports = Convert(list);
        ASSERT_FALSE(reports.empty());
        ASSERT_TRUE(reports.back().success);

        QStringList written;
        // Walks every sub-folder, so files written anywhere below the destination are counted.
        QDirIterator walk(Destination(), QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
        {
            written.append(QDir(Destination()).relativeFilePath(walk.next()));
        }
        // Both lists are sorted, so the order of the walk does not matter.
        written.sort();
        QStringList expected;
        for (const auto& testCase : cases)
        {
            expected.append(QString::fromUtf8(testCase.destination));
        }
        expected.sort();
        // The dated folders did not exist in the destination beforehand, so the batch had to
        // create them.
        EXPECT_EQ(written, expected);
    }

    TEST_F(ConversionBatchTest, TheBatchKeepsItsOwnCopyOfTheFiles)
    {
        HEICFile* file = AddPhoto(QStringLiteral("IMG_0006.HEIC"));
        BatchOptions options;
        options.directory = Destination();
        options.format = HEIC::OutputFormat::PNG;
        ConversionService service;
        QSignalSpy finished(&service, &ConversionService::finished);
        service.start({file}, options);
        // Destroys every HEICFile right after start and before waiting for the end, so the batch
        // must not rely on those objects afterwards.
        files.clear();

        ASSERT_TRUE(finished.wait(WaitMilliseconds));
        ASSERT_EQ(finished.count(), 1);
        // The first argument of the single finished signal is its success flag.
        EXPECT_TRUE(finished.at(0).at(0).toBool());
        EXPECT_EQ(Outputs(), QStringList{QStringLiteral("IMG_0006.png")});
    }

    // Quality goes to the encoder as its low 32 bits, which the encoder caps at 100.
    TEST_F(ConversionBatchTest, QualityReachesTheEncoderAsItsLow32Bits)
    {
        struct QualityCase
        {
            quint64 given;
            unsigned int encoded;
        };
        // 0 stays 0, the encoder caps 255 at 100, and the unsigned int conversion cuts 2^32 + 50
        // down to 50.
        const std::vector<QualityCase> cases = {{0, 0}, {255, 100}, {(quint64(1) << 32) + 50, 50}};
        HEICFile* file = AddPhoto(QStringLiteral("IMG_0007.HEIC"), PlainPhoto({64, 64, {90, 140, 210}}));
        // A converter used directly, without the service, produces the reference output for each
        // case.
        const HEIC::Converter converter;
        for (const QualityCase& qualityCase : cases)
        {
            SCOPED_TRACE(qualityCase.given);
            ASSERT_TRUE(QDir(Destination()).removeRecursively());
            ASSERT_TRUE(QDir().mkpath(Destination()));

            // Kept outside the destination, so it survives the clearing and never appears in
            // Outputs.
            const QString reference = Path(QStringLiteral("reference-%1.jpg").arg(qualityCase.encoded));
            // Removed first, so the comparison reads only this round's reference.
            QFile::remove(reference);
            std::map<HEIC::Path, HEIC::Path> direct;
            direct.emplace(HEIC::Path(ToEnginePath(file->path())), HEIC::Path(ToEnginePath(reference)));
            // The reference uses the already reduced quality, so matching bytes show that the
            // batch passed the same value to the encoder.
            converter.Convert(direct, HEIC::Converter::OutputFormat::JPEG, qualityCase.encoded, false);

            // The batch takes the encoder's 32 bits; a wider value is cut to them on the way.
            const std::vector<Report> reports =
                Convert({file}, HEIC::OutputFormat::JPEG, static_cast<unsigned int>(qualityCase.given));
            ASSERT_FALSE(reports.empty());
            ASSERT_TRUE(reports.back().success);

            QFile expected(reference);
            QFile actual(QDir(Destination()).filePath(QStringLiteral("IMG_0007.jpg")));
            ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
            ASSERT_TRUE(actual.open(QIODevice::ReadOnly));
            // Compared byte for byte, since both files come from the same source through the same
            // encoder at the same quality.
            EXPECT_EQ(actual.readAll(), expected.readAll());
        }
    }
}
