/*
 * Runs the main window. Added or dropped paths are examined on a background queue and the HEIC
 * files found are listed. The settings controls mirror Preferences in both directions. Convert
 * asks for a folder, copies the list into a Batch and hands it to a ConversionService of its own.
 * The service's signals update that Batch and the progress display; when it finishes, the
 * converted files leave the list, an alert is chosen and, once no batch is left, the converting
 * state ends. While converting, the controls are disabled, closing and disposal wait, and a
 * QEventLoopLocker keeps the application from quitting.
 */
#include "app/MainWindowController.hpp"

#include "app/BatchOptions.hpp"
#include "app/ConversionService.hpp"
#include "app/DropView.hpp"
#include "app/FileListModel.hpp"
#include "app/FormatSetting.hpp"
#include "app/HEICFile.hpp"
#include "app/orrin/OREvent.hpp"
#include "app/platform/DispatchQueue.hpp"
#include "app/platform/FolderBookmark.hpp"
#include "app/Preferences.hpp"
#include "app/TimeLeft.hpp"
#include "app/UserInteraction.hpp"
#include "app/WhiteView.hpp"
#include "app/WrappingTextField.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoopLocker>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace
{
    // The progress bar's range: a fraction of 0.4237 shows as 423 steps.
    constexpr int ProgressSteps = 1000;
    // The range of both the quality slider and the spin box.
    constexpr int MaximumQuality = 100;

    // What one addFiles call found.
    struct Examination
    {
        // The files that opened, in examination order, owned here until the list takes them.
        std::vector<std::unique_ptr<HEICFile>> accepted;
        // Set when any candidate failed to open; it leads to a single warning per add.
        bool someRejected = false;
    };

    // HEICFile::create tests the file with the engine; a null result counts as a rejection.
    void examinePath(const QString& path, const std::optional<QString>& foundIn, Examination& examination)
    {
        if (std::unique_ptr<HEICFile> file = HEICFile::create(path, foundIn))
        {
            examination.accepted.push_back(std::move(file));
        }
        else
        {
            examination.someRejected = true;
        }
    }

    // Runs on a background thread. Every file below a folder is examined, hidden ones and those
    // in sub-folders included; folders themselves are no candidates, so they never count as
    // files that were not recognised. The files of a folder are taken in path order, so the
    // list does not depend on the order the file system happens to keep. Links to folders are not
    // followed, so every file found lies in a real sub-folder of the added one, which its
    // conversion keeps.
    Examination examine(const QStringList& paths)
    {
        Examination examination;
        for (const QString& path : paths)
        {
            const QFileInfo info(path);
            if (info.isDir())
            {
                // All entries are gathered first, so that the sort covers the whole tree and not
                // one folder at a time.
                QStringList entries;
                QDirIterator iterator(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (iterator.hasNext())
                {
                    entries.append(iterator.next());
                }
                // The sort compares the path text case-sensitively, so "/x/B.heic" comes before
                // "/x/a.heic".
                entries.sort();
                const QDir folder(path);
                for (const QString& entry : entries)
                {
                    // foundIn is the file's folder relative to the added one: for the folder
                    // "/p/Photos" and the entry "/p/Photos/2020/a.heic" it is "2020", and empty
                    // for a file directly in the folder, as HEICFile expects.
                    examinePath(entry, folder.relativeFilePath(QFileInfo(entry).path()), examination);
                }
            }
            else if (info.exists())
            {
                // A path that is neither a folder nor an existing file is skipped without counting
                // as rejected.
                examinePath(path, std::nullopt, examination);
            }
        }
        return examination;
    }

    // The events name what is actually written: PNG for a value the application does not know.
    QString formatName(qint64 format)
    {
        return QString::fromStdString(OutputFormatOfSetting(format).title);
    }

    // The choices of the maximum size popup, in pixels; 0 keeps the pictures' own size.
    constexpr qint64 MaximumSizeChoices[] = {0, 4096, 2048, 1024};

    QString countText(qsizetype count)
    {
        // Plain decimal digits for the events, unlike the localised counts shown to the user.
        return QString::number(static_cast<qulonglong>(count));
    }

    QString photoCount(qsizetype count)
    {
        // Localised with the locale's separators: 1234 photos read "1,234 photos" in English.
        return count == 1 ? MainWindowController::tr("1 photo")
                          : MainWindowController::tr("%1 photos").arg(QLocale().toString(count));
    }

    QLabel* makeSecondaryLabel(const QString& text)
    {
        auto* label = new QLabel(text);
        QPalette palette = label->palette();
        // Secondary text takes the palette's placeholder colour.
        palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
        label->setPalette(palette);
        return label;
    }
}

// One running conversion, as the window needs it once the batch reports back.
struct MainWindowController::Batch
{
    // Weak pointers: a file deleted while the batch runs reads as null instead of dangling.
    QList<QPointer<HEICFile>> files;
    QString folder;
    QString format;
    // Taken at the start, for the events; the list may change before the batch reports.
    qsizetype count = 0;
    bool continueAfterFailure = false;
    // The sources written so far, and how many failed.
    QSet<QString> convertedPaths;
    int failed = 0;
    // A cancel was asked for, and the batch confirmed that it stopped before its last file.
    bool stopRequested = false;
    bool stopped = false;
    // Which file of how many is being converted, and since when the batch runs.
    QString fileText;
    // Started with the batch; its elapsed time feeds the estimate of the time left.
    QElapsedTimer clock;
    // Weak, because the service deletes itself with deleteLater once it has finished.
    QPointer<ConversionService> service;
};

MainWindowController::MainWindowController(Preferences& settings, std::shared_ptr<UserInteraction> userInteraction,
                                           QWidget* parent)
    : QMainWindow(parent), preferences(settings), interaction(std::move(userInteraction))
{
    // The model exists before buildInterface, which gives it to the list view; its filesChanged is
    // passed on as the window's own.
    fileList = new FileListModel(this);
    connect(fileList, &FileListModel::filesChanged, this, &MainWindowController::filesChanged);
    buildInterface();
    bindSettings();
    // The drop handlers need the drop view from buildInterface; updateControls then sets the first
    // state of every control.
    windowDidLoad();
    updateControls();
}

MainWindowController::MainWindowController(const QList<QUrl>& fileUrls, Preferences& settings,
                                           std::shared_ptr<UserInteraction> userInteraction, QWidget* parent)
    : MainWindowController(settings, std::move(userInteraction), parent)
{
    QStringList paths;
    for (const QUrl& url : fileUrls)
    {
        // A URL that is not a local file gives an empty path, which the examination skips.
        paths.append(url.toLocalFile());
    }
    addFiles(paths);
}

MainWindowController::~MainWindowController() = default;

QUrl MainWindowController::aboutUrl()
{
    return QUrl(QStringLiteral("https://www.brivant.com/?utm_source=heic-converter&utm_medium=app"));
}

QList<HEICFile*> MainWindowController::files() const
{
    return fileList->files();
}

bool MainWindowController::isLoading() const
{
    return pendingExaminations > 0;
}

bool MainWindowController::isConverting() const
{
    return converting;
}

double MainWindowController::conversionProgress() const
{
    return progress;
}

QString MainWindowController::conversionMessage() const
{
    return message;
}

DropView* MainWindowController::dropView() const
{
    return drops;
}

FileListModel* MainWindowController::arrayController() const
{
    return fileList;
}

QWidget* MainWindowController::promoView() const
{
    return promotion;
}

void MainWindowController::windowDidLoad()
{
    // Every drag that carries URLs is accepted as a copy; the examination sorts the files out
    // after the drop.
    drops->setOnDrag([](const QMimeData&) { return Qt::CopyAction; });
    const QPointer<MainWindowController> self(this);
    // The handler checks the window still exists before it hands on the dropped data.
    drops->setOnDrop([self](const QMimeData& data) { return self != nullptr && self->drop(data); });
}

void MainWindowController::buildInterface()
{
    setWindowTitle(QApplication::applicationDisplayName());
    setObjectName(QStringLiteral("mainWindow"));

    drops = new DropView;
    drops->setObjectName(QStringLiteral("dropView"));
    drops->setIndicatorText(tr("Drop to add the photos"));
    setCentralWidget(drops);

    // Heading: what the window is for, and how many files it holds.
    auto* heading = new QLabel(tr("HEIC Photos"));
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.35);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    countLabel = makeSecondaryLabel(QString());
    countLabel->setObjectName(QStringLiteral("countLabel"));
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(heading);
    headingRow->addStretch(1);
    headingRow->addWidget(countLabel);

    // The list, or a hint where to drop while it is empty.
    auto* emptyState = new WhiteView;
    emptyState->setObjectName(QStringLiteral("emptyState"));
    auto* emptyIcon = new QLabel;
    // The application's window icon at 72×72 pixels.
    emptyIcon->setPixmap(QApplication::windowIcon().pixmap(72, 72));
    emptyIcon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(tr("Drop HEIC photos or folders here"));
    QFont emptyTitleFont = emptyTitle->font();
    emptyTitleFont.setPointSizeF(emptyTitleFont.pointSizeF() * 1.15);
    emptyTitleFont.setBold(true);
    emptyTitle->setFont(emptyTitleFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyHint = makeSecondaryLabel(tr("or choose File \u203a Open\u2026"));
    emptyHint->setAlignment(Qt::AlignCenter);
    auto* emptyLayout = new QVBoxLayout(emptyState);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addSpacing(8);
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);

    listView = new QListView;
    listView->setObjectName(QStringLiteral("fileList"));
    listView->setModel(fileList);
    listView->setViewMode(QListView::IconMode);
    listView->setIconSize(QSize(96, 96));
    listView->setGridSize(QSize(136, 142));
    listView->setSpacing(6);
    listView->setResizeMode(QListView::Adjust);
    listView->setMovement(QListView::Static);
    listView->setWordWrap(true);
    listView->setTextElideMode(Qt::ElideMiddle);
    listView->setUniformItemSizes(true);
    listView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setFrameShape(QFrame::NoFrame);

    // Removing from the list: the keys work while the list has the focus, so typing in a field
    // never removes a file; the context menu and the Edit menu show the same command.
    removeAction = new QAction(tr("Remove from List"), this);
    removeAction->setObjectName(QStringLiteral("removeFromListAction"));
    // Both Delete and Backspace remove the selected files.
    removeAction->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
    removeAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(removeAction, &QAction::triggered, this, &MainWindowController::removeSelectedFiles);
    listView->addAction(removeAction);
    listView->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The command is enabled only while something is selected, so each selection change re-checks
    // it.
    connect(listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &MainWindowController::updateRemoveAction);


    // Page 0 is the empty hint and page 1 the list; updateControls picks the page by the number of
    // files.
    listArea = new QStackedWidget;
    listArea->setObjectName(QStringLiteral("listArea"));
    listArea->addWidget(emptyState);
    listArea->addWidget(listView);
    auto* listFrame = new QFrame;
    listFrame->setFrameShape(QFrame::StyledPanel);
    // The frame is filled like the list, so its margin is room around the photos.
    listFrame->setBackgroundRole(QPalette::Base);
    listFrame->setAutoFillBackground(true);
    auto* listFrameLayout = new QVBoxLayout(listFrame);
    listFrameLayout->setContentsMargins(8, 8, 8, 8);
    listFrameLayout->addWidget(listArea);

    // Shown while added paths are examined.
    loadingArea = new QWidget;
    loadingArea->setObjectName(QStringLiteral("loadingIndicator"));
    auto* spinner = new QProgressBar;
    // A range of 0 to 0 makes the bar show a busy animation instead of a value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(120);
    spinner->setMaximumHeight(8);
    auto* loadingLayout = new QHBoxLayout(loadingArea);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(spinner);
    loadingLayout->addWidget(makeSecondaryLabel(tr("Looking for HEIC files\u2026")));
    loadingLayout->addStretch(1);

    // Shown while converting.
    progressArea = new QWidget;
    progressArea->setObjectName(QStringLiteral("progressArea"));
    progressLabel = new QLabel;
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->setTextFormat(Qt::PlainText);
    progressBar = new QProgressBar;
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, ProgressSteps);
    progressBar->setTextVisible(false);
    progressDetailLabel = makeSecondaryLabel(QString());
    progressDetailLabel->setObjectName(QStringLiteral("progressDetailLabel"));
    progressDetailLabel->setTextFormat(Qt::PlainText);
    cancelButton = new QPushButton(tr("Cancel"));
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setToolTip(tr("Stop after the photo being converted (Esc)"));
    connect(cancelButton, &QPushButton::clicked, this, &MainWindowController::cancelConversion);
    // Escape anywhere in the window, at once (a button's own shortcut clicks it a moment later).
    // Off while nothing converts, so that Escape reaches the controls as usual then.
    auto* cancelShortcut = new QShortcut(QKeySequence::Cancel, this);
    cancelShortcut->setEnabled(false);
    connect(cancelShortcut, &QShortcut::activated, this, &MainWindowController::cancelConversion);
    // The shortcut is enabled exactly while converting.
    connect(this, &MainWindowController::convertingChanged, cancelShortcut, &QShortcut::setEnabled);
    // The texts may be longer than the window is wide; they are cut, never the window widened.
    progressLabel->setMinimumWidth(1);
    progressDetailLabel->setMinimumWidth(1);
    auto* progressTexts = new QHBoxLayout;
    progressTexts->addWidget(progressLabel, 3);
    // The file text gets three parts of the width and the detail two.
    progressTexts->addWidget(progressDetailLabel, 2, Qt::AlignRight);
    auto* progressBarRow = new QHBoxLayout;
    progressBarRow->setSpacing(12);
    progressBarRow->addWidget(progressBar, 1);
    progressBarRow->addWidget(cancelButton);
    auto* progressLayout = new QVBoxLayout(progressArea);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(4);
    progressLayout->addLayout(progressTexts);
    progressLayout->addLayout(progressBarRow);

    // Output settings.
    formatBox = new QComboBox;
    formatBox->setObjectName(QStringLiteral("formatBox"));
    for (const HEIC::OutputFormatEntry& entry : HEIC::OutputFormatTable())
    {
        // Each item carries the format's OutputFormat value, the same number the setting stores,
        // which showFormat and updateControls look up.
        formatBox->addItem(QString::fromStdString(entry.title), static_cast<qint64>(entry.format));
    }
    maximumSizeBox = new QComboBox;
    maximumSizeBox->setObjectName(QStringLiteral("maximumSizeBox"));
    maximumSizeBox->setToolTip(tr("Shrink larger pictures so that their longer side has at most this many pixels."));
    for (const qint64 size : MaximumSizeChoices)
    {
        // 0 is shown as "Original".
        maximumSizeBox->addItem(size == 0 ? tr("Original") : tr("%1 pixels").arg(size), size);
    }
    qualitySlider = new QSlider(Qt::Horizontal);
    qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
    qualitySlider->setRange(0, MaximumQuality);
    qualitySlider->setMinimumWidth(140);
    qualitySpinBox = new QSpinBox;
    qualitySpinBox->setObjectName(QStringLiteral("qualitySpinBox"));
    qualitySpinBox->setRange(0, MaximumQuality);
    qualityLabel = new QLabel(tr("Quality:"));
    keepEXIFBox = new QCheckBox(tr("Keep Exif data"));
    keepEXIFBox->setObjectName(QStringLiteral("keepEXIFBox"));
    keepEXIFBox->setToolTip(tr("Copy the camera data (date, place, exposure) into the converted files."));
    stripLocationBox = new QCheckBox(tr("Remove location"));
    stripLocationBox->setObjectName(QStringLiteral("stripLocationBox"));
    stripLocationBox->setToolTip(tr("Leave out where the photo was taken, and keep the rest of the camera data."));
    keepHDRBox = new QCheckBox(tr("Keep HDR"));
    keepHDRBox->setObjectName(QStringLiteral("keepHDRBox"));
    keepHDRBox->setToolTip(tr("Keep the full brightness range of HDR photos for HDR displays: in 16-bit PNG and "
                              "TIFF files, and in Ultra HDR JPEG files for PQ and HLG photos and photos with a gain "
                              "map. Otherwise HDR photos are converted to look right on any display."));
    continueAfterFailureBox = new QCheckBox(tr("Continue when a file fails"));
    continueAfterFailureBox->setObjectName(QStringLiteral("continueAfterFailureBox"));
    continueAfterFailureBox->setToolTip(
        tr("Convert the other files when one cannot be converted, and mark it in the list with the reason."));
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setSpacing(8);
    settingsRow->addWidget(new QLabel(tr("Format:")));
    settingsRow->addWidget(formatBox);
    settingsRow->addSpacing(16);
    settingsRow->addWidget(new QLabel(tr("Maximum size:")));
    settingsRow->addWidget(maximumSizeBox);
    settingsRow->addSpacing(16);
    settingsRow->addWidget(qualityLabel);
    settingsRow->addWidget(qualitySlider, 1);
    settingsRow->addWidget(qualitySpinBox);
    // The metadata choices get a row of their own, so that no label is cut at the window's
    // usual width.
    auto* metadataRow = new QHBoxLayout;
    metadataRow->setSpacing(16);
    metadataRow->addWidget(keepEXIFBox);
    metadataRow->addWidget(stripLocationBox);
    metadataRow->addWidget(keepHDRBox);
    metadataRow->addStretch(1);
    metadataRow->addWidget(continueAfterFailureBox);

    // Promotion, the about link and the command.
    auto* promoFrame = new QFrame;
    promoFrame->setObjectName(QStringLiteral("promoView"));
    promoFrame->setFrameShape(QFrame::StyledPanel);
    promotion = promoFrame;
    auto* promoText = new WrappingTextField(
        tr("<b>Brivant Converter 2</b> converts videos too. <a href=\"%1\">Get it free</a>")
            .arg(QStringLiteral("https://www.brivant.com/converter/")));
    promoText->setTextFormat(Qt::RichText);
    promoText->setOpenExternalLinks(true);
    auto* promoLayout = new QHBoxLayout(promotion);
    promoLayout->setContentsMargins(10, 6, 10, 6);
    promoLayout->addWidget(promoText);

    // The translated text is escaped because it sits inside rich text.
    auto* aboutLink = new QLabel(QStringLiteral("<a href=\"about\">%1</a>").arg(tr("About Brivant").toHtmlEscaped()));
    aboutLink->setObjectName(QStringLiteral("aboutLink"));
    aboutLink->setTextFormat(Qt::RichText);
    // The link's target is never opened as a URL; activating it calls aboutBrivant.
    connect(aboutLink, &QLabel::linkActivated, this, &MainWindowController::aboutBrivant);

    convertButton = new QPushButton(tr("Convert"));
    convertButton->setObjectName(QStringLiteral("convertButton"));
    // The default button, so Enter starts a conversion.
    convertButton->setDefault(true);
    convertButton->setMinimumWidth(120);
    connect(convertButton, &QPushButton::clicked, this, &MainWindowController::convert);

    auto* bottomRow = new QHBoxLayout;
    bottomRow->setSpacing(12);
    bottomRow->addWidget(promotion, 1);
    bottomRow->addWidget(aboutLink);
    bottomRow->addSpacing(8);
    bottomRow->addWidget(convertButton);

    // The layout is installed on the drop view, so all the content sits inside the drop target.
    auto* layout = new QVBoxLayout(drops);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addLayout(headingRow);
    layout->addWidget(listFrame, 1);
    layout->addWidget(loadingArea);
    layout->addWidget(progressArea);
    layout->addLayout(settingsRow);
    layout->addLayout(metadataRow);
    layout->addLayout(bottomRow);

    connect(this, &MainWindowController::filesChanged, this, &MainWindowController::updateControls);
    connect(this, &MainWindowController::loadingChanged, this, &MainWindowController::updateControls);
    connect(this, &MainWindowController::convertingChanged, this, &MainWindowController::updateControls);
    // Clamped to the bar's range: a fraction of 1.2 shows as 1000, one of -0.1 as 0.
    connect(this, &MainWindowController::conversionProgressChanged, progressBar, [this](double fraction) {
        progressBar->setValue(static_cast<int>(qBound(0.0, fraction, 1.0) * ProgressSteps));
    });
    connect(this, &MainWindowController::conversionMessageChanged, progressLabel, &QLabel::setText);

    // The smallest window is the one its layout needs, so at that size every control keeps its
    // room, also with the progress display shown; the list keeps room for a row of photos.
    listFrame->setMinimumSize(360, 170);
    resize(760, 560);
}

