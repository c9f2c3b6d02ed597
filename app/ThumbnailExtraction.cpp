#include "app/ThumbnailExtraction.hpp"

#include "app/EnginePath.hpp"
#include "app/platform/TemporaryFolder.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/Path.hpp"

#include <QTemporaryDir>

namespace
{
    constexpr unsigned int ThumbnailQuality = 100;
}

QImage ExtractThumbnailImage(const QString& path)
{
    // Every job gets a folder of its own, created with a unique name and readable by the user
    // only, so jobs for sources of the same name never meet, and removed with its contents
    // when the job ends.
    QTemporaryDir folder(Platform::TemporaryFolder() + QStringLiteral("/brivant-thumbnail-XXXXXX"));
    if (!folder.isValid())
    {
        return {};
    }
    const QString thumbnailPath = folder.filePath(QStringLiteral("thumbnail.jpg"));
    try
    {
        const HEIC::Converter converter;
        converter.ExtractThumbnail(HEIC::Path(ToEnginePath(path)), HEIC::Path(ToEnginePath(thumbnailPath)),
                                   HEIC::Converter::OutputFormat::JPEG, ThumbnailQuality);
    }
    catch (...)
    {
        // A file without a usable thumbnail keeps its desktop icon; there is nobody to tell.
        return {};
    }
    QImage thumbnail;
    if (!thumbnail.load(thumbnailPath, "JPEG"))
    {
        return {};
    }
    return thumbnail;
}
