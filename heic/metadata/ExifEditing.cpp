/*
 * Edits and reads Exif data with exiv2: it removes GPS data, resets the orientation, and reads the
 * orientation and the capture time. Each entry point drops an optional "Exif\0\0" identifier and
 * decodes the TIFF data into an ExifData through Decode. Every entry point catches std::exception,
 * so damaged data gives an empty or absent result and, for edits and capture times, a log line.
 * Decode calls PrepareExiv2 first, so exiv2's logging and XMP setup are done before any parse.
 * Capture times come from DateTimeOriginal, parsed by hand into a std::tm. They become epoch
 * seconds either as UTC shifted by OffsetTimeOriginal or as local time.
 */
#include "heic/metadata/ExifEditing.hpp"

#include "heic/metadata/Exiv2Library.hpp"
#include "heic/runtime/Task.hpp"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <string>

namespace HEIC
{
    namespace
    {
        constexpr std::array<uint8_t, 6> exifIdentifier = {'E', 'x', 'i', 'f', 0, 0};

        // The payload must be strictly longer than the identifier, so a payload of just those six
        // bytes is taken as TIFF data.
        bool HasIdentifier(const std::vector<uint8_t>& payload)
        {
            return payload.size() > exifIdentifier.size() &&
                   std::equal(exifIdentifier.begin(), exifIdentifier.end(), payload.begin());
        }

        // The TIFF data after the identifier; the whole payload for one without it.
        struct TIFFBytes
        {
            const uint8_t* data;
            uint32_t size;
        };

        // The size is narrowed to 32 bits; Decode has already refused payloads too large for that.
        TIFFBytes TIFFPart(const std::vector<uint8_t>& payload)
        {
            const std::size_t skip = HasIdentifier(payload) ? exifIdentifier.size() : 0;
            return {payload.data() + skip, static_cast<uint32_t>(payload.size() - skip)};
        }

        // Reads the payload; throws what exiv2 throws for data it cannot read.
        Exiv2::ByteOrder Decode(const std::vector<uint8_t>& payload, Exiv2::ExifData& exif)
        {
            PrepareExiv2();
            // TIFFBytes keeps a 32-bit size, so a larger payload is refused here rather than cut
            // short.
            if (payload.size() > UINT32_MAX)
            {
                throw std::runtime_error("too large");
            }
            const TIFFBytes tiff = TIFFPart(payload);
            // The returned byte order is the one found in the TIFF header; ChangeExifPayload
            // passes it back to the encoder so a rewrite keeps it.
            const Exiv2::ByteOrder order = Exiv2::ExifParser::decode(exif, tiff.data, tiff.size);
            if (order == Exiv2::invalidByteOrder)
            {
                throw std::runtime_error("no TIFF header");
            }
            return order;
        }

        bool RemoveLocation(Exiv2::ExifData& exif)
        {
            bool removed = false;
            // erase returns the following entry, so the iterator advances by hand only when
            // nothing was erased.
            for (auto entry = exif.begin(); entry != exif.end();)
            {
                // The GPS directory's tags, and the pointer to it.
                if (entry->groupName() == "GPSInfo" || entry->key() == "Exif.Image.GPSTag")
                {
                    entry = exif.erase(entry);
                    removed = true;
                }
                else
                {
                    ++entry;
                }
            }
            return removed;
        }

        bool ResetOrientation(Exiv2::ExifData& exif)
        {
            const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            // An absent tag stays absent, and a tag that already reads 1 counts as no change, so
            // an upright photo keeps its bytes.
            if (orientation == exif.end() || orientation->toString() == "1")
            {
                return false;
            }
            orientation->setValue("1");
            return true;
        }

        // Reads the given number of decimal digits from position. Any non-digit, or running past
        // the end, gives -1, which the callers' range checks reject; for example, "12a" with 3
        // digits returns -1.
        int ReadNumber(const std::string& text, std::size_t position, std::size_t digits)
        {
            int value = 0;
            for (std::size_t index = position; index < position + digits; ++index)
            {
                if (index >= text.size() || text[index] < '0' || text[index] > '9')
                {
                    return -1;
                }
                value = value * 10 + (text[index] - '0');
            }
            return value;
        }

        std::optional<std::tm> ParseDateTime(const std::string& text)
        {
            // "YYYY:MM:DD HH:MM:SS"
            if (text.size() < 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' || text[13] != ':' ||
                text[16] != ':')
            {
                return std::nullopt;
            }
            const int year = ReadNumber(text, 0, 4);
            const int month = ReadNumber(text, 5, 2);
            const int day = ReadNumber(text, 8, 2);
            const int hour = ReadNumber(text, 11, 2);
            const int minute = ReadNumber(text, 14, 2);
            const int second = ReadNumber(text, 17, 2);
            // Day 31 is accepted for every month, and second 60 is allowed.
            if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
                minute < 0 || minute > 59 || second < 0 || second > 60)
            {
                return std::nullopt;
            }
            // tm_year counts from 1900 and tm_mon from 0, so year 1900 and month 1 become 0 and 0.
            std::tm time{};
            time.tm_year = year - 1900;
            time.tm_mon = month - 1;
            time.tm_mday = day;
            time.tm_hour = hour;
            time.tm_min = minute;
            time.tm_sec = second;
            return time;
        }

        // "+HH:MM" or "-HH:MM" (or "Z", which some cameras write for UTC) as seconds east of UTC.
        std::optional<long> ParseOffset(const std::string& text)
        {
            if (text == "Z")
            {
                return 0;
            }
            if (text.size() < 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':')
            {
                return std::nullopt;
            }
            const int hours = ReadNumber(text, 1, 2);
            const int minutes = ReadNumber(text, 4, 2);
            if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            {
                return std::nullopt;
            }
            // For example, "-05:30" gives 5 * 3600 + 30 * 60 = 19800 and returns -19800.
            const long seconds = hours * 3600L + minutes * 60L;
            return text[0] == '-' ? -seconds : seconds;
        }