void MainWindowController::bindSettings()
{
    // Settings to controls. Signals are blocked meanwhile, so showing a setting never writes it
    // back (a quality beyond the slider's range, for one, stays as it is stored).
    const auto showFormat = [this](qint64 format) {
        const QSignalBlocker blocker(formatBox);
        // The stored value is first mapped through OutputFormatOfSetting, so an unknown value
        // selects PNG without changing what is stored.
        formatBox->setCurrentIndex(
            formatBox->findData(static_cast<qint64>(OutputFormatOfSetting(format).format)));
        // Which quality and metadata controls are enabled depends on the format.
        updateControls();
    };
    const auto showMaximumSize = [this](qint64 maximumSize) {
        const QSignalBlocker blocker(maximumSizeBox);
        // A negative size is shown as Original.
        const qint64 shown = qMax<qint64>(0, maximumSize);
        int index = maximumSizeBox->findData(shown);
        if (index < 0)
        {
            // A size set outside the popup is shown as it is, not replaced by a choice.
            maximumSizeBox->addItem(tr("%1 pixels").arg(shown), shown);
            // The item just appended: a stored 3000 becomes a fifth choice, at index 4, and stays
            // in the popup.
            index = maximumSizeBox->count() - 1;
        }
        maximumSizeBox->setCurrentIndex(index);
    };
    const auto showQuality = [this](int quality) {
        const QSignalBlocker sliderBlocker(qualitySlider);
        const QSignalBlocker spinBoxBlocker(qualitySpinBox);
        // Both widgets clamp the shown value to 0..100.
        qualitySlider->setValue(quality);
        qualitySpinBox->setValue(quality);
    };
    const auto showKeepEXIF = [this](bool keepEXIF) {
        const QSignalBlocker blocker(keepEXIFBox);
        keepEXIFBox->setChecked(keepEXIF);
    };
    // updateControls runs again at the end of the constructor, after every box shows its setting.
    showFormat(preferences.format());
    showQuality(preferences.quality());
    const auto showStripLocation = [this](bool stripLocation) {
        const QSignalBlocker blocker(stripLocationBox);
        stripLocationBox->setChecked(stripLocation);
    };
    showMaximumSize(preferences.maximumSize());
    showKeepEXIF(preferences.keepEXIF());
    showStripLocation(preferences.stripLocation());
    const auto showKeepHDR = [this](bool keepHDR) {
        const QSignalBlocker blocker(keepHDRBox);
        keepHDRBox->setChecked(keepHDR);
    };
    showKeepHDR(preferences.keepHDR());
    connect(&preferences, &Preferences::keepHDRChanged, this, showKeepHDR);
    const auto showContinueAfterFailure = [this](bool continueAfterFailure) {
        const QSignalBlocker blocker(continueAfterFailureBox);
        continueAfterFailureBox->setChecked(continueAfterFailure);
    };
    showContinueAfterFailure(preferences.continueAfterFailure());
    connect(&preferences, &Preferences::continueAfterFailureChanged, this, showContinueAfterFailure);
    connect(&preferences, &Preferences::formatChanged, this, showFormat);
    connect(&preferences, &Preferences::qualityChanged, this, showQuality);
    connect(&preferences, &Preferences::maximumSizeChanged, this, showMaximumSize);
    connect(&preferences, &Preferences::keepEXIFChanged, this, showKeepEXIF);
    // Keeping Exif also decides whether the location can be removed, so the enabled states are
    // checked again.
    connect(&preferences, &Preferences::keepEXIFChanged, this, [this] { updateControls(); });
    connect(&preferences, &Preferences::stripLocationChanged, this, showStripLocation);

    // Controls to settings: only what the user changes.
    connect(formatBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Writes the chosen item's data; the changes the show lambdas make are blocked and never
        // reach here.
        preferences.setFormat(formatBox->itemData(index).toLongLong());
    });
    connect(maximumSizeBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        preferences.setMaximumSize(maximumSizeBox->itemData(index).toLongLong());
    });
    // The slider and spin box are not connected to each other; showQuality, on qualityChanged, is
    // what sets both.
    connect(qualitySlider, &QSlider::valueChanged, this, [this](int quality) { preferences.setQuality(quality); });
    connect(qualitySpinBox, &QSpinBox::valueChanged, this, [this](int quality) { preferences.setQuality(quality); });
    connect(keepEXIFBox, &QCheckBox::toggled, this, [this](bool keepEXIF) { preferences.setKeepEXIF(keepEXIF); });
    connect(stripLocationBox, &QCheckBox::toggled, this,
            [this](bool stripLocation) { preferences.setStripLocation(stripLocation); });
    connect(keepHDRBox, &QCheckBox::toggled, this, [this](bool keepHDR) { preferences.setKeepHDR(keepHDR); });
    connect(continueAfterFailureBox, &QCheckBox::toggled, this,
            [this](bool continueAfterFailure) { preferences.setContinueAfterFailure(continueAfterFailure); });
}

