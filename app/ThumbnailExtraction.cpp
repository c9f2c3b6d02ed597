#include "app/ThumbnailExtraction.hpp"

#include "app/EnginePath.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/ConversionOptions.hpp"
#include "heic/Path.hpp"

#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace
{
    // The longest side of a thumbnail the engine renders from the photo itself: room for the
    // list's icons on a screen of twice the usual density.
    constexpr uint64_t RenderedThumbnailSide = 256;

    std::vector<uint8_t> EncodeAsJPEG(const QString& path, HEIC::ConversionChoices choices)
    {
        // The thumbnail travels as a JPEG file at the highest quality, as the engine would
        // write it, but only in memory.
        choices.format = HEIC::OutputFormat::JPEG;
        choices.quality = 100;
        choices.keepEXIF = false;
        const HEIC::Converter converter;
        return converter.Encode(HEIC::Path(ToEnginePath(path)), HEIC::MakeConversionOptions(choices));
    }
}

QImage ExtractThumbnailImage(const QString& path)
{
    std::vector<uint8_t> encoded;
    try
    {
        HEIC::ConversionChoices embedded;
        embedded.thumbnail = true;
        encoded = EncodeAsJPEG(path, embedded);
    }
    catch (...)
    {
        // Many files carry no thumbnail (AVIF files, small pictures, many grids and
        // overlays): the photo itself, shrunk, stands in for it.
        try
        {
            HEIC::ConversionChoices shrunk;
            shrunk.maximumSize = RenderedThumbnailSide;
            encoded = EncodeAsJPEG(path, shrunk);
        }
        catch (...)
        {
            // A file the engine cannot render keeps its desktop icon; there is nobody to tell.
            return {};
        }
    }
    return QImage::fromData(
        QByteArrayView(reinterpret_cast<const char*>(encoded.data()), static_cast<qsizetype>(encoded.size())), "JPEG");
}
