// Whole conversions of arbitrary bytes, the input living in a memory-backed file and each
// output going into a scratch folder that is emptied after every conversion.
//
// An input that ends with choice bytes (ConversionChoices.hpp) is converted as they choose:
// format, quality, lossless, maximum size, sRGB, location removal, capture time, depth,
// background, Exif kept or not, HDR kept or tone-mapped, and the primary image, the thumbnail, every image or any one
// item, into a file or into memory. A plain input is converted in the usual ways: to JPEG
// (keeping Exif data) and to PNG, its thumbnail extracted, and its other images (a burst's
// pictures, see ImageItems.hpp) converted to PNG.
//
// A conversion may only fail with a std::runtime_error; a failed one must leave no output
// file and a successful one must leave one (or, in memory, bytes); anything else is a
// finding. Valid pictures too large to explore quickly are skipped (see
// DeclaresOversizedPictures).

#include "fuzz/ConversionChoices.hpp"
#include "fuzz/MemoryFile.hpp"
#include "heic/compose/AuxiliaryImages.hpp"
#include "heic/compose/Overlay.hpp"
#include "heic/conversion/Converter.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ImageItems.hpp"
#include "heic/Path.hpp"
#include "tests/fixtures/TemporaryFolder.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <unistd.h>

namespace
{
    // The destination name of each conversion; must not exist when the conversion starts.
    const char* const outputName = "output";

    // Pictures up to the engine's limit of 2^31 pixels are valid, but one near the limit takes
    // gigabytes and minutes to convert, and a few header bytes can ask for one. Inputs that
    // declare more than this many pixels (and no more than the limit, which the engine must
    // refuse itself) are left out, so that the run explores damage rather than size: three
    // conversions of a picture this large take a few seconds with the sanitizers.
    constexpr uint64_t explorablePixelCount = uint64_t{2048} * 2048;
    constexpr uint64_t enginePixelLimit = uint64_t{1} << 31;

    // Expensive but valid: more pixels than explored, no more than the engine accepts.
    bool Oversized(uint64_t width, uint64_t height)
    {
        uint64_t pixels = 0;
        if (__builtin_mul_overflow(width, height, &pixels))
        {
            return false;
        }
        return pixels > explorablePixelCount && pixels <= enginePixelLimit;
    }

    struct HeaderErrors
    {
        jpeg_error_mgr library; // first member: libjpeg only sees this part
        std::jmp_buf recoveryPoint;
    };

    [[noreturn]] void ReturnToRecoveryPoint(j_common_ptr info)
    {
        std::longjmp(reinterpret_cast<HeaderErrors*>(info->err)->recoveryPoint, 1);
    }

    void DiscardMessage(j_common_ptr) {}

    // The size that libjpeg reads from a JPEG file's header, as the converter's decoder will;
    // 0 x 0 when it reads none. No object with a destructor lives across the library calls.
    HEIC::ImageSize JPEGHeaderSize(const uint8_t* data, std::size_t size)
    {
        jpeg_decompress_struct decompression{};
        HeaderErrors errors{};
        decompression.err = jpeg_std_error(&errors.library);
        errors.library.error_exit = ReturnToRecoveryPoint;
        errors.library.output_message = DiscardMessage;
        HEIC::ImageSize header{0, 0};
        if (setjmp(errors.recoveryPoint) == 0)
        {
            jpeg_create_decompress(&decompression);
            jpeg_mem_src(&decompression, data, static_cast<unsigned long>(size));
            jpeg_read_header(&decompression, TRUE);
            header = {decompression.image_width, decompression.image_height};
        }
        jpeg_destroy_decompress(&decompression);
        return header;
    }

    // The other images of a file converted here, at most.
    constexpr std::size_t furtherImageCount = 3;

    std::vector<HEIC::ItemID> FurtherImages(const HEIC::File& file)
    {
        std::vector<HEIC::ItemID> images = HEIC::TopLevelImageIDs(file);
        if (!images.empty())
        {
            images.erase(images.begin());
        }
        images.resize(std::min(images.size(), furtherImageCount));
        return images;
    }

    // One conversion of the input.
    struct Conversion
    {
        HEIC::ConversionOptions options;
        bool inMemory = false;
    };

    Conversion OfItem(HEIC::ConversionOptions options, HEIC::ItemID item, bool inMemory)
    {
        options.image = HEIC::ImageChoice::Item;
        options.itemID = item;
        return {options, inMemory};
    }