void MainWindowController::updateControls()
{
    const qsizetype count = fileList->rowCount();
    // An empty list shows the hint page.
    listArea->setCurrentIndex(count == 0 ? 0 : 1);
    if (count == 0)
    {
        countLabel->clear();
    }
    else
    {
        countLabel->setText(count == 1 ? tr("1 photo") : tr("%1 photos").arg(QLocale().toString(count)));
    }
    loadingArea->setVisible(isLoading());
    progressArea->setVisible(converting);
    // Convert needs at least one listed file and neither an examination nor a conversion running.
    convertButton->setEnabled(!converting && !isLoading() && count > 0);

    // Quality and the metadata apply only to the formats that have them; the location can
    // only be removed from metadata that is kept.
    const HEIC::FormatCapabilities& carries =
        OutputFormatOfSetting(formatBox->currentData().toLongLong()).carries;
    for (QWidget* qualityControl : {static_cast<QWidget*>(qualityLabel), static_cast<QWidget*>(qualitySlider),
                                    static_cast<QWidget*>(qualitySpinBox)})
    {
        qualityControl->setEnabled(carries.quality && !converting);
    }
    keepEXIFBox->setEnabled(carries.exif && !converting);
    // The location can be removed only in a format with Exif and while Exif is kept.
    stripLocationBox->setEnabled(carries.exif && keepEXIFBox->isChecked() && !converting);
    keepHDRBox->setEnabled(carries.hdr && !converting);
    formatBox->setEnabled(!converting);
    maximumSizeBox->setEnabled(!converting);
    continueAfterFailureBox->setEnabled(!converting);
    updateRemoveAction();
}