        std::string TagText(const Exiv2::ExifData& exif, uint16_t tag)
        {
            // Looks the tag number up in exiv2's Photo group; a missing tag gives an empty string,
            // which ParseDateTime rejects.
            const auto entry = exif.findKey(Exiv2::ExifKey(tag, "Photo"));
            return entry == exif.end() ? std::string() : entry->toString();
        }

        std::optional<std::time_t> CaptureTime(const Exiv2::ExifData& exif)
        {
            std::optional<std::tm> time = ParseDateTime(TagText(exif, 0x9003)); // DateTimeOriginal
            if (!time)
            {
                return std::nullopt;
            }
            // With an offset, the fields are read as UTC and then shifted: 12:00:00 at "+02:00"
            // becomes timegm's value for 12:00 minus 7200 seconds, that is 10:00 UTC.
            if (const auto offset = ParseOffset(TagText(exif, 0x9011))) // OffsetTimeOriginal
            {
                const std::time_t utc = timegm(&*time);
                return utc == -1 ? std::nullopt : std::optional<std::time_t>(utc - *offset);
            }
            // Without an offset the fields are local time; tm_isdst = -1 lets mktime decide
            // whether daylight saving applies.
            time->tm_isdst = -1;
            const std::time_t local = std::mktime(&*time);
            return local == -1 ? std::nullopt : std::optional<std::time_t>(local);
        }
    }

    std::vector<uint8_t> ChangeExifPayload(const std::vector<uint8_t>& payload, const ExifChanges& changes)
    {
        if (payload.empty())
        {
            return {};
        }
        try
        {
            Exiv2::ExifData exif;
            const Exiv2::ByteOrder order = Decode(payload, exif);
            bool changed = false;
            if (changes.removeLocation)
            {
                // The flag is ORed after the call, so each change runs even when an earlier one
                // already changed something.
                changed = RemoveLocation(exif) || changed;
            }
            if (changes.resetOrientation)
            {
                changed = ResetOrientation(exif) || changed;
            }
            if (!changed)
            {
                // With nothing changed, the input comes back as it was, with or without the
                // identifier.
                return payload;
            }

            // exiv2 changes the data in place when it can, and otherwise writes it anew.
            std::vector<uint8_t> result(exifIdentifier.begin(), exifIdentifier.end());
            // The result always begins with the identifier, even for an input without one. The
            // TIFF bytes after it form the buffer exiv2 may edit in place.
            const TIFFBytes tiff = TIFFPart(payload);
            result.insert(result.end(), tiff.data, tiff.data + tiff.size);
            Exiv2::Blob blob;
            const Exiv2::WriteMethod method =
                Exiv2::ExifParser::encode(blob, result.data() + exifIdentifier.size(), tiff.size, order, exif);
            // wmNonIntrusive means the edits went into result's bytes directly. Any other method
            // leaves new TIFF data in blob, which replaces everything after the identifier.
            if (method != Exiv2::wmNonIntrusive)
            {
                result.resize(exifIdentifier.size());
                result.insert(result.end(), blob.begin(), blob.end());
            }
            return result;
        }
        catch (const std::exception& error)
        {
            // Any exception from reading or writing drops the whole Exif payload.
            Task::Log(std::string("Exif data dropped: it cannot be read (") + error.what() + ")");
            return {};
        }
    }

    std::optional<uint16_t> ExifOrientation(const std::vector<uint8_t>& payload)
    {
        if (payload.empty())
        {
            return std::nullopt;
        }
        try
        {
            Exiv2::ExifData exif;
            Decode(payload, exif);
            const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
            // Only a tag with exactly one value is used.
            if (orientation == exif.end() || orientation->count() != 1)
            {
                return std::nullopt;
            }
            const long value = orientation->toLong(0);
            // Values outside 0 to 65535 do not fit uint16_t and give nothing.
            if (value < 0 || value > UINT16_MAX)
            {
                return std::nullopt;
            }
            return static_cast<uint16_t>(value);
        }
        catch (const std::exception&)
        {
            // Damaged data: ChangeExifPayload says so when the data is about to go out.
            return std::nullopt;
        }
    }

    std::optional<std::time_t> ExifCaptureTime(const std::vector<uint8_t>& payload)
    {
        if (payload.empty())
        {
            return std::nullopt;
        }
        try
        {
            Exiv2::ExifData exif;
            Decode(payload, exif);
            return CaptureTime(exif);
        }
        catch (const std::exception& error)
        {
            Task::Log(std::string("Exif capture time not read: ") + error.what());
            return std::nullopt;
        }
    }

    std::optional<std::time_t> JPEGCaptureTime(const std::vector<uint8_t>& jpeg)
    {
        // ImageFactory::open takes a long size, so a larger file is refused.
        if (jpeg.empty() || jpeg.size() > static_cast<std::size_t>(std::numeric_limits<long>::max()))
        {
            return std::nullopt;
        }
        // Reading the file's metadata reads its XMP packet too.
        const XMPNamespaceScope scope;
        try
        {
            // The scope above lasts across the read, so any namespace this file's XMP registers is
            // removed again when the function returns.
            auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
            image->readMetadata();
            return CaptureTime(image->exifData());
        }
        catch (const std::exception& error)
        {
            Task::Log(std::string("Exif capture time not read: ") + error.what());
            return std::nullopt;
        }
    }
}
