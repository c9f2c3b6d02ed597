/*
 * Drives the batch controls of a main window: removing listed files, cancelling, closing or
 * quitting during a conversion, the per-photo progress text, going on after failed files, and the
 * layout at the smallest size. The fixture builds windows on folders of written photos and
 * converts them into an "out" folder, with the scripted user answering the folder question.
 * AtFirstProgress hooks an action onto the first progress report, so that action runs while a
 * batch is actually converting. Tests that loop over cases delete their input and output folders
 * at the end of each case, so every case starts from the same files.
 */
#include "app/FileListModel.hpp"
#include "app/HEICFile.hpp"
#include "app/MainWindowController.hpp"

#include "tests/app/CoreFixtures.hpp"
#include "tests/app/UiMainWindowFixture.hpp"
#include "tests/app/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

#include <functional>

namespace
{
    using namespace UiTest;
    using AppTest::WriteBytes;
    using AppTest::WriteHEICPhoto;

    // Adds to the main-window fixture a destination folder, a window prefilled with photos, and
    // helpers for reading outputs and reacting mid-conversion.
    class BatchControlTest : public MainWindowTest
    {
    protected:
        void SetUp() override
        {
            MainWindowTest::SetUp();
            // Each test gets an empty "out" folder under the fixture's path as the conversion
            // destination.
            destination = Path(QStringLiteral("out"));
            ASSERT_TRUE(QDir().mkpath(destination));
        }

        // A shown, active window listing photos IMG_1.HEIC to IMG_count.HEIC.
        std::unique_ptr<MainWindowController> WindowWithPhotos(int count)
        {
            // Builds the names IMG_1.HEIC up to IMG_count.HEIC. For count 3 that gives three
            // names, which PhotoFolder writes into "in".
            QStringList names;
            for (int index = 1; index <= count; ++index)
            {
                names.append(QStringLiteral("IMG_%1.HEIC").arg(index));
            }
            auto window = MakeWindow();
            // AddAndWait returns only after the files are listed, so callers can select rows right
            // away.
            AddAndWait(*window, {PhotoFolder(QStringLiteral("in"), names)});
            // The window is activated and waited on, because key presses such as Delete and Escape
            // need an active window to reach their targets.
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
            return window;
        }

        // Every entry in the destination, hidden ones included: nothing half-written may hide there.
        QStringList Outputs() const
        {
            // Sorting by name makes comparisons with fixed lists independent of directory order.
            // Dot entries are left out so an empty folder gives an empty list.
            return QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                               QDir::Name);
        }

        // Runs action once, at the first progress report of the conversion started next.
        static void AtFirstProgress(MainWindowController& window, std::function<void()> action)
        {
            // The flag is shared and captured by value, so it lives as long as the connection.
            // After the first call, the connection stays but does nothing.
            auto done = std::make_shared<bool>(false);
            QObject::connect(&window, &MainWindowController::conversionProgressChanged, &window, [done, action] {
                if (!*done)
                {
                    *done = true;
                    action();
                }
            });
        }

        // Returns null when the window has no child named fileList; callers assert on that.
        QListView* List(MainWindowController& window) const
        {
            return window.findChild<QListView*>(QStringLiteral("fileList"));
        }