void MainWindowController::updateRemoveAction()
{
    // Nothing may leave the list while a conversion runs.
    removeAction->setEnabled(!converting && listView->selectionModel()->hasSelection());
}

QAction* MainWindowController::removeFromListAction() const
{
    return removeAction;
}

void MainWindowController::removeSelectedFiles()
{
    // The running batch has its own copy of the paths; taking files out of the list meanwhile
    // would not take them out of the batch.
    if (converting)
    {
        return;
    }
    const QList<HEICFile*> listed = files();
    QList<HEICFile*> selected;
    for (const QModelIndex& index : listView->selectionModel()->selectedIndexes())
    {
        // Selection rows index files() directly, because both follow the model's row order.
        selected.append(listed.at(index.row()));
    }
    fileList->removeFiles(selected);
}

void MainWindowController::setLoading(bool loading)
{
    const bool wasLoading = isLoading();
    // A counter, since adds overlap: two adds under way count 2, and loadingChanged fires only
    // when the count goes from 0 to 1 and back to 0.
    pendingExaminations += loading ? 1 : -1;
    if (isLoading() != wasLoading)
    {
        emit loadingChanged(isLoading());
    }
}

void MainWindowController::setConverting(bool newConverting)
{
    if (converting != newConverting)
    {
        converting = newConverting;
        emit convertingChanged(converting);
    }
}

