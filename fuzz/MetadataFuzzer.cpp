// Hostile bytes handed straight to what the engine does with a photo's metadata: Exif editing
// and reading (exiv2), XMP editing and splitting (exiv2's XMP toolkit), ICC profiles read and
// turned into a transform to sRGB (Little CMS), profiles made from "nclx" code points, and the
// metadata written into each output format. MetadataOperations.hpp describes the input.
//
// The editing functions promise to drop what they cannot read: any exception from them is a
// finding, as are results that break their contracts (an unchanged packet that comes back
// different, a standard XMP part over its limit). The transform and the encoders may fail
// with std::runtime_error only.

#include "fuzz/MetadataOperations.hpp"
#include "heic/ConversionOptions.hpp"
#include "heic/encoders/OutputFormats.hpp"
#include "heic/metadata/ColourProfiles.hpp"
#include "heic/metadata/ExifEditing.hpp"
#include "heic/metadata/ExifPayload.hpp"
#include "heic/metadata/XMPPacket.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Bytes = std::vector<uint8_t>;

    bool Bit(uint8_t variant, int bit)
    {
        return ((variant >> bit) & 1) != 0;
    }

    void Require(bool condition)
    {
        if (!condition)
        {
            __builtin_trap();
        }
    }

    // The payload as the engine takes it from an "Exif" item and changes it, also unchanged,
    // which must come back byte for byte or not at all.
    Bytes ChangedExif(const Bytes& item, const HEIC::ExifChanges& changes)
    {
        const Bytes payload = HEIC::MakeExifSegmentPayload(item);
        const Bytes unchanged = HEIC::ChangeExifPayload(payload, {});
        Require(unchanged.empty() || unchanged == payload);
        return HEIC::ChangeExifPayload(payload, changes);
    }

    void ExifItem(const Bytes& item, uint8_t variant)
    {
        const HEIC::ExifChanges changes{.removeLocation = Bit(variant, 0), .resetOrientation = Bit(variant, 1)};
        const Bytes payload = HEIC::MakeExifSegmentPayload(item);
        HEIC::ExifOrientation(payload);
        HEIC::ExifCaptureTime(payload);
        const Bytes changed = ChangedExif(item, changes);
        // What the formats other than JPEG carry, and what a later conversion would read again.
        HEIC::ExifTIFFData(changed);
        HEIC::ExifOrientation(changed);
        HEIC::ExifCaptureTime(changed);
    }

    std::string ChangedXMP(const std::string& packet, const HEIC::XMPChanges& changes)
    {
        const std::string unchanged = HEIC::ChangeXMPPacket(packet, {});
        Require(unchanged.empty() || unchanged == packet);
        return HEIC::ChangeXMPPacket(packet, changes);
    }

    void XMPPacket(const std::string& packet, uint8_t variant)
    {
        // Past the 2 KB of padding that every written packet gets, and below the inputs' sizes.
        constexpr std::array<std::size_t, 4> segmentLimits = {2600, 3000, 4000, 6000};
        const std::size_t limit = segmentLimits[(variant >> 2) & 3];
        const std::string changed =
            ChangedXMP(packet, {.removeLocation = Bit(variant, 0), .resetOrientation = Bit(variant, 1)});
        const HEIC::SplitXMP split = HEIC::SplitXMPPacket(changed, limit);
        Require(split.standard.size() <= limit || split.standard == changed);
        Require(split.extended.empty() == split.guid.empty());
        Require(split.guid.empty() || split.guid.size() == 32);
    }

    // Every 8-bit value in each channel, in different combinations.
    Bytes PixelRamp()
    {
        Bytes pixels(256 * 3);
        for (std::size_t pixel = 0; pixel < 256; ++pixel)
        {
            pixels[pixel * 3] = static_cast<uint8_t>(pixel);
            pixels[pixel * 3 + 1] = static_cast<uint8_t>(255 - pixel);
            pixels[pixel * 3 + 2] = static_cast<uint8_t>(pixel * 7);
        }
        return pixels;
    }

    void ToSRGB(const Bytes& profile)
    {
        try
        {
            const HEIC::SRGBConversion conversion(profile);
            Bytes pixels = PixelRamp();
            conversion.ConvertRow(pixels.data(), pixels.size() / 3);
        }
        catch (const std::runtime_error&)
        {
            // A profile Little CMS cannot use: the conversion says so.
        }
    }

    uint16_t BigEndian16(const Bytes& bytes, std::size_t offset)
    {
        const auto byte = [&](std::size_t index) { return index < bytes.size() ? bytes[index] : uint8_t{0}; };
        return static_cast<uint16_t>((byte(offset) << 8) | byte(offset + 1));
    }

    void ColourDescription(const Bytes& codePoints)
    {
        const Bytes profile = HEIC::MakeProfileForColourDescription(BigEndian16(codePoints, 0), BigEndian16(codePoints, 2));
        if (!profile.empty())
        {
            ToSRGB(profile);
        }
    }

    void IntoOutput(const Bytes& bytes, uint8_t variant)
    {
        HEIC::ConversionOptions options;
        options.format = static_cast<HEIC::OutputFormat>(variant & 3);
        HEIC::PictureMetadata metadata;
        switch ((variant >> 2) & 3)
        {
        case 0:
            metadata.exif = ChangedExif(bytes, {});
            break;
        case 1:
            metadata.iccProfile = bytes;
            break;
        default:
            metadata.xmp = ChangedXMP(std::string(bytes.begin(), bytes.end()), {});
            break;
        }
        const auto encoder = HEIC::OutputFormatEntryOf(options.format).makeEncoder(options, HEIC::WorkerPool::Shared());
        encoder->SetMetadata(metadata);
        const HEIC::ImageSize size{4, 3};
        const Bytes pixels = PixelRamp();
        Bytes out;
        try
        {
            encoder->EncodeRows(size, HEIC::PixelLayout{}, HEIC::RowsOfBitmap(pixels, size), out);
        }
        catch (const std::runtime_error&)
        {
            Require(out.empty());
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const auto operation = static_cast<Fuzz::MetadataOperation>(data[0] % Fuzz::metadataOperationCount);
    const auto variant = static_cast<uint8_t>(data[0] / Fuzz::metadataOperationCount);
    const Bytes bytes(data + 1, data + size);
    switch (operation)
    {
    case Fuzz::MetadataOperation::ExifItem:
        ExifItem(bytes, variant);
        break;
    case Fuzz::MetadataOperation::JPEGCaptureTime:
        HEIC::JPEGCaptureTime(bytes);
        break;
    case Fuzz::MetadataOperation::XMPPacket:
        XMPPacket(std::string(bytes.begin(), bytes.end()), variant);
        break;
    case Fuzz::MetadataOperation::ICCProfile:
        ToSRGB(bytes);
        break;
    case Fuzz::MetadataOperation::ColourDescription:
        ColourDescription(bytes);
        break;
    case Fuzz::MetadataOperation::IntoOutput:
        IntoOutput(bytes, variant);
        break;
    }
    return 0;
}