        QString destination;
    };

    struct RemoveCase
    {
        const char* name;
        std::function<void(MainWindowController&, QListView&)> remove;
    };

    // Delete, Backspace and the list's context menu remove the selected files, and only those.
    TEST_F(BatchControlTest, TheSelectedFilesLeaveTheList)
    {
        // Three routes to the same removal. Each should remove exactly the selected rows.
        const std::vector<RemoveCase> cases = {
            {"Delete", [](MainWindowController&, QListView& list) { QTest::keyClick(&list, Qt::Key_Delete); }},
            {"Backspace", [](MainWindowController&, QListView& list) { QTest::keyClick(&list, Qt::Key_Backspace); }},
            {"context menu",
             [](MainWindowController& window, QListView& list) {
                 // With ActionsContextMenu, the list's own actions form its menu. Triggering the
                 // action directly stands in for picking it from that menu.
                 ASSERT_EQ(list.contextMenuPolicy(), Qt::ActionsContextMenu);
                 ASSERT_TRUE(list.actions().contains(window.removeFromListAction()));
                 window.removeFromListAction()->trigger();
             }},
        };
        for (const RemoveCase& removeCase : cases)
        {
            SCOPED_TRACE(removeCase.name);
            const auto window = WindowWithPhotos(3);
            QListView* list = List(*window);
            ASSERT_NE(list, nullptr);
            QAction* remove = window->removeFromListAction();
            EXPECT_EQ(remove->text(), QStringLiteral("Remove from List"));
            EXPECT_FALSE(remove->isEnabled());

            // The list gets focus so the key presses reach it as a user's would.
            list->setFocus();
            QItemSelectionModel* selection = list->selectionModel();
            // Rows 0 and 2 are selected, so only IMG_2.HEIC should remain once they are removed.
            selection->select(window->arrayController()->index(0), QItemSelectionModel::Select);
            selection->select(window->arrayController()->index(2), QItemSelectionModel::Select);
            EXPECT_TRUE(remove->isEnabled());
            removeCase.remove(*window, *list);

            EXPECT_EQ(ListedNames(*window), QStringList{QStringLiteral("IMG_2.HEIC")});
            EXPECT_FALSE(remove->isEnabled());
            // The inputs are deleted so the next case's WindowWithPhotos writes fresh ones.
            QDir(Path(QStringLiteral("in"))).removeRecursively();
        }
    }

    // A running batch keeps its files: removing is off until it ends.
    TEST_F(BatchControlTest, NothingIsRemovedWhileConverting)
    {
        const auto window = WindowWithPhotos(2);
        QListView* list = List(*window);
        // Everything is selected, so removal would empty the list if it were allowed during the
        // batch.
        list->selectAll();
        // Starting at true makes the check below fail if the progress callback never ran.
        bool enabledWhileConverting = true;
        AtFirstProgress(*window, [&] {
            enabledWhileConverting = window->removeFromListAction()->isEnabled();
            // A direct call, bypassing the disabled action, must leave both files listed too.
            window->removeSelectedFiles();
            EXPECT_EQ(window->files().size(), 2);
        });
        ConvertAndWait(*window, *user, destination);
        EXPECT_FALSE(enabledWhileConverting);
    }

    struct CancelCase
    {
        const char* name;
        std::function<void(MainWindowController&)> cancel;
    };

    // Cancelled while its first photo converts, the batch writes that photo completely and no
    // other; the photos not converted stay listed and the alert says how many were converted.
    TEST_F(BatchControlTest, CancellingStopsAfterThePhotoBeingConverted)
    {
        const std::vector<CancelCase> cases = {
            {"Cancel button",
             [](MainWindowController& window) {
                 auto* button = window.findChild<QPushButton*>(QStringLiteral("cancelButton"));
                 ASSERT_NE(button, nullptr);
                 ASSERT_TRUE(button->isVisible());
                 EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
                 QTest::mouseClick(button, Qt::LeftButton);
             }},
            {"Escape",
             [](MainWindowController& window) {
                 // Escape goes to the focused widget, or to the window itself when nothing has
                 // focus.
                 QWidget* focus = window.focusWidget() != nullptr ? window.focusWidget() : &window;
                 QTest::keyClick(focus, Qt::Key_Escape);
             }},
        };
        for (const CancelCase& cancelCase : cases)
        {
            SCOPED_TRACE(cancelCase.name);
            user->alerts.clear();
            const auto window = WindowWithPhotos(3);
            AtFirstProgress(*window, [&] { cancelCase.cancel(*window); });
            ConvertAndWait(*window, *user, destination);

            // Only IMG_1's output exists. Hidden entries are counted too, so no half-written
            // second output can hide there.
            EXPECT_EQ(Outputs(), QStringList{QStringLiteral("IMG_1.jpg")});
            EXPECT_EQ(ListedNames(*window), (QStringList{QStringLiteral("IMG_2.HEIC"), QStringLiteral("IMG_3.HEIC")}));
            ASSERT_EQ(user->alerts.size(), 1U);
            const UserInteraction::Alert& alert = user->alerts.front().alert;
            EXPECT_EQ(alert.messageText, QStringLiteral("Conversion Cancelled"));
            EXPECT_EQ(alert.informativeText, QStringLiteral("1 photo was converted before the conversion was cancelled."));
            // The alert offers a second button besides OK.
            EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Show Files")}));
            QDir(Path(QStringLiteral("in"))).removeRecursively();
            QDir(destination).removeRecursively();
            // The destination is recreated because the fixture created it only once, in SetUp.
            ASSERT_TRUE(QDir().mkpath(destination));
        }
    }

    // answer is the index of the button picked in the "Stop Converting?" alert. outputs and
    // alertTitles are what should be found once the batch ends.
    struct CloseCase
    {
        const char* name;
        int answer;
        bool windowStays;
        QStringList outputs;
        QStringList alertTitles;
    };

    // Closing a converting window asks first. Keeping on converts everything with the window
    // still there; stopping finishes the photo being converted, then closes the window.
    TEST_F(BatchControlTest, ClosingDuringAConversionAsksFirst)
    {
        // Keeping on converts all three photos and then shows the completion alert. Stopping
        // leaves one output and shows only the question, with no completion alert.
        const std::vector<CloseCase> cases = {
            {"keep converting", 0, true,
             {QStringLiteral("IMG_1.jpg"), QStringLiteral("IMG_2.jpg"), QStringLiteral("IMG_3.jpg")},
             {QStringLiteral("Stop Converting?"), QStringLiteral("Conversion Successfull")}},
            {"stop and close", 1, false, {QStringLiteral("IMG_1.jpg")}, {QStringLiteral("Stop Converting?")}},
        };
        for (const CloseCase& closeCase : cases)
        {
            SCOPED_TRACE(closeCase.name);
            user->alerts.clear();
            user->alertAnswer = closeCase.answer;
            const auto window = WindowWithPhotos(3);
            // Counts windowWillClose, which should fire only when the window really closes.
            QSignalSpy closing(window.get(), &MainWindowController::windowWillClose);
            bool visibleAfterClose = false;
            AtFirstProgress(*window, [&] {
                // Closing only asks at first, so the window is still visible right after the
                // request, even when the answer is to stop.
                window->close();
                visibleAfterClose = window->isVisible();
            });
            ConvertAndWait(*window, *user, destination);

            // Even the stopping case must still be visible here, which shows that closing waits
            // for the current photo.
            EXPECT_TRUE(visibleAfterClose);
            EXPECT_EQ(window->isVisible(), closeCase.windowStays);
            EXPECT_EQ(closing.count(), closeCase.windowStays ? 0 : 1);
            EXPECT_EQ(Outputs(), closeCase.outputs);
            QStringList titles;
            for (const ScriptedInteraction::ShownAlert& shown : user->alerts)
            {
                titles.append(shown.alert.messageText);
            }
            EXPECT_EQ(titles, closeCase.alertTitles);
            ASSERT_FALSE(user->alerts.empty());
            EXPECT_EQ(user->alerts.front().alert.buttons,
                      (QStringList{QStringLiteral("Keep Converting"), QStringLiteral("Stop and Close")}));
            QDir(Path(QStringLiteral("in"))).removeRecursively();
            QDir(destination).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(destination));
        }
    }

    // Which photo of how many is converted, shown beside the progress.
    TEST_F(BatchControlTest, ProgressSaysWhichPhotoOfHowMany)
    {
        const auto window = WindowWithPhotos(3);
        auto* detail = window->findChild<QLabel*>(QStringLiteral("progressDetailLabel"));
        ASSERT_NE(detail, nullptr);
        QStringList shown;
        QObject::connect(window.get(), &MainWindowController::conversionProgressChanged, window.get(), [&] {
            // Only the part before the first comma is kept; for "Photo 2 of 3, …" that is "Photo 2
            // of 3". Repeats in a row are dropped because each photo reports progress many times.
            const QString photo = detail->text().section(QLatin1Char(','), 0, 0);
            if (shown.isEmpty() || shown.back() != photo)
            {
                shown.append(photo);
            }
        });
        ConvertAndWait(*window, *user, destination);
        EXPECT_EQ(shown, (QStringList{QStringLiteral("Photo 1 of 3"), QStringLiteral("Photo 2 of 3"),
                                      QStringLiteral("Photo 3 of 3")}));
    }

    // Bad files and good ones in one folder: with "Continue when a file fails" the good ones are
    // converted and leave the list, the bad ones stay, each marked with its message, and the
    // alert counts both. Off, the first failure ends the batch as before.
    TEST_F(BatchControlTest, GoingOnAfterFailuresConvertsTheGoodFilesAndMarksTheBadOnes)
    {
        // Names sort as A to F, so the listing order below is fixed.
        const QString source = PhotoFolder(QStringLiteral("in"), {QStringLiteral("A_good.HEIC"), QStringLiteral("D_good.HEIC")});
        WriteHEICPhoto(source + QStringLiteral("/B_broken.HEIC"), AppTest::UndecodablePhoto());
        WriteHEICPhoto(source + QStringLiteral("/C_broken.HEIC"), AppTest::UndecodablePhoto());
        // Files the engine cannot even open are never listed; adding them warns.
        const QString cut = source + QStringLiteral("/E_cut.HEIC");
        // A real photo cut to three fifths of its size; a 1000-byte file, for example, keeps 600
        // bytes. This one and the text file below are the two that adding should reject.
        WriteHEICPhoto(cut, AppTest::PlainPhoto(AppTest::Picture{256, 256}));
        {
            QFile file(cut);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.resize(file.size() * 3 / 5));
        }
        WriteBytes(source + QStringLiteral("/F_text.heic"), "not a photo\n");

        const auto window = MakeWindow();
        auto* setting = window->findChild<QCheckBox*>(QStringLiteral("continueAfterFailureBox"));
        ASSERT_NE(setting, nullptr);
        EXPECT_EQ(setting->text(), QStringLiteral("Continue when a file fails"));
        EXPECT_FALSE(setting->isChecked());
        // A click changes the preference at once, before any conversion.
        setting->click();
        EXPECT_TRUE(preferences->continueAfterFailure());

        AddAndWait(*window, {source});
        // Only A to D are listed, in name order. The single Warning alert is for the two files
        // that could not be added.
        ASSERT_EQ(ListedNames(*window), (QStringList{QStringLiteral("A_good.HEIC"), QStringLiteral("B_broken.HEIC"),
                                                     QStringLiteral("C_broken.HEIC"), QStringLiteral("D_good.HEIC")}));
        ASSERT_EQ(user->alerts.size(), 1U);
        EXPECT_EQ(user->alerts.front().alert.messageText, QStringLiteral("Warning"));
        user->alerts.clear();
        // Events are cleared so that only this batch's error events are counted below.
        ClearRecordedEvents();
        ConvertAndWait(*window, *user, destination);

        EXPECT_EQ(Outputs(), (QStringList{QStringLiteral("A_good.jpg"), QStringLiteral("D_good.jpg")}));
        EXPECT_EQ(ListedNames(*window), (QStringList{QStringLiteral("B_broken.HEIC"), QStringLiteral("C_broken.HEIC")}));
        EXPECT_EQ(window->files().at(0)->failure(), QStringLiteral("No HEVC data"));
        EXPECT_EQ(window->files().at(1)->failure(), QStringLiteral("No HEVC data"));
        ASSERT_EQ(user->alerts.size(), 1U);
        const UserInteraction::Alert& alert = user->alerts.front().alert;
        EXPECT_EQ(alert.messageText, QStringLiteral("Some Files Failed"));
        EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("2 photos converted, 2 failed.")))
            << alert.informativeText.toStdString();
        // Two files failed, yet only one "Convert Error" event is recorded for the batch.
        EXPECT_EQ(RecordedEvents(QStringLiteral("Convert Error")).size(), 1U);

        // Off again: the next batch ends at its first failure, and the file after it is not tried.
        setting->click();
        EXPECT_FALSE(preferences->continueAfterFailure());
        user->alerts.clear();
        ConvertAndWait(*window, *user, destination);
        ASSERT_EQ(user->alerts.size(), 1U);
        EXPECT_EQ(user->alerts.front().alert.messageText, QStringLiteral("Conversion Failed"));
        // B fails first and ends the batch. C keeps no failure mark, though it was marked in the
        // previous batch, so it was not tried this time.
        EXPECT_EQ(window->files().at(0)->failure(), QStringLiteral("No HEVC data"));
        EXPECT_TRUE(window->files().at(1)->failure().isEmpty());
    }

    // The real samples with damaged copies beside them, as a user's folder might hold them.
    TEST_F(BatchControlTest, GoingOnAfterFailuresConvertsEveryGoodSample)
    {
        // The samples folder comes from the build. Without it, the test is skipped rather than
        // failed.
        const QDir samples(QStringLiteral(HEIC_SAMPLES_DIR));
        const QStringList photoPatterns = {QStringLiteral("*.heic"), QStringLiteral("*.heif"), QStringLiteral("*.hif"),
                                           QStringLiteral("*.avif")};
        // These copies are never expected to convert, so they are kept out of the good list.
        const QStringList damagedSamples = {QStringLiteral("corrupted.heic"), QStringLiteral("truncated.heic"),
                                            QStringLiteral("empty.heic")};
        const QString autumn = samples.filePath(QStringLiteral("autumn_1440x960.heic"));
        if (!QFile::exists(autumn))
        {
            GTEST_SKIP() << "the samples are not available";
        }
        const QString folder = Path(QStringLiteral("photos"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QStringList good;
        for (const QString& name : samples.entryList(photoPatterns, QDir::Files))
        {
            ASSERT_TRUE(QFile::copy(samples.filePath(name), QDir(folder).filePath(name)));
            if (!damagedSamples.contains(name))
            {
                good.append(name);
            }
        }
        QFile original(autumn);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        // The first half of a good sample stands in for a file cut off during copying.
        WriteBytes(QDir(folder).filePath(QStringLiteral("autumn_cut.heic")), original.read(original.size() / 2));
        WriteBytes(QDir(folder).filePath(QStringLiteral("notes.heic")), "not a photo at all\n");
        const QStringList damaged = {QStringLiteral("autumn_cut.heic"), QStringLiteral("corrupted.heic"),
                                     QStringLiteral("truncated.heic")};

        preferences->setContinueAfterFailure(true);
        // The checks below look for .png outputs for this format value.
        preferences->setFormat(1);
        const auto window = MakeWindow();
        AddAndWait(*window, {folder});
        // Every good sample is listed; of the damaged ones, those the engine cannot open are
        // left out, and the text file too, which warns.
        ASSERT_EQ(user->alerts.size(), 1U);
        EXPECT_EQ(user->alerts.front().alert.messageText, QStringLiteral("Warning"));
        for (const QString& name : good)
        {
            EXPECT_TRUE(ListedNames(*window).contains(name)) << name.toStdString();
        }
        user->alerts.clear();
        // Ten minutes, because the real samples convert far more slowly than the small fixtures.
        constexpr int SamplesMilliseconds = 600000;
        ConvertAndWait(*window, *user, destination, SamplesMilliseconds);

        for (const QString& name : good)
        {
            SCOPED_TRACE(name.toStdString());
            const QString output = QDir(destination).filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".png"));
            EXPECT_TRUE(QFile::exists(output));
        }
        // What is left listed is damaged, and marked.
        for (const HEICFile* file : window->files())
        {
            SCOPED_TRACE(file->name().toStdString());
            EXPECT_TRUE(damaged.contains(file->name()));
            EXPECT_FALSE(file->failure().isEmpty());
        }
        // Exactly one output per good sample, so no damaged file left anything in the destination.
        EXPECT_EQ(Outputs().size(), good.size());
        ASSERT_EQ(user->alerts.size(), 1U);
        // The damaged files that the engine could open stay listed as failures. If none of them
        // could be opened, nothing is left and the batch counts as a full success.
        EXPECT_EQ(user->alerts.front().alert.messageText,
                  window->files().isEmpty() ? QStringLiteral("Conversion Successfull") : QStringLiteral("Some Files Failed"));
    }

    // At the window's smallest size every control, the progress display and its Cancel button
    // included, has at least the room it asks for and none overlaps another.
    TEST_F(BatchControlTest, AtTheSmallestSizeNoControlIsCutOrCovered)
    {
        // The layout is measured during a conversion so that the progress bar and Cancel button
        // are shown.
        const auto window = WindowWithPhotos(1);
        // Set only if the callback runs to its end. A fatal assertion inside the lambda returns
        // early, which leaves this false and fails the final check.
        bool checked = false;
        AtFirstProgress(*window, [&] {
            // Resizing alone does not place children right away. Activating the layout and
            // flushing pending layout requests makes the geometry final before it is measured.
            window->resize(window->minimumSize());
            window->centralWidget()->layout()->activate();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            const QList<QWidget*> controls = {
                window->findChild<QWidget*>(QStringLiteral("formatBox")),
                window->findChild<QWidget*>(QStringLiteral("maximumSizeBox")),
                window->findChild<QWidget*>(QStringLiteral("qualitySlider")),
                window->findChild<QWidget*>(QStringLiteral("qualitySpinBox")),
                window->findChild<QWidget*>(QStringLiteral("keepEXIFBox")),
                window->findChild<QWidget*>(QStringLiteral("stripLocationBox")),
                window->findChild<QWidget*>(QStringLiteral("continueAfterFailureBox")),
                window->findChild<QWidget*>(QStringLiteral("progressBar")),
                window->findChild<QWidget*>(QStringLiteral("cancelButton")),
                window->findChild<QWidget*>(QStringLiteral("convertButton")),
                window->findChild<QWidget*>(QStringLiteral("aboutLink")),
                window->findChild<QWidget*>(QStringLiteral("promoView")),
                window->findChild<QWidget*>(QStringLiteral("fileList")),
                window->findChild<QWidget*>(QStringLiteral("countLabel")),
            };
            const QRect area = window->centralWidget()->rect();
            QList<QRect> placed;
            for (QWidget* control : controls)
            {
                ASSERT_NE(control, nullptr);
                SCOPED_TRACE(control->objectName().toStdString());
                ASSERT_TRUE(control->isVisible());
                // Each control's rectangle is taken in central-widget coordinates, so all the
                // rectangles can be compared with each other and with the area.
                const QRect frame(control->mapTo(window->centralWidget(), QPoint(0, 0)), control->size());
                EXPECT_TRUE(area.contains(frame));
                // The room a control asks for is the larger of its minimum size hint and its
                // explicit minimum, dimension by dimension.
                const QSize wanted = control->minimumSizeHint().expandedTo(control->minimumSize());
                EXPECT_GE(control->width(), wanted.width());
                // Wrapped text needs the height its lines take at the width it got.
                EXPECT_GE(control->height(), control->hasHeightForWidth() ? control->heightForWidth(control->width())
                                                                          : wanted.height());
                // Each control is compared with every control placed before it, so each pair is
                // checked once.
                for (const QRect& other : placed)
                {
                    EXPECT_FALSE(frame.intersects(other));
                }
                placed.append(frame);
            }
            checked = true;
        });
        ConvertAndWait(*window, *user, destination);
        EXPECT_TRUE(checked);
    }
}
