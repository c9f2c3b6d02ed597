#pragma once

#include "app/UserInteraction.hpp"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class ConversionService;
class DropView;
class FileListModel;
class HEICFile;
class Preferences;
class QAction;
class QCheckBox;
class QComboBox;
class QEventLoopLocker;
class QLabel;
class QListView;
class QMimeData;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;


// One main window: a list of HEIC files filled by dropping files and folders on the window or by
// opening them, the output settings, and a Convert command that asks for a destination folder,
// converts every listed file in the background with a progress display, and ends with an alert.
// Several main windows may exist at once, each with its own list.
class MainWindowController : public QMainWindow
{
    Q_OBJECT
    Q_PROPERTY(QList<HEICFile*> files READ files NOTIFY filesChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool converting READ isConverting NOTIFY convertingChanged)
    Q_PROPERTY(double conversionProgress READ conversionProgress NOTIFY conversionProgressChanged)
    Q_PROPERTY(QString conversionMessage READ conversionMessage NOTIFY conversionMessageChanged)

public:
    // An empty window. The settings object and the user interaction outlive the window.
    explicit MainWindowController(Preferences& preferences, std::shared_ptr<UserInteraction> interaction,
                                  QWidget* parent = nullptr);

    // A window that starts by adding the files and folders of the file URLs, in order.
    MainWindowController(const QList<QUrl>& fileUrls, Preferences& preferences,
                         std::shared_ptr<UserInteraction> interaction, QWidget* parent = nullptr);

    ~MainWindowController() override;

    // The maker's web site, where the about link leads.
    static QUrl aboutUrl();

    QList<HEICFile*> files() const;
    bool isLoading() const;
    bool isConverting() const;
    double conversionProgress() const;
    QString conversionMessage() const;

    DropView* dropView() const;
    FileListModel* arrayController() const;
    QWidget* promoView() const;

    // Adds the files and folders found at paths (folders searched recursively). They are
    // examined in the background; the accepted files join the list later, on the main thread,
    // and a warning alert is shown once when some could not be read as HEIC files. Paths where
    // nothing exists are skipped silently.
    void addFiles(const QStringList& paths);

    // Takes the file paths of a drop; true when it was taken.
    bool drop(const QMimeData& data);

    // Deletes the window now, or once the running conversion has ended (so the conversion can
    // finish writing its files). The window must already be closed.
    void dispose();

    // Removes the selected files from the list (Delete, Backspace, the list's context menu);
    // the application's Edit menu shows it too. Disabled while nothing is selected and while a
    // conversion runs.
    QAction* removeFromListAction() const;

    // What closing or quitting during a conversion asks; the first button keeps converting, the
    // second stops, its text naming what follows (closing the window, or quitting).
    static UserInteraction::Alert stopConvertingQuestion(const QString& stopButton);

    // Stops the running conversion, if any, and closes the window once it has ended; the window
    // stays on screen until then, so no conversion ever runs without a window.
    void stopAndClose();

public slots:
    // Asks for the destination folder, then converts every listed file into it.
    void convert();

    // Stops the running conversion after the file being converted: nothing is left half
    // written, the files not converted stay listed, and an alert says how many were converted.
    void cancelConversion();

    void removeSelectedFiles();

    // Opens the maker's web site.
    void aboutBrivant();

signals:
    void filesChanged();
    void loadingChanged(bool loading);
    void convertingChanged(bool converting);
    void conversionProgressChanged(double conversionProgress);
    void conversionMessageChanged(const QString& conversionMessage);

    // The window is closing; it is hidden next.
    void windowWillClose(MainWindowController* controller);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Batch;

    void windowDidLoad();
    void buildInterface();
    void bindSettings();
    void updateControls();

    void setLoading(bool loading);
    void setConverting(bool converting);
    void setConversionProgress(double fraction);
    void setConversionMessage(const QString& message);

    void startConversion(const QString& folder);
    void showFileStarted(Batch& batch, int number, int count);
    static void markFailed(const Batch& batch, const QString& path, const QString& error);
    void removeConverted(const Batch& batch);
    void conversionFailed(const std::shared_ptr<Batch>& batch, const QString& message);
    void conversionEnded(const std::shared_ptr<Batch>& batch, bool success, const QString& error);
    void conversionFinished();
    void updateRemoveAction();

    void showWarningAlert();
    void showFailureAlert(const QString& message);
    void showSuccessAlert(const QString& folder);
    void showCancelledAlert(const Batch& batch);
    void showSomeFailedAlert(const Batch& batch);

    Preferences& preferences;
    std::shared_ptr<UserInteraction> interaction;

    FileListModel* fileList = nullptr;
    int pendingExaminations = 0;
    bool converting = false;
    // Batches started whose end has not arrived yet.
    QList<std::shared_ptr<Batch>> runningBatches;
    double progress = 0.0;
    QString message;
    bool disposeWhenIdle = false;
    // The user chose to stop: the window closes once the conversion has ended.
    bool closeWhenStopped = false;
    // Keeps the application running while a conversion writes files, also after the last
    // window has closed.
    std::unique_ptr<QEventLoopLocker> conversionKeepsApplicationRunning;

    DropView* drops = nullptr;
    QWidget* promotion = nullptr;
    QStackedWidget* listArea = nullptr;
    QListView* listView = nullptr;
    QComboBox* formatBox = nullptr;
    QComboBox* maximumSizeBox = nullptr;
    QSlider* qualitySlider = nullptr;
    QSpinBox* qualitySpinBox = nullptr;
    QLabel* qualityLabel = nullptr;
    QCheckBox* keepEXIFBox = nullptr;
    QCheckBox* stripLocationBox = nullptr;
    QCheckBox* keepHDRBox = nullptr;
    QCheckBox* continueAfterFailureBox = nullptr;
    QLabel* countLabel = nullptr;
    QWidget* loadingArea = nullptr;
    QWidget* progressArea = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressLabel = nullptr;
    // Which file of how many, and the time left.
    QLabel* progressDetailLabel = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* convertButton = nullptr;
    QAction* removeAction = nullptr;
};