void MainWindowController::setConversionProgress(double fraction)
{
    // An exact comparison; any different fraction is passed on.
    if (progress != fraction)
    {
        progress = fraction;
        emit conversionProgressChanged(progress);
    }
}

void MainWindowController::setConversionMessage(const QString& text)
{
    if (message != text)
    {
        message = text;
        emit conversionMessageChanged(message);
    }
}

void MainWindowController::addFiles(const QStringList& paths)
{
    // Loading starts before the job is queued, so Convert stays disabled until the files are
    // listed.
    setLoading(true);
    const QPointer<MainWindowController> self(this);
    // The files are examined on a background queue while the main thread only waits for the
    // result.
    Platform::DispatchQueue::GlobalHighPriority().Async([self, paths] {
        // Held by a shared pointer so that the main-thread job that takes the move-only files can
        // still be copied.
        auto examination = std::make_shared<Examination>(examine(paths));
        Platform::DispatchQueue::Main().Async([self, examination] {
            // When the window has gone, the examined files are deleted with the examination.
            if (self == nullptr)
            {
                return;
            }
            for (const auto& file : examination->accepted)
            {
                // Thumbnails start before the list takes the files; each replaces its file's icon
                // later on the main thread.
                file->extractThumbnail();
            }
            OREvent::track(QStringLiteral("Add Files"),
                           {{QStringLiteral("Count"), countText(static_cast<qsizetype>(examination->accepted.size()))}});
            // The files join the list in examination order, after any listed already.
            self->fileList->addFiles(std::move(examination->accepted));
            // Loading ends only after the files are listed, so updateControls sees them both.
            self->setLoading(false);
            if (examination->someRejected)
            {
                // One warning per add, however many files were rejected.
                self->showWarningAlert();
            }
        });
    });
}