    // The input's file opened, or nothing when it does not open: its conversions fail alike.
    std::unique_ptr<HEIC::File> Open(const std::string& path)
    {
        try
        {
            return std::make_unique<HEIC::File>(path);
        }
        catch (const std::runtime_error&)
        {
            return nullptr;
        }
    }

    // Item of the file's item list, by its place counted round; 0 (which fails) when it has none.
    HEIC::ItemID ItemAt(const HEIC::File* file, uint8_t index)
    {
        if (file == nullptr)
        {
            return 0;
        }
        try
        {
            const std::vector<HEIC::ItemID> items = file->GetItemIDs();
            return items.empty() ? 0 : items[index % items.size()];
        }
        catch (const std::runtime_error&)
        {
            return 0;
        }
    }

    std::vector<HEIC::ItemID> FurtherImagesOf(const HEIC::File* file)
    {
        try
        {
            return file == nullptr ? std::vector<HEIC::ItemID>() : FurtherImages(*file);
        }
        catch (const std::runtime_error&)
        {
            return {}; // the primary image's conversion meets the failure
        }
    }

    // The primary image's auxiliary images that --with-aux writes: all but its alpha plane.
    std::vector<HEIC::ItemID> AuxiliaryImagesOf(const HEIC::File* file)
    {
        std::vector<HEIC::ItemID> images;
        try
        {
            if (file != nullptr)
            {
                for (const HEIC::AuxiliaryImage& image : HEIC::AuxiliaryImagesOf(*file, file->GetPrimaryItemID()))
                {
                    if (image.kind != HEIC::AuxiliaryKind::Alpha)
                    {
                        images.push_back(image.id);
                    }
                }
            }
        }
        catch (const std::runtime_error&)
        {
            // the primary image's conversion meets the failure
        }
        return images;
    }

    std::vector<Conversion> ChosenConversions(const HEIC::File* file, const Fuzz::FuzzedChoices& choices)
    {
        Fuzz::FuzzedChoices asked = choices;
        asked.conversion.thumbnail = choices.pictures == Fuzz::PictureChoice::Thumbnail;
        const HEIC::ConversionOptions options = HEIC::MakeConversionOptions(asked.conversion);
        std::vector<Conversion> conversions;
        if (choices.pictures == Fuzz::PictureChoice::OneItem)
        {
            conversions.push_back(OfItem(options, ItemAt(file, choices.itemIndex), choices.inMemory));
            return conversions;
        }
        conversions.push_back({options, choices.inMemory});
        if (choices.pictures == Fuzz::PictureChoice::AllImages)
        {
            for (const HEIC::ItemID image : FurtherImagesOf(file))
            {
                conversions.push_back(OfItem(options, image, choices.inMemory));
            }
        }
        if (choices.withAuxiliaryImages)
        {
            for (const HEIC::ItemID auxiliary : AuxiliaryImagesOf(file))
            {
                Conversion conversion = OfItem(options, auxiliary, choices.inMemory);
                conversion.options.image = HEIC::ImageChoice::Auxiliary;
                conversions.push_back(conversion);
            }
        }
        return conversions;
    }

    std::vector<Conversion> UsualConversions(const HEIC::File* file)
    {
        HEIC::ConversionOptions jpeg;
        HEIC::ConversionOptions png;
        png.format = HEIC::OutputFormat::PNG;
        HEIC::ConversionOptions thumbnail;
        thumbnail.quality = 100;
        thumbnail.keepEXIF = false;
        thumbnail.image = HEIC::ImageChoice::Thumbnail;
        std::vector<Conversion> conversions = {{jpeg}, {png}, {thumbnail}};
        for (const HEIC::ItemID image : FurtherImagesOf(file))
        {
            conversions.push_back(OfItem(png, image, false));
        }
        return conversions;
    }

    // The item a conversion decodes (0 when it fails at once).
    HEIC::ItemID ConvertedItem(const HEIC::File& file, const HEIC::ConversionOptions& options)
    {
        switch (options.image)
        {
        case HEIC::ImageChoice::Primary:
            return file.GetPrimaryItemID();
        case HEIC::ImageChoice::Thumbnail:
            return file.GetThumbnailItemID();
        case HEIC::ImageChoice::Item:
        case HEIC::ImageChoice::Auxiliary:
            return options.itemID;
        }
        return 0;
    }

