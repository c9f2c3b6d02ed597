#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace Platform
{
    class UserDefaults;
}

// The application's settings. Each setting is a property that is loaded from the user's
// settings store when the object is created and written back, and flushed to disk, every
// time it is set, whoever sets it: program code or a control bound to it through its change
// signal. Values the user never set come from the shipped defaults, which are registered with
// the store as fallbacks and never written to it.
//
// The application uses one shared instance for the life of the process. Settings are read and
// written on the main thread; the accessors are nevertheless safe from any thread.
class Preferences : public QObject
{
    Q_OBJECT

    // Output format, the value of HEIC::OutputFormat: 0 = JPEG, 1 = PNG, 2 = WebP, 3 = TIFF; any
    // other value means PNG (OutputFormatOfSetting).
    Q_PROPERTY(qint64 format READ format WRITE setFormat NOTIFY formatChanged)
    // Keep the source's Exif and XMP data in the output.
    Q_PROPERTY(bool keepEXIF READ keepEXIF WRITE setKeepEXIF NOTIFY keepEXIFChanged)
    // Leave the location (Exif GPS data, XMP location properties) out of the kept data.
    Q_PROPERTY(bool stripLocation READ stripLocation WRITE setStripLocation NOTIFY stripLocationChanged)
    // HDR photos (PQ or HLG) keep their high dynamic range in the outputs that can hold it
    // (16-bit PNG and TIFF) instead of being tone-mapped to SDR.
    Q_PROPERTY(bool keepHDR READ keepHDR WRITE setKeepHDR NOTIFY keepHDRChanged)
    // Quality of the lossy formats (JPEG, WebP); the encoder caps it at 100, and a value below
    // 0 reaches it as a large one.
    Q_PROPERTY(int quality READ quality WRITE setQuality NOTIFY qualityChanged)
    // The longest side of the converted pictures in pixels; larger ones are shrunk to it.
    // 0 (or less) keeps every picture at its size.
    Q_PROPERTY(qint64 maximumSize READ maximumSize WRITE setMaximumSize NOTIFY maximumSizeChanged)
    // A batch goes on with the other files when one fails, marking the failed ones in the list;
    // off, the first failure ends the batch.
    Q_PROPERTY(bool continueAfterFailure READ continueAfterFailure WRITE setContinueAfterFailure NOTIFY
                   continueAfterFailureChanged)
    // The last destination folder, as made by Platform::FolderBookmark; empty until one was chosen.
    Q_PROPERTY(QByteArray exportLocationBookmark READ exportLocationBookmark WRITE setExportLocationBookmark NOTIFY
                   exportLocationBookmarkChanged)
    Q_PROPERTY(bool automaticallyCheckForUpdates READ automaticallyCheckForUpdates WRITE
                   setAutomaticallyCheckForUpdates NOTIFY automaticallyCheckForUpdatesChanged)
    // True until the application has terminated once.
    Q_PROPERTY(bool firstLaunch READ firstLaunch WRITE setFirstLaunch NOTIFY firstLaunchChanged)
    Q_PROPERTY(bool dontShowUpgradeWindow READ dontShowUpgradeWindow WRITE setDontShowUpgradeWindow NOTIFY
                   dontShowUpgradeWindowChanged)
    // Not persisted: set once loading has run, and the names of the persisted settings.
    Q_PROPERTY(bool inited READ inited CONSTANT)
    Q_PROPERTY(QStringList properties READ properties CONSTANT)

public:
    // The one instance the application uses, over the store in the user's configuration
    // folder. Created on first use, from any thread, exactly once; it belongs to the main
    // thread.
    static Preferences& sharedInstance();

    // Settings over a store of the caller's, for tools and tests that must not touch the
    // user's own settings; defaultsPath names the property list of fallback values.
    explicit Preferences(Platform::UserDefaults& store, const QString& defaultsPath = defaultsResourcePath());
    ~Preferences() override;

    Preferences(const Preferences&) = delete;
    Preferences& operator=(const Preferences&) = delete;

    // The shipped defaults among the application's resources.
    static QString defaultsResourcePath();

    qint64 format() const;
    bool keepEXIF() const;
    bool stripLocation() const;
    bool keepHDR() const;
    int quality() const;
    qint64 maximumSize() const;
    bool continueAfterFailure() const;
    QByteArray exportLocationBookmark() const;
    bool automaticallyCheckForUpdates() const;
    bool firstLaunch() const;
    bool dontShowUpgradeWindow() const;
    bool inited() const;
    QStringList properties() const;

public slots:
    void setFormat(qint64 format);
    void setKeepEXIF(bool keepEXIF);
    void setStripLocation(bool stripLocation);
    void setKeepHDR(bool keepHDR);
    void setQuality(int quality);
    void setMaximumSize(qint64 maximumSize);
    void setContinueAfterFailure(bool continueAfterFailure);
    void setExportLocationBookmark(const QByteArray& bookmark);
    void setAutomaticallyCheckForUpdates(bool automaticallyCheckForUpdates);
    void setFirstLaunch(bool firstLaunch);
    void setDontShowUpgradeWindow(bool dontShowUpgradeWindow);

signals:
    void formatChanged(qint64 format);
    void keepEXIFChanged(bool keepEXIF);
    void stripLocationChanged(bool stripLocation);
    void keepHDRChanged(bool keepHDR);
    void qualityChanged(int quality);
    void maximumSizeChanged(qint64 maximumSize);
    void continueAfterFailureChanged(bool continueAfterFailure);
    void exportLocationBookmarkChanged(const QByteArray& bookmark);
    void automaticallyCheckForUpdatesChanged(bool automaticallyCheckForUpdates);
    void firstLaunchChanged(bool firstLaunch);
    void dontShowUpgradeWindowChanged(bool dontShowUpgradeWindow);

private:
    struct Impl;

    void load(const QString& defaultsPath);

    // Stores the named setting's current value and flushes the store, once loading is done.
    void persist(const char* name);

    template <typename Value, typename Signal>
    void assign(Value Impl::*field, const Value& value, Signal changed, const char* name);

    std::unique_ptr<Impl> impl;
};
