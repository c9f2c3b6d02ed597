#include "app/HEICFile.hpp"

#include "app/EnginePath.hpp"
#include "app/platform/DispatchQueue.hpp"
#include "app/platform/FileIcons.hpp"
#include "app/ThumbnailExtraction.hpp"
#include "heic/file/File.hpp"
#include "heic/output/UniqueFilename.hpp"
#include "heic/Path.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QPointer>

#include <mutex>
#include <set>

struct HEICFile::Impl
{
    QString path;
    QString name;
    std::optional<QString> foundIn;

    // Guards the icon, which the main thread replaces while other threads may read it.
    mutable std::mutex mutex;
    QIcon icon;
    QString failure;
};

namespace
{
    bool OpensAsHEICFile(const QString& path)
    {
        // Only regular files are opened: a named pipe or a device among dropped files would
        // block the examination or feed it endless data.
        if (path.isEmpty() || !QFileInfo(path).isFile())
        {
            return false;
        }
        try
        {
            const HEIC::Path enginePath(ToEnginePath(path));
            const HEIC::File file(enginePath.GetPath());
            return true;
        }
        catch (...)
        {
            return false;
        }
    }
}

HEICFile::HEICFile(const QString& path, const std::optional<QString>& foundIn, const QIcon& icon)
    : impl(std::make_unique<Impl>())
{
    impl->path    = path;
    impl->name    = QFileInfo(path).fileName();
    impl->foundIn = foundIn;
    impl->icon    = icon;
}

HEICFile::~HEICFile() = default;

std::unique_ptr<HEICFile> HEICFile::create(const QString& path)
{
    return create(path, std::nullopt);
}

std::unique_ptr<HEICFile> HEICFile::create(const QString& path, const std::optional<QString>& foundIn)
{
    if (!OpensAsHEICFile(path))
    {
        return nullptr;
    }
    std::unique_ptr<HEICFile> file(new HEICFile(path, foundIn, Platform::IconForFile(path)));
    // Files are examined on background threads, but their icons change and their signals are
    // delivered on the main thread.
    if (const QCoreApplication* application = QCoreApplication::instance();
        application != nullptr && file->thread() != application->thread())
    {
        file->moveToThread(application->thread());
    }
    return file;
}

bool HEICFile::isHEICFile(const QString& path)
{
    return OpensAsHEICFile(path);
}

QString HEICFile::uniqueFilename(const QString& sourceName, const QString& extension, const QString& directory)
{
    std::set<std::string> claimed;
    return FromEnginePath(
        HEIC::UniqueFilename(ToEnginePath(directory), ToEnginePath(sourceName), ToEnginePath(extension), claimed));
}

QString HEICFile::path() const
{
    return impl->path;
}

QString HEICFile::name() const
{
    return impl->name;
}

std::optional<QString> HEICFile::foundIn() const
{
    return impl->foundIn;
}

QIcon HEICFile::icon() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->icon;
}

void HEICFile::setIcon(const QIcon& icon)
{
    {
        const std::lock_guard lock(impl->mutex);
        impl->icon = icon;
    }
    emit iconChanged(icon);
}

QString HEICFile::failure() const
{
    const std::lock_guard lock(impl->mutex);
    return impl->failure;
}

void HEICFile::setFailure(const QString& failure)
{
    {
        const std::lock_guard lock(impl->mutex);
        if (impl->failure == failure)
        {
            return;
        }
        impl->failure = failure;
    }
    emit failureChanged(failure);
}

void HEICFile::extractThumbnail()
{
    // The job holds the file only weakly: a file removed from the list before its thumbnail is
    // ready is simply not updated. The pointer is only looked at on the main thread, where
    // files are deleted.
    const QPointer<HEICFile> file(this);
    const QString source = path();
    thumbnailQueue().Async([file, source] {
        const QImage thumbnail = ExtractThumbnailImage(source);
        if (thumbnail.isNull())
        {
            return;
        }
        Platform::DispatchQueue::Main().Async([file, thumbnail] {
            if (file)
            {
                file->setIcon(QIcon(QPixmap::fromImage(thumbnail)));
            }
        });
    });
}

Platform::DispatchQueue& HEICFile::thumbnailQueue()
{
    static Platform::DispatchQueue queue(QStringLiteral("HEIC"));
    return queue;
}
