// Whole conversions of arbitrary bytes: the input lives in a memory-backed file; it is
// converted to JPEG (keeping Exif data) and to PNG, its thumbnail extracted, and its other images
// (a burst's pictures, see ImageItems.hpp) converted to PNG, each into a scratch folder that is
// emptied after every input.
//
// A conversion may only fail with a std::runtime_error, and a failed one must leave no output
// file; anything else is a finding. Valid pictures too large to explore quickly are skipped
// (see DeclaresOversizedPictures).

#include "fuzz/MemoryFile.hpp"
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
#include <functional>
#include <map>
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

    bool DeclaresOversizedPictures(const std::string& path, const uint8_t* data, std::size_t size)
    {
        try
        {
            const HEIC::File file(path);
            if (file.IsJPEG())
            {
                const HEIC::ImageSize header = JPEGHeaderSize(data, size);
                return Oversized(header.width, header.height);
            }
            std::vector<HEIC::ItemID> converted{file.GetPrimaryItemID(), file.GetThumbnailItemID()};
            for (const HEIC::ItemID image : FurtherImages(file))
            {
                converted.push_back(image);
            }
            for (const HEIC::ItemID image : converted)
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
                if (tilePixels > explorablePixelCount)
                {
                    return true;
                }
            }
            catch (const std::runtime_error&)
            {
                // Damaged: its conversion below meets the same failure; the others are looked at.
            }
        }
        catch (const std::runtime_error&)
        {
            // Damaged: the conversion below meets the same failure.
        }
        return false;
    }

    bool Exists(const std::string& path)
    {
        return access(path.c_str(), F_OK) == 0;
    }

    void Convert(const std::function<void()>& conversion, const std::string& output)
    {
        try
        {
            conversion();
        }
        catch (const std::runtime_error&)
        {
            if (Exists(output))
            {
                // A failed conversion left a file behind.
                __builtin_trap();
            }
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static const HEICTest::TemporaryFolder scratch;
    const Fuzz::MemoryFile input(data, size);
    if (DeclaresOversizedPictures(input.GetPath(), data, size))
    {
        return 0;
    }
    const std::string output = scratch / outputName;
    const HEIC::Converter converter;

    for (const auto format : {HEIC::Converter::OutputFormat::JPEG, HEIC::Converter::OutputFormat::PNG})
    {
        Convert(
            [&] {
                std::map<HEIC::Path, HEIC::Path> files;
                files.emplace(HEIC::Path(input.GetPath()), HEIC::Path(output));
                converter.Convert(files, format, 90, true);
            },
            output);
        scratch.Empty();
    }
    Convert(
        [&] {
            converter.ExtractThumbnail(HEIC::Path(input.GetPath()), HEIC::Path(output),
                                       HEIC::Converter::OutputFormat::JPEG, 100);
        },
        output);
    scratch.Empty();

    std::vector<HEIC::ItemID> furtherImages;
    try
    {
        furtherImages = FurtherImages(HEIC::File(input.GetPath()));
    }
    catch (const std::runtime_error&)
    {
        // The conversions above met the failure already.
    }
    for (const HEIC::ItemID image : furtherImages)
    {
        HEIC::ConversionOptions options;
        options.format = HEIC::OutputFormat::PNG;
        options.image = HEIC::ImageChoice::Item;
        options.itemID = image;
        Convert([&] { converter.Convert(HEIC::Path(input.GetPath()), HEIC::Path(output), options); }, output);
        scratch.Empty();
    }
    return 0;
}