bool MainWindowController::drop(const QMimeData& data)
{
    QStringList paths;
    for (const QUrl& url : data.urls())
    {
        // Only local files are examined; other URLs are dropped.
        if (url.isLocalFile())
        {
            paths.append(url.toLocalFile());
        }
    }
    addFiles(paths);
    // The drop is taken even when no local path was found; its empty examination then adds
    // nothing.
    return true;
}

void MainWindowController::convert()
{
    QString startFolder;
    const QByteArray bookmark = preferences.exportLocationBookmark();
    if (!bookmark.isEmpty())
    {
        // A folder that has gone since is ignored: the dialog opens at its usual place.
        startFolder = Platform::FolderBookmark::Resolve(bookmark).value_or(QString());
    }

    const QPointer<MainWindowController> self(this);
    // The callback gets no folder when the user cancels, and does nothing.
    interaction->chooseFolder(this, tr("Choose"), startFolder, [self](const std::optional<QString>& folder) {
        if (self == nullptr || !folder)
        {
            return;
        }
        // The folder is stored for next time only when a non-empty bookmark was made; the
        // conversion goes ahead either way.
        if (const std::optional<QByteArray> chosen = Platform::FolderBookmark::Create(*folder);
            chosen && !chosen->isEmpty())
        {
            self->preferences.setExportLocationBookmark(*chosen);
        }
        self->startConversion(*folder);
    });
}

void MainWindowController::startConversion(const QString& folder)
{
    auto batch = std::make_shared<Batch>();
    const QList<HEICFile*> listed = files();
    // The batch is a copy of the list, in its order, at this moment.
    for (HEICFile* file : listed)
    {
        batch->files.append(file);
        // Converted again: the outcome of the last try no longer holds.
        file->setFailure(QString());
    }
    batch->folder = folder;
    // The name of the format actually written, for the events.
    batch->format = formatName(preferences.format());
    batch->count  = listed.size();
    batch->continueAfterFailure = preferences.continueAfterFailure();
    // The clock runs from the start of the batch.
    batch->clock.start();

    setConversionProgress(0.0);
    setConversionMessage(QString());
    progressDetailLabel->clear();
    cancelButton->setEnabled(true);
    setConverting(true);
    // While the locker exists the application does not quit, even with its last window closed;
    // conversionFinished releases it.
    conversionKeepsApplicationRunning = std::make_unique<QEventLoopLocker>();
    OREvent::track(QStringLiteral("Convert Files"),
                   {{QStringLiteral("Count"), countText(batch->count)}, {QStringLiteral("Format"), batch->format}});

    BatchOptions options;
    options.directory = folder;
    options.format = OutputFormatOfSetting(preferences.format()).format;
    // A stored quality below 0 reaches the encoder as a large value, which it takes as 100.
    options.quality = static_cast<unsigned int>(preferences.quality());
    options.keepEXIF = preferences.keepEXIF();
    options.stripLocation = preferences.stripLocation();
    options.keepHDR = preferences.keepHDR();
    // A negative maximum size reaches the options as 0.
    options.maximumSize = static_cast<quint64>(qMax<qint64>(0, preferences.maximumSize()));
    options.continueAfterFailure = batch->continueAfterFailure;

    // Each batch has a service of its own, so its reports are told apart from those of a batch
    // started while it runs. Going with the window, it takes the reports of a batch still
    // running then with it.
    auto* service = new ConversionService(this);
    batch->service = service;
    // Listed before the start, so cancelConversion reaches this batch at once.
    runningBatches.append(batch);
    // Each handler holds the Batch by a shared pointer, so it lives as long as the service's
    // connections.
    connect(service, &ConversionService::progress, this, [this, batch](const QString& text, double fraction) {
        setConversionProgress(fraction);
        setConversionMessage(text);
        // After a cancel the detail line keeps its stopping message.
        if (!batch->stopRequested)
        {
            QString detail = batch->fileText;
            // With no estimate, the detail shows only the file text.
            if (const std::optional<qint64> left = EstimateSecondsLeft(batch->clock.elapsed(), fraction))
            {
                detail = tr("%1, %2").arg(detail, TimeLeftText(*left));
            }
            progressDetailLabel->setText(detail);
        }
    });
    connect(service, &ConversionService::fileStarted, this,
            [this, batch](const QString&, int number, int count) { showFileStarted(*batch, number, count); });
    // Collects the paths as the service reports them; removeConverted matches them against the
    // listed files.
    connect(service, &ConversionService::fileConverted, this,
            [batch](const QString& path) { batch->convertedPaths.insert(path); });
    connect(service, &ConversionService::fileFailed, this, [batch](const QString& path, const QString& error) {
        ++batch->failed;
        markFailed(*batch, path, error);
    });
    connect(service, &ConversionService::stopped, this, [batch] { batch->stopped = true; });
    // The batch leaves runningBatches first, so conversionEnded can tell whether any batch still
    // runs. The service is deleted later because it is still emitting this signal.
    connect(service, &ConversionService::finished, this, [this, batch, service](bool success, const QString& error) {
        runningBatches.removeOne(batch);
        service->deleteLater();
        conversionEnded(batch, success, error);
    });
    // Started last, so every connection is in place before the first signal.
    service->start(listed, options);
}