    // The item itself, or for an overlay its inputs, which are decoded whole.
    std::vector<HEIC::ItemID> DecodedItems(const HEIC::File& file, HEIC::ItemID item)
    {
        if (file.GetItemType(item) == "iovl")
        {
            const auto derivations = file.GetItemReferences({.type = "dimg", .from = item});
            return derivations.empty() ? std::vector<HEIC::ItemID>() : derivations.front().to;
        }
        return {item};
    }

    bool DeclaresOversizedItem(const HEIC::File& file, HEIC::ItemID image)
    {
        try
        {
            if (file.GetItemType(image) == "iovl")
            {
                // The canvas comes from the overlay's record.
                std::vector<uint8_t> record;
                file.GetItemData(image, record);
                const HEIC::ImageSize canvas = HEIC::ReadOverlayRecord(record, 0).canvasSize;
                if (Oversized(canvas.width, canvas.height))
                {
                    return true;
                }
            }
            // Every tile is decoded, also those that the picture clips away entirely, and
            // every input of an overlay (which may name one picture many times).
            uint64_t tilePixels = 0;
            for (const HEIC::ItemID item : DecodedItems(file, image))
            {
                const HEIC::ImageSize declared = file.GetImageSize(item);
                if (Oversized(declared.width, declared.height))
                {
                    return true;
                }
                std::vector<HEIC::CodedStream> streams;
                file.GetCodedData(item, streams);
                for (const auto& stream : streams)
                {
                    uint64_t pixels = 0;
                    if (__builtin_mul_overflow(stream.size.width, stream.size.height, &pixels) ||
                        pixels > enginePixelLimit)
                    {
                        continue; // no decoded picture can match it: the tile fails at once
                    }
                    tilePixels += pixels;
                }
            }
            return tilePixels > explorablePixelCount;
        }
        catch (const std::runtime_error&)
        {
            return false; // damaged: its conversion meets the same failure
        }
    }

    bool DeclaresOversizedPictures(const HEIC::File* file, std::span<const uint8_t> bytes,
                                   const std::vector<Conversion>& conversions)
    {
        if (file == nullptr)
        {
            return false;
        }
        if (file->IsJPEG())
        {
            const HEIC::ImageSize header = JPEGHeaderSize(bytes.data(), bytes.size());
            return Oversized(header.width, header.height);
        }
        for (const Conversion& conversion : conversions)
        {
            HEIC::ItemID image = 0;
            try
            {
                image = ConvertedItem(*file, conversion.options);
            }
            catch (const std::runtime_error&)
            {
                continue; // its conversion meets the same failure
            }
            if (DeclaresOversizedItem(*file, image))
            {
                return true;
            }
        }
        return false;
    }

    bool Exists(const std::string& path)
    {
        return access(path.c_str(), F_OK) == 0;
    }

    void Convert(const HEIC::Converter& converter, const std::string& source, const std::string& output,
                 const Conversion& conversion)
    {
        try
        {
            if (conversion.inMemory)
            {
                if (converter.Encode(HEIC::Path(source), conversion.options).empty())
                {
                    __builtin_trap(); // success without bytes
                }
                return;
            }
            converter.Convert(HEIC::Path(source), HEIC::Path(output), conversion.options);
            if (!Exists(output))
            {
                __builtin_trap(); // success without a file
            }
        }
        catch (const std::runtime_error&)
        {
            if (Exists(output))
            {
                __builtin_trap(); // a failed conversion left a file behind
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const HEICTest::TemporaryFolder scratch;
    const Fuzz::SplitInput input = Fuzz::SplitChoices({data, size});
    const Fuzz::MemoryFile source(input.file.data(), input.file.size());
    const std::unique_ptr<HEIC::File> file = Open(source.GetPath());
    const std::vector<Conversion> conversions =
        input.choices ? ChosenConversions(file.get(), *input.choices) : UsualConversions(file.get());
    if (DeclaresOversizedPictures(file.get(), input.file, conversions))
    {
        return 0;
    }

    const std::string output = scratch / outputName;
    const HEIC::Converter converter;
    for (const Conversion& conversion : conversions)
    {
        Convert(converter, source.GetPath(), output, conversion);
        scratch.Empty();
    }
    return 0;
}
