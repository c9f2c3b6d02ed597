#pragma once

// HEIC photos and other inputs for the application's tests, written into a test's folder.

#include "tests/fixtures/HEICWriter.hpp"
#include "tests/fixtures/HEVCEncoding.hpp"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>

namespace AppTest
{
    struct Picture
    {
        uint32_t width = 64;
        uint32_t height = 64;
        HEICTest::RGBColour colour{200, 40, 40};
    };

    struct Photo
    {
        Picture image;
        std::optional<Picture> thumbnail;
        // The primary item has no "hvcC": the file opens, but converting it fails with "No HEVC data".
        bool undecodable = false;
        // An alpha plane: the left half transparent, the right half opaque.
        bool alpha = false;
    };

    inline Photo PlainPhoto(const Picture& image = {})
    {
        Photo photo;
        photo.image = image;
        return photo;
    }

    inline Photo PhotoWithThumbnail(const Picture& thumbnail, const Picture& image = {})
    {
        Photo photo;
        photo.image     = image;
        photo.thumbnail = thumbnail;
        return photo;
    }

    inline Photo UndecodablePhoto()
    {
        Photo photo;
        photo.undecodable = true;
        return photo;
    }

    // Encoding is slow next to everything else a test does; each picture is encoded once.
    inline const std::vector<uint8_t>& EncodedPicture(const Picture& picture)
    {
        using Key = std::tuple<uint32_t, uint32_t, uint8_t, uint8_t, uint8_t>;
        static std::map<Key, std::vector<uint8_t>> cache;
        const Key key{picture.width, picture.height, picture.colour.red, picture.colour.green, picture.colour.blue};
        auto found = cache.find(key);
        if (found == cache.end())
        {
            const HEICTest::RGBColour colour = picture.colour;
            found = cache.emplace(key, HEICTest::EncodeHEVC(picture.width, picture.height,
                                                            [colour](uint32_t, uint32_t) { return colour; }))
                        .first;
        }
        return found->second;
    }

    inline void WriteHEICPhoto(const QString& path, const Photo& photo)
    {
        HEICTest::HEICWriter writer;
        HEIC::ItemID image = 0;
        if (photo.undecodable)
        {
            const HEICTest::HEVCItemParts parts = HEICTest::SplitHEVCImage(EncodedPicture(photo.image));
            image = writer.AddItem("hvc1", parts.payload, {HEICTest::ISPEBox(photo.image.width, photo.image.height)});
        }
        else
        {
            image = writer.AddHEVCImage(photo.image.width, photo.image.height, EncodedPicture(photo.image));
        }
        writer.SetPrimary(image);
        if (photo.alpha)
        {
            const uint32_t width = photo.image.width;
            const auto plane = HEICTest::MakeSamplePicture(
                width, photo.image.height, HEIC::ChromaFormat::Monochrome, 8, [width](uint32_t x, uint32_t)
                { return std::array<uint16_t, 3>{static_cast<uint16_t>(x < width / 2 ? 0 : 255), 0, 0}; });
            HEICTest::HEVCSettings settings;
            settings.lossless = true;
            writer.AddAlphaImage(photo.image.width, photo.image.height, HEICTest::EncodeHEVC(plane, settings), image);
        }
        if (photo.thumbnail)
        {
            writer.AddThumbnail(photo.thumbnail->width, photo.thumbnail->height, EncodedPicture(*photo.thumbnail),
                                image);
        }
        writer.WriteTo(QFile::encodeName(path).toStdString());
    }

    inline void WriteBytes(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        {
            throw std::runtime_error("Cannot write test file " + path.toStdString());
        }
    }

    inline void WriteImage(const QString& path, const char* format, const QColor& colour = Qt::darkGreen)
    {
        QImage image(32, 24, QImage::Format_RGB32);
        image.fill(colour);
        if (!image.save(path, format))
        {
            throw std::runtime_error("Cannot write test image " + path.toStdString());
        }
    }

    inline bool IsNear(const QColor& actual, const HEICTest::RGBColour& expected, int tolerance = 12)
    {
        return std::abs(actual.red() - expected.red) <= tolerance &&
               std::abs(actual.green() - expected.green) <= tolerance &&
               std::abs(actual.blue() - expected.blue) <= tolerance;
    }
}