void MainWindowController::showFileStarted(Batch& batch, int number, int count)
{
    // "Photo 3 of 12", with numbers in the locale's digits.
    batch.fileText = tr("Photo %1 of %2").arg(QLocale().toString(number), QLocale().toString(count));
    if (!batch.stopRequested)
    {
        progressDetailLabel->setText(batch.fileText);
    }
}

void MainWindowController::cancelConversion()
{
    // With no batch running, Cancel does nothing.
    if (!converting || runningBatches.isEmpty())
    {
        return;
    }
    for (const std::shared_ptr<Batch>& batch : std::as_const(runningBatches))
    {
        // The flag is set first, so later progress reports leave the stopping message in place.
        batch->stopRequested = true;
        if (batch->service != nullptr)
        {
            // A service that has already gone needs no cancel.
            batch->service->cancel();
        }
    }
    // Disabled until the next conversion, which enables it again.
    cancelButton->setEnabled(false);
    progressDetailLabel->setText(tr("Stopping after the photo being converted\u2026"));
}

void MainWindowController::markFailed(const Batch& batch, const QString& path, const QString& error)
{
    // The file stays listed after the failed batch; the same file listed twice is marked twice.
    for (const QPointer<HEICFile>& file : batch.files)
    {
        // Files are matched by path, so every listed copy of the failed source is marked.
        if (file != nullptr && file->path() == path)
        {
            file->setFailure(error);
        }
    }
}

void MainWindowController::removeConverted(const Batch& batch)
{
    // Whatever way the batch ended, the list keeps what is left to convert: converting it
    // again must not write second copies of the photos already written. Files added while the
    // batch ran stay.
    QList<HEICFile*> converted;
    for (const QPointer<HEICFile>& file : batch.files)
    {
        // Matched by path, so every listed copy of a converted source leaves the list with it.
        if (file != nullptr && batch.convertedPaths.contains(file->path()))
        {
            converted.append(file.data());
        }
    }
    fileList->removeFiles(converted);
}

void MainWindowController::conversionFailed(const std::shared_ptr<Batch>& batch, const QString& error)
{
    OREvent::track(QStringLiteral("Convert Error"),
                   {{QStringLiteral("Count"), countText(batch->count)}, {QStringLiteral("Format"), batch->format}});
    setConverting(false);
    showFailureAlert(error);
}

void MainWindowController::conversionEnded(const std::shared_ptr<Batch>& batch, bool success, const QString& error)
{
    // Taken before the list changes, for the event.
    const QMap<QString, QString> properties = {{QStringLiteral("Count"), countText(batch->count)},
                                               {QStringLiteral("Format"), batch->format}};
    // Converted files leave the list before any alert, in every branch below.
    removeConverted(*batch);
    // A stopped batch shows the cancelled alert, whatever its success flag says.
    if (batch->stopped)
    {
        setConverting(false);
        showCancelledAlert(*batch);
    }
    else if (success)
    {
        OREvent::track(QStringLiteral("Convert Success"), properties);
        setConverting(false);
        showSuccessAlert(batch->folder);
    }
    else if (batch->continueAfterFailure && batch->failed > 0)
    {
        OREvent::track(QStringLiteral("Convert Error"), properties);
        setConverting(false);
        showSomeFailedAlert(*batch);
    }
    else
    {
        // conversionFailed also ends the converting state.
        conversionFailed(batch, error);
    }
    // Another batch may have been started while this one ran; it keeps its display and the
    // application running.
    if (runningBatches.isEmpty())
    {
        conversionFinished();
    }
}

void MainWindowController::conversionFinished()
{
    setConverting(false);
    // Cleared before close, so the request happens only once.
    if (closeWhenStopped)
    {
        // Not converting any more, so the window closes as usual (and its owner disposes of it).
        closeWhenStopped = false;
        close();
    }
    if (disposeWhenIdle)
    {
        // The application may quit once the window is gone, not before.
        deleteLater();
        // The return leaves the locker in place; it goes with the window when the window is
        // deleted.
        return;
    }
    // With the locker gone, the application may quit if no window is left.
    conversionKeepsApplicationRunning.reset();
}

