#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class DropView;
class FileListModel;
class HEICFile;
class Preferences;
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
class UserInteraction;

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

public slots:
    // Asks for the destination folder, then converts every listed file into it.
    void convert();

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
    static void markFailed(const Batch& batch, const QString& path, const QString& error);
    void conversionFailed(const std::shared_ptr<Batch>& batch, const QString& message);
    void conversionEnded(const std::shared_ptr<Batch>& batch, bool success);
    void conversionFinished();

    void showWarningAlert();
    void showFailureAlert(const QString& message);
    void showSuccessAlert(const QString& folder);

    Preferences& preferences;
    std::shared_ptr<UserInteraction> interaction;

    FileListModel* fileList = nullptr;
    int pendingExaminations = 0;
    bool converting = false;
    // Batches started whose end has not arrived yet.
    int runningBatches = 0;
    double progress = 0.0;
    QString message;
    bool disposeWhenIdle = false;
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
    QLabel* countLabel = nullptr;
    QWidget* loadingArea = nullptr;
    QWidget* progressArea = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressLabel = nullptr;
    QPushButton* convertButton = nullptr;
};
