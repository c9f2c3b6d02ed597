/*
 * Tests how ConversionService reports and ends a batch when files fail or the batch is cancelled,
 * and checks the TimeLeft helpers that estimate and phrase the remaining time. Each fixture test
 * writes HEIC files into a temporary folder and owns them as HEICFile objects. It then runs one
 * batch through Run and compares the collected signals and the files left in the destination. Run
 * connects its collectors before it starts the service and blocks until finished arrives, so the
 * reports are complete when it returns.
 */
#include "app/ConversionService.hpp"
#include "app/HEICFile.hpp"
#include "app/TimeLeft.hpp"

#include "tests/app/CoreFixtures.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace
{
    using namespace AppTest;

    // Upper bound for one whole batch. If it passes, the wait's expectation fails and Run returns
    // whatever reports have arrived.
    constexpr int WaitMilliseconds = 60000;

    // A batch's reports about its files, by kind, in order.
    struct Reports
    {
        // Each entry has the form "name number/count", for example "a.HEIC 1/4".
        QStringList started;
        QStringList converted;
        // Each entry has the form "name: message".
        QStringList failed;
        int stopped = 0;
        // Stays empty until finished arrives, then holds its success flag and error text.
        std::optional<std::pair<bool, QString>> end;
    };

    class BatchStopAndFailureTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(folder.isValid());
            // The destination must exist before a batch writes into it.
            ASSERT_TRUE(QDir().mkpath(Destination()));
        }

        QString Destination() const
        {
            return folder.filePath(QStringLiteral("out"));
        }

        HEICFile* Add(const QString& name, const Photo& photo = {})
        {
            const QString path = folder.filePath(name);
            WriteHEICPhoto(path, photo);
            return Listed(path);
        }

        HEICFile* Listed(const QString& path)
        {
            // The fixture keeps ownership, so the raw pointers handed to the batch stay valid for
            // the whole test.
            files.push_back(HEICFile::create(path));
            return files.back().get();
        }

        QString Name(const QString& path) const
        {
            return QFileInfo(path).fileName();
        }

        // Runs a batch of files on service and gathers its reports until its end.
        Reports Run(ConversionService& service, const QList<HEICFile*>& list, bool continueAfterFailure)
        {
            BatchOptions options;
            options.directory = Destination();
            options.keepEXIF = false;
            options.continueAfterFailure = continueAfterFailure;
            Reports reports;
            // Each connection uses the service as its context, so it is dropped when the service
            // goes away.
            QObject::connect(&service, &ConversionService::fileStarted, &service,
                             [&](const QString& path, int number, int count) {
                                 reports.started.append(QStringLiteral("%1 %2/%3").arg(Name(path)).arg(number).arg(count));
                             });
            QObject::connect(&service, &ConversionService::fileConverted, &service,
                             [&](const QString& path) { reports.converted.append(Name(path)); });
            QObject::connect(&service, &ConversionService::fileFailed, &service,
                             [&](const QString& path, const QString& message) {
                                 reports.failed.append(Name(path) + QStringLiteral(": ") + message);
                             });
            QObject::connect(&service, &ConversionService::stopped, &service, [&] { ++reports.stopped; });
            QObject::connect(&service, &ConversionService::finished, &service,
                             [&](bool success, const QString& error) { reports.end.emplace(success, error); });
            QSignalSpy finished(&service, &ConversionService::finished);
            service.start(list, options);
            // The spy's wait runs an event loop until finished arrives or the time runs out.
            EXPECT_TRUE(finished.wait(WaitMilliseconds));
            return reports;
        }

        QStringList Outputs() const
        {
            // Hidden and system entries are listed too, so every file the batch leaves in the
            // destination is counted, sorted by name.
            return QDir(Destination()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
        }

        QTemporaryDir folder;
        std::vector<std::unique_ptr<HEICFile>> files;
    };

    TEST_F(BatchStopAndFailureTest, GoingOnAfterFailuresConvertsEveryOtherFileAndNamesEachFailure)
    {
        HEICFile* good = Add(QStringLiteral("a.HEIC"));
        HEICFile* broken = Add(QStringLiteral("b.HEIC"), UndecodablePhoto());
        HEICFile* later = Add(QStringLiteral("c.HEIC"));
        HEICFile* alsoBroken = Add(QStringLiteral("d.HEIC"), UndecodablePhoto());

        ConversionService service;
        // The list is given in reverse order, yet the starts come in name order, numbered 1 to 4
        // of 4.
        const Reports reports = Run(service, {alsoBroken, later, broken, good}, true);

        EXPECT_EQ(reports.started, (QStringList{QStringLiteral("a.HEIC 1/4"), QStringLiteral("b.HEIC 2/4"),
                                                QStringLiteral("c.HEIC 3/4"), QStringLiteral("d.HEIC 4/4")}));
        EXPECT_EQ(reports.converted, (QStringList{QStringLiteral("a.HEIC"), QStringLiteral("c.HEIC")}));
        // Both broken files are reported, each with its own message, because the batch goes on
        // after b fails.
        ASSERT_EQ(reports.failed.size(), 2);
        EXPECT_EQ(reports.failed.at(0), QStringLiteral("b.HEIC: No HEVC data"));
        EXPECT_EQ(reports.failed.at(1), QStringLiteral("d.HEIC: No HEVC data"));
        // A batch that fails but goes on to the end never emits stopped.
        EXPECT_EQ(reports.stopped, 0);
        // The end carries the first failure's message, for a caller that shows only one.
        ASSERT_TRUE(reports.end);
        EXPECT_EQ(*reports.end, std::make_pair(false, QStringLiteral("No HEVC data")));
        // Only the two decodable files produce outputs, each named after its source with a .jpg
        // extension.
        EXPECT_EQ(Outputs(), (QStringList{QStringLiteral("a.jpg"), QStringLiteral("c.jpg")}));
    }

    TEST_F(BatchStopAndFailureTest, WithoutGoingOnTheFirstFailureStillEndsTheBatch)
    {
        HEICFile* good = Add(QStringLiteral("a.HEIC"));
        HEICFile* broken = Add(QStringLiteral("b.HEIC"), UndecodablePhoto());
        HEICFile* later = Add(QStringLiteral("c.HEIC"));

        ConversionService service;
        // With continueAfterFailure false, b's failure ends the batch before c starts, and a,
        // converted earlier, keeps its output.
        const Reports reports = Run(service, {good, broken, later}, false);

        EXPECT_EQ(reports.converted, QStringList{QStringLiteral("a.HEIC")});
        EXPECT_EQ(reports.failed, QStringList{QStringLiteral("b.HEIC: No HEVC data")});
        ASSERT_TRUE(reports.end);
        EXPECT_EQ(*reports.end, std::make_pair(false, QStringLiteral("No HEVC data")));
        EXPECT_EQ(Outputs(), QStringList{QStringLiteral("a.jpg")});
    }

    // Cancelled while its first file converts, a batch finishes that file and starts no other:
    // every output is complete, and the end says the batch stopped, without an error.
    TEST_F(BatchStopAndFailureTest, ACancelledBatchFinishesTheFileItConvertsAndStartsNoOther)
    {
        const QList<HEICFile*> list = {Add(QStringLiteral("a.HEIC")), Add(QStringLiteral("b.HEIC")),
                                       Add(QStringLiteral("c.HEIC"))};
        ConversionService service;
        // Connected before Run's own collectors, this cancels as soon as the first file starts,
        // and the batch still completes a.
        QObject::connect(&service, &ConversionService::fileStarted, &service, [&service] { service.cancel(); });
        const Reports reports = Run(service, list, false);

        EXPECT_EQ(reports.started, QStringList{QStringLiteral("a.HEIC 1/3")});
        EXPECT_EQ(reports.converted, QStringList{QStringLiteral("a.HEIC")});
        EXPECT_TRUE(reports.failed.isEmpty());
        // The stopped signal comes exactly once.
        EXPECT_EQ(reports.stopped, 1);
        ASSERT_TRUE(reports.end);
        // A cancelled end has success false and an empty error, which sets it apart from a failed
        // end.
        EXPECT_EQ(*reports.end, std::make_pair(false, QString()));
        EXPECT_EQ(Outputs(), QStringList{QStringLiteral("a.jpg")});
    }

    TEST(TimeLeft, IsEstimatedOnlyOnceTheRunSaysSomething)
    {
        // Elapsed time in milliseconds, the fraction of the run that is done, and the seconds
        // expected, or none when no estimate should be given.
        struct Case
        {
            qint64 elapsed;
            double fraction;
            std::optional<qint64> expected;
        };
        // The estimate scales the elapsed time by what is left over what is done. For example,
        // 3000 ms at 0.25 gives 3000 × 0.75 / 0.25 = 9000 ms, so 9 s, and 60000 ms at 0.1 gives
        // 540 s.
        const Case cases[] = {
            {500, 0.5, std::nullopt},   // too early to tell
            {5000, 0.0, std::nullopt},  // nothing done yet
            {5000, 0.005, std::nullopt},
            {10000, 0.5, 10},
            {3000, 0.25, 9},
            {60000, 0.1, 540},
            {4000, 1.0, 0},
            {4000, 1.5, 0},             // a fraction beyond the end counts as done
        };
        for (const Case& timeCase : cases)
        {
            // Labels any failure with the case's inputs, since every case is checked at the same
            // line.
            SCOPED_TRACE(::testing::Message() << timeCase.elapsed << " ms, " << timeCase.fraction);
            EXPECT_EQ(EstimateSecondsLeft(timeCase.elapsed, timeCase.fraction), timeCase.expected);
        }
    }

    TEST(TimeLeft, IsSaidAsAPersonWouldSayIt)
    {
        // The pairs on either side of each step pin its boundary: 55 against 57 seconds for the
        // switch to minutes, 89 against 90 for rounding minutes, and 59 minutes 29 against 59
        // minutes 31 for the switch to hours. Cases 0, 1 and 6 show that short times are given in
        // multiples of five seconds, never below five.
        const std::pair<qint64, const char*> cases[] = {
            {0, "about 5 seconds left"},
            {1, "about 5 seconds left"},
            {6, "about 10 seconds left"},
            {55, "about 55 seconds left"},
            {57, "about 1 minute left"},
            {60, "about 1 minute left"},
            {89, "about 1 minute left"},
            {90, "about 2 minutes left"},
            {59 * 60 + 29, "about 59 minutes left"},
            {59 * 60 + 31, "about 1 hour left"},
            {3600 + 1700, "about 1 hour left"},
            {3 * 3600, "about 3 hours left"},
        };
        for (const auto& [seconds, expected] : cases)
        {
            // The streamed seconds name the failing case.
            EXPECT_EQ(TimeLeftText(seconds), QString::fromUtf8(expected)) << seconds << " s";
        }
    }
}