void MainWindowController::showWarningAlert()
{
    // No alert is shown while the window is closing or being disposed.
    if (disposeWhenIdle || closeWhenStopped)
    {
        return;
    }
    UserInteraction::Alert alert;
    alert.style           = UserInteraction::Alert::Style::Warning;
    alert.messageText     = tr("Warning");
    alert.informativeText = tr("Some files were not recognized as valid HEIC files.");
    alert.buttons         = {tr("OK")};
    interaction->showAlert(this, alert, [](int) {});
}

void MainWindowController::showFailureAlert(const QString& error)
{
    if (disposeWhenIdle || closeWhenStopped)
    {
        return;
    }
    UserInteraction::Alert alert;
    alert.style           = UserInteraction::Alert::Style::Critical;
    alert.messageText     = tr("Conversion Failed");
    alert.informativeText = error;
    alert.buttons         = {tr("OK")};
    interaction->showAlert(this, alert, [](int) {});
}

void MainWindowController::showSuccessAlert(const QString& folder)
{
    if (disposeWhenIdle || closeWhenStopped)
    {
        return;
    }
    UserInteraction::Alert alert;
    alert.style           = UserInteraction::Alert::Style::Information;
    alert.messageText     = tr("Conversion Successfull");
    alert.informativeText = tr("All your HEIC files were successfully converted.");
    alert.buttons         = {tr("OK"), tr("Show Files")};
    const std::shared_ptr<UserInteraction> services = interaction;
    // Button 1 is Show Files; an empty folder opens nothing.
    interaction->showAlert(this, alert, [services, folder](int button) {
        if (button == 1 && !folder.isEmpty())
        {
            services->openUrl(QUrl::fromLocalFile(folder));
        }
    });
}

void MainWindowController::showCancelledAlert(const Batch& batch)
{
    if (disposeWhenIdle || closeWhenStopped)
    {
        return;
    }
    // Counts distinct paths, so a source listed twice counts as one photo.
    const qsizetype converted = batch.convertedPaths.size();
    UserInteraction::Alert alert;
    alert.style           = UserInteraction::Alert::Style::Information;
    alert.messageText     = tr("Conversion Cancelled");
    alert.informativeText = converted == 1
                                ? tr("1 photo was converted before the conversion was cancelled.")
                                : tr("%1 photos were converted before the conversion was cancelled.")
                                      .arg(QLocale().toString(converted));
    alert.buttons = {tr("OK")};
    // Show Files appears only when something was written, so only then can button 1 be pressed.
    if (converted > 0)
    {
        alert.buttons.append(tr("Show Files"));
    }
    const std::shared_ptr<UserInteraction> services = interaction;
    interaction->showAlert(this, alert, [services, folder = batch.folder](int button) {
        if (button == 1)
        {
            services->openUrl(QUrl::fromLocalFile(folder));
        }
    });
}

void MainWindowController::showSomeFailedAlert(const Batch& batch)
{
    if (disposeWhenIdle || closeWhenStopped)
    {
        return;
    }
    UserInteraction::Alert alert;
    alert.style           = UserInteraction::Alert::Style::Warning;
    alert.messageText     = tr("Some Files Failed");
    alert.informativeText = tr("%1 converted, %2 failed. The files that failed stay in the list, marked with the "
                               "reason; point at one to read it.")
                                .arg(photoCount(batch.convertedPaths.size()), QLocale().toString(batch.failed));
    alert.buttons = {tr("OK"), tr("Show Files")};
    const std::shared_ptr<UserInteraction> services = interaction;
    interaction->showAlert(this, alert, [services, folder = batch.folder](int button) {
        if (button == 1)
        {
            services->openUrl(QUrl::fromLocalFile(folder));
        }
    });
}

UserInteraction::Alert MainWindowController::stopConvertingQuestion(const QString& stopButton)
{
    UserInteraction::Alert alert;
    alert.style           = UserInteraction::Alert::Style::Warning;
    alert.messageText     = tr("Stop Converting?");
    alert.informativeText = tr("Photos are still being converted. If you stop, the photo being converted is "
                               "finished and the others are not converted.");
    // The stop button is button 1, which is what the callers check.
    alert.buttons         = {tr("Keep Converting"), stopButton};
    return alert;
}

void MainWindowController::stopAndClose()
{
    // With nothing running, the window closes at once.
    if (!converting)
    {
        close();
        return;
    }
    // conversionFinished closes the window once the batches have stopped.
    closeWhenStopped = true;
    cancelConversion();
}

void MainWindowController::aboutBrivant()
{
    OREvent::track(QStringLiteral("About Brivant"));
    interaction->openUrl(aboutUrl());
}

void MainWindowController::dispose()
{
    // Deletion waits; conversionFinished deletes the window when the last batch ends.
    if (converting)
    {
        disposeWhenIdle = true;
        return;
    }
    deleteLater();
}

void MainWindowController::closeEvent(QCloseEvent* event)
{
    // The window stays while it converts, so the conversion is never left running unseen: the
    // user chooses to keep converting, or to stop, after which the window closes by itself.
    if (converting)
    {
        event->ignore();
        // The question is asked once: once stopping has been chosen, further close requests are
        // ignored until the batches end.
        if (!closeWhenStopped)
        {
            const QPointer<MainWindowController> self(this);
            interaction->showAlert(this, stopConvertingQuestion(tr("Stop and Close")), [self](int button) {
                if (self != nullptr && button == 1)
                {
                    // Button 1 is "Stop and Close".
                    self->stopAndClose();
                }
            });
        }
        return;
    }
    // Emitted only for a close that actually goes through.
    emit windowWillClose(this);
    QMainWindow::closeEvent(event);
}
