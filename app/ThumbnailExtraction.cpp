#include "app/ThumbnailExtraction.hpp"

#include "app/EnginePath.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/ConversionOptions.hpp"
#include "heic/Path.hpp"

#include <QByteArrayView>

#include <cstdint>
#include <vector>

QImage ExtractThumbnailImage(const QString& path)
{
    // The thumbnail travels as a JPEG file at the highest quality, as the engine would write
    // it, but only in memory.
    HEIC::ConversionChoices choices;
    choices.format = HEIC::OutputFormat::JPEG;
    choices.quality = 100;
    choices.keepEXIF = false;
    choices.thumbnail = true;
    const HEIC::ConversionOptions options = HEIC::MakeConversionOptions(choices);
    std::vector<uint8_t> encoded;
    try
    {
        const HEIC::Converter converter;
        encoded = converter.Encode(HEIC::Path(ToEnginePath(path)), options);
    }
    catch (...)
    {
        // A file without a usable thumbnail keeps its desktop icon; there is nobody to tell.
        return {};
    }
    return QImage::fromData(
        QByteArrayView(reinterpret_cast<const char*>(encoded.data()), static_cast<qsizetype>(encoded.size())), "JPEG");
}
