/*
 * Drives real widgets for the drop view, the main window's handling of dropped files, the white
 * view, the wrapping text field and the Open dialog. A drag is simulated by Drag, which sends
 * enter, leave and drop events straight to a widget and reports whether the widget accepted each
 * one, while FileDrag builds the file-URL payload it carries. The window test uses
 * ApplicationTest's own settings and scripted user, and polls the event loop until loading ends.
 * Most other checks read widget state right after a synchronous sendEvent, so they expect the
 * views to react inside the event handler itself.
 */
#include "app/DropView.hpp"
#include "app/MainWindowController.hpp"
#include "app/OpenDialog.hpp"
#include "app/WhiteView.hpp"
#include "app/WrappingTextField.hpp"

#include "tests/app/CoreFixtures.hpp"
#include "tests/app/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QDragEnterEvent>
#include <QTemporaryDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QAction>
#include <QFileSystemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace
{
    using namespace UiTest;

    // Sends a drag over the view as the windowing system would: enter, then leave or drop.
    class Drag
    {
    public:
        // Only references are held, so the widget and the payload must outlive the Drag.
        Drag(QWidget& target, QMimeData& data) : target(target), data(data)
        {
        }

        bool Enter()
        {
            // Copy and move are both offered at the widget's centre; the event's accepted flag
            // after sendEvent tells whether the view took the drag, and that is what Enter
            // returns.
            QDragEnterEvent event(Centre(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &event);
            return event.isAccepted();
        }

        void Leave()
        {
            // A leave event carries no data or position; it only ends whatever drag the view is
            // tracking.
            QDragLeaveEvent event;
            QApplication::sendEvent(&target, &event);
        }

        bool Drop()
        {
            // Like Enter, the result is the event's accepted flag once the view has handled the
            // drop.
            QDropEvent event(Centre(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &event);
            return event.isAccepted();
        }

    private:
        QPoint Centre() const
        {
            // For the 300 x 200 view this gives (150, 100), well inside the widget.
            return QPoint(target.width() / 2, target.height() / 2);
        }

        QWidget& target;
        QMimeData& data;
    };

    // The caller owns the returned QMimeData, which the tests wrap in a unique_ptr; each path
    // becomes a file URL, and a folder path works too, as the main window test shows.
    QMimeData* FileDrag(const QStringList& paths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : paths)
        {
            urls.append(QUrl::fromLocalFile(path));
        }
        data->setUrls(urls);
        return data;
    }

    // withFiles chooses a file-URL payload over plain text, ownerAnswer is what the onDrag
    // callback returns, expectOffered says whether onDrag is called at all, and expectAccepted
    // whether the enter is accepted and the indicator shown.
    struct DragCase
    {
        const char* name;
        bool withFiles;
        Qt::DropAction ownerAnswer;
        bool expectOffered;
        bool expectAccepted;
    };

    TEST(DropViewTest, ADragShowsTheIndicatorOnlyWhileTheOwnerAcceptsIt)
    {
        // In the text-only case offers stays 0: the view turns away a payload without file URLs
        // before it ever asks its owner.
        const std::vector<DragCase> cases = {
            {"files, accepted", true, Qt::CopyAction, true, true},
            {"files, refused", true, Qt::IgnoreAction, true, false},
            {"text only", false, Qt::CopyAction, false, false},
        };
        for (const DragCase& dragCase : cases)
        {
            SCOPED_TRACE(dragCase.name);
            // A fresh view for each case, so dragging state and the signal count never carry over
            // between cases.
            DropView view;
            view.resize(300, 200);
            view.show();
            EXPECT_FALSE(view.isDragging());
            EXPECT_FALSE(view.indicator()->isVisible());

            int offers = 0;
            QStringList dropped;
            view.setOnDrag([&](const QMimeData&) {
                ++offers;
                return dragCase.ownerAnswer;
            });
            view.setOnDrop([&](const QMimeData& data) {
                for (const QUrl& url : data.urls())
                {
                    dropped.append(url.toLocalFile());
                }
                return true;
            });

            // The text-only payload starts as an empty QMimeData and is given its text just below.
            const std::unique_ptr<QMimeData> data(dragCase.withFiles ? FileDrag({QStringLiteral("/photos/a.heic")})
                                                                     : new QMimeData);
            if (!dragCase.withFiles)
            {
                data->setText(QStringLiteral("some words"));
            }
            // The spy is made after the callbacks are set, so it counts only changes caused by the
            // drags that follow.
            QSignalSpy dragging(&view, &DropView::draggingChanged);
            Drag drag(view, *data);

            EXPECT_EQ(drag.Enter(), dragCase.expectAccepted);
            EXPECT_EQ(offers, dragCase.expectOffered ? 1 : 0);
            EXPECT_EQ(view.isDragging(), dragCase.expectAccepted);
            EXPECT_EQ(view.indicator()->isVisible(), dragCase.expectAccepted);
            // The indicator covers the whole view; its geometry is checked even when it is hidden.
            EXPECT_EQ(view.indicator()->geometry(), view.rect());

            // A leave must clear both the dragging state and the indicator, even when the enter
            // was refused.
            drag.Leave();
            EXPECT_FALSE(view.isDragging());
            EXPECT_FALSE(view.indicator()->isVisible());

            if (dragCase.expectAccepted)
            {
                // A second enter is needed because the leave above ended the first drag.
                ASSERT_TRUE(drag.Enter());
                EXPECT_TRUE(drag.Drop());
                EXPECT_FALSE(view.isDragging());
                EXPECT_EQ(dropped, QStringList{QStringLiteral("/photos/a.heic")});
                // Four changes in all: on at the first enter, off at the leave, on at the second
                // enter, off at the drop.
                EXPECT_EQ(dragging.count(), 4);
            }
        }
    }

    TEST(DropViewTest, TheIndicatorNeverTakesClicksFromTheContent)
    {
        DropView view;
        // Being transparent for mouse events lets clicks pass through the indicator to the widgets
        // beneath it.
        EXPECT_TRUE(view.indicator()->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_TRUE(view.acceptDrops());
    }

    class MainWindowDropTest : public ApplicationTest
    {
    };

    TEST_F(MainWindowDropTest, FilesDroppedOnTheWindowAreListed)
    {
        // The drop carries the folder, not the two photos, so the window itself must expand it
        // into two files.
        const QString folder = Path(QStringLiteral("dropped"));
        ASSERT_TRUE(QDir().mkpath(folder));
        AppTest::WriteHEICPhoto(folder + QStringLiteral("/IMG_1.HEIC"), {});
        AppTest::WriteHEICPhoto(folder + QStringLiteral("/IMG_2.HEIC"), {});

        MainWindowController window(*preferences, user);
        window.show();
        const std::unique_ptr<QMimeData> data(FileDrag({folder}));
        Drag drag(*window.dropView(), *data);
        ASSERT_TRUE(drag.Enter());
        EXPECT_TRUE(window.dropView()->isDragging());
        ASSERT_TRUE(drag.Drop());
        // Loading is asynchronous, so the event loop is run until loading has ended and both files
        // are listed, for at most WaitMilliseconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isLoading() && window.files().size() == 2; }, WaitMilliseconds));
        EXPECT_FALSE(window.dropView()->isDragging());
        // One drop of a folder holding two photos records exactly one "Add Files" event, not one
        // per photo.
        EXPECT_EQ(RecordedEvents(QStringLiteral("Add Files")).size(), 1U);
    }

    TEST(WhiteViewTest, PaintsWhiteOrDarkGreyByThePalette)
    {
        // The palette's Window colour picks the fill: a light grey of 239 gives pure white, a dark
        // grey of 53 gives a grey of a tenth of full intensity.
        QPalette light;
        light.setColor(QPalette::Window, QColor(239, 239, 239));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(53, 53, 53));
        const std::vector<std::pair<QPalette, QColor>> cases = {
            {light, QColor(255, 255, 255)},
            {dark, QColor::fromRgbF(0.1, 0.1, 0.1)},
        };
        for (const auto& [palette, expected] : cases)
        {
            SCOPED_TRACE(expected.name().toStdString());
            WhiteView view;
            view.setPalette(palette);
            view.resize(40, 30);
            // grab renders the widget without showing it; the centre and the corner are both read,
            // so the fill must reach the edges.
            const QImage painted = view.grab().toImage();
            EXPECT_EQ(painted.pixelColor(20, 15).rgb(), expected.rgb());
            EXPECT_EQ(painted.pixelColor(0, 0).rgb(), expected.rgb());
        }
    }

    TEST(WrappingTextFieldTest, ReportsItsWidthAndTheHeightItsTextNeedsThere)
    {
        const QString text = QStringLiteral(
            "Brivant HEIC Converter now packs powerful video conversion capabilities and has been renamed "
            "Brivant Converter to reflect this improvement.");
        // In a layout of a shown window, as the announcement window holds it.
        QWidget window;
        // Zero margins make the field as wide as the window, and the stretch below takes spare
        // height, so the field gets only the height its text needs.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* field = new WrappingTextField(text);
        layout->addWidget(field);
        layout->addStretch(1);
        window.resize(700, 600);
        window.show();
        // One line's height gives the lower bound checked after the narrowest width.
        const int lineHeight = field->fontMetrics().height();

        int previousHeight = 0;
        for (const int width : {600, 300, 150})
        {
            SCOPED_TRACE(width);
            // activate applies the new size to the layout now rather than on a later event, so the
            // field's geometry is current when it is read.
            window.resize(width, 600);
            layout->activate();
            const QSize size = field->intrinsicContentSize();
            EXPECT_EQ(size.width(), width);
            EXPECT_EQ(size.height(), field->heightForWidth(width));
            // Narrower means more lines, and the layout gives the field every one of them.
            EXPECT_GT(size.height(), previousHeight);
            EXPECT_EQ(field->height(), size.height());
            previousHeight = size.height();
        }
        // At 150 pixels the text needs at least three lines.
        EXPECT_GE(previousHeight, 3 * lineHeight);

        // Wider again: fewer lines, not the height of the narrowest width.
        window.resize(600, 600);
        layout->activate();
        // Shrinking back to the wider width's height shows the field is not held at the largest
        // height it once had.
        EXPECT_LT(field->height(), previousHeight);

        field->setWordWrap(false);
        // With wrapping off, the intrinsic size falls back to QLabel's own size hint, called by
        // qualified name to bypass any override.
        EXPECT_EQ(field->intrinsicContentSize(), field->QLabel::sizeHint());
    }

    // The Open dialog only chooses: no folder can be made (button or context menu), and nothing
    // in the list can be renamed or deleted.
    TEST(OpenDialogTest, CannotCreateFolders)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        OpenDialog dialog;
        dialog.setDirectory(folder.path());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

        EXPECT_TRUE(dialog.testOption(QFileDialog::ReadOnly));
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
        // The button is found by the object name of Qt's widget-based dialog; the assertion fails
        // if the dialog has no such child.
        auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton"));
        ASSERT_NE(newFolder, nullptr);
        EXPECT_FALSE(newFolder->isEnabled());
        // The context menu offers its entry only while the button is visible.
        EXPECT_FALSE(newFolder->isVisible());
        bool sawNewFolderAction = false;
        for (QAction* action : dialog.findChildren<QAction*>())
        {
            // Mnemonic ampersands are removed and case ignored, so a text such as "&New Folder"
            // still matches.
            if (action->text().remove(QLatin1Char('&')).contains(QStringLiteral("New Folder"), Qt::CaseInsensitive))
            {
                sawNewFolderAction = true;
                EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
            }
        }
        // Requiring at least one matching action keeps the loop above from passing with nothing
        // checked.
        EXPECT_TRUE(sawNewFolderAction);
        auto* model = dialog.findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        // A read-only model refuses renames and deletions in the list.
        EXPECT_TRUE(model->isReadOnly());
        dialog.reject();
        // After the dialog is rejected the temporary folder is still empty, so nothing was made in
        // it.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{});
    }

    // The Open dialog starts where photos are kept, the user's Pictures folder, and offers
    // every photo extension, .hif included, in either case.
    TEST(OpenDialogTest, StartsInPicturesAndOffersEveryPhotoExtension)
    {
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        // A folder name that no platform uses by default shows that the dialog follows the
        // configured Pictures folder.
        const QString pictures = home.filePath(QStringLiteral("My Photos"));
        ASSERT_TRUE(QDir().mkpath(pictures));
        const QString configuration = home.filePath(QStringLiteral("config"));
        ASSERT_TRUE(QDir().mkpath(configuration));
        {
            // Qt's standard paths read the user's folders from user-dirs.dirs under
            // XDG_CONFIG_HOME; the braces close the file so it is complete before the dialog reads
            // it.
            QFile dirs(configuration + QStringLiteral("/user-dirs.dirs"));
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write("XDG_PICTURES_DIR=\"" + QFile::encodeName(pictures) + "\"\n");
        }
        // The previous value is restored right after the dialog is built, since the starting
        // folder is taken at construction.
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configuration));
        OpenDialog dialog;
        // isNull tells an unset variable from one set to an empty value, so an unset variable is
        // restored as unset.
        if (previous.isNull())
        {
            qunsetenv("XDG_CONFIG_HOME");
        }
        else
        {
            qputenv("XDG_CONFIG_HOME", previous);
        }
        EXPECT_EQ(dialog.directory().absolutePath(), QDir(pictures).absolutePath());

        const QStringList names = {QStringLiteral("a.heic"), QStringLiteral("b.HEIF"), QStringLiteral("c.hif"),
                                   QStringLiteral("d.HIF"), QStringLiteral("e.avif"), QStringLiteral("f.txt")};
        for (const QString& name : names)
        {
            QFile file(QDir(pictures).filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // The first name filter is applied to the Pictures folder through QDir; sorted by name,
        // the five photos match and f.txt does not.
        const QStringList offered =
            QDir(pictures).entryList(QDir::nameFiltersFromString(dialog.nameFilters().front()), QDir::Files, QDir::Name);
        EXPECT_EQ(offered, names.mid(0, 5));
    }
}
