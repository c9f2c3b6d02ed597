#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Platform
{
    class DispatchQueue;
}

// One listed input file: its path, the name shown in the list and its icon, which starts as the
// desktop's icon for the file and is replaced by the image's embedded thumbnail (or, for a file
// without one, the photo itself shrunk) once that has been extracted. An object exists only for a file that the conversion engine opens as a HEIC
// file (or as a JPEG file under a HEIC name).
//
// The object tests files with the engine and extracts their thumbnails in the background,
// reporting back on the main thread; ConversionService converts them. The accessors are safe
// from any thread; the object belongs to the main thread.
class HEICFile : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QIcon icon READ icon WRITE setIcon NOTIFY iconChanged)
    // Why the file's last conversion failed; empty while it has not failed.
    Q_PROPERTY(QString failure READ failure WRITE setFailure NOTIFY failureChanged)

public:
    // The file at path, or null when the engine cannot open it as a HEIC file. Opening only
    // tests the file; nothing of it is kept. May be called on any thread; the object is handed
    // to the main thread. From another thread it waits for the main thread to look up the
    // desktop icon, so the main thread must not be waiting for the caller.
    static std::unique_ptr<HEICFile> create(const QString& path);

    // The same for a file found below an added folder, in its sub-folder foundIn there ("" for
    // the folder itself), which a conversion keeps below the destination directory.
    static std::unique_ptr<HEICFile> create(const QString& path, const std::optional<QString>& foundIn);

    // True when create would give an object for path.
    static bool isHEICFile(const QString& path);

    // The path in directory for the output of a source named sourceName: its name without the
    // last extension, then "." and extension; while that path exists, "-1", "-2" and so on are
    // added to the name. Existence is tested on disk, at the moment of the call.
    static QString uniqueFilename(const QString& sourceName, const QString& extension, const QString& directory);

    ~HEICFile() override;

    HEICFile(const HEICFile&) = delete;
    HEICFile& operator=(const HEICFile&) = delete;

    QString path() const;
    QString name() const;
    // The sub-folder of an added folder the file was found in; nothing for a file added itself.
    std::optional<QString> foundIn() const;
    QIcon icon() const;
    void setIcon(const QIcon& icon);
    QString failure() const;
    void setFailure(const QString& failure);

    // Starts extracting the embedded thumbnail (or shrinking the photo) on the "HEIC" queue and returns at once. When it
    // succeeds, the icon is replaced on the main thread; when it fails, nothing changes. The
    // thumbnail is decoded in memory: no file is written.
    void extractThumbnail();

    // The concurrent queue of thumbnail jobs, labelled "HEIC".
    static Platform::DispatchQueue& thumbnailQueue();

signals:
    void iconChanged(const QIcon& icon);
    void failureChanged(const QString& failure);

private:
    HEICFile(const QString& path, const std::optional<QString>& foundIn, const QIcon& icon);

    struct Impl;
    std::unique_ptr<Impl> impl;
};
