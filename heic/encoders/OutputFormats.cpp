/*
 * Holds the one table of output formats, which is built on first use and kept for the program's
 * life, and looks entries up by OutputFormat value or by a name typed in any case. Each entry
 * pairs its names and extension with what the format's files can hold and with a factory that
 * builds its encoder from the conversion options and a worker pool. Callers get references or
 * pointers into the static table, and these stay valid to the end.
 */
#include "heic/encoders/OutputFormats.hpp"

#include "heic/encoders/JPEGEncoder.hpp"
#include "heic/encoders/PNGEncoder.hpp"
#include "heic/encoders/TIFFEncoder.hpp"
#include "heic/encoders/WebPEncoder.hpp"

#include <algorithm>
#include <cctype>

namespace HEIC
{
    namespace
    {
        // JPEG and WebP take their settings from the options, while the PNG and TIFF factories
        // ignore the options and hand the pool to their encoders.
        std::unique_ptr<PictureEncoder> MakeJPEGEncoder(const ConversionOptions& options, WorkerPool&)
        {
            return std::make_unique<JPEGEncoder>(options.quality);
        }

        std::unique_ptr<PictureEncoder> MakePNGEncoder(const ConversionOptions&, WorkerPool& pool)
        {
            return std::make_unique<PNGEncoder>(pool);
        }

        std::unique_ptr<PictureEncoder> MakeWebPEncoder(const ConversionOptions& options, WorkerPool&)
        {
            return std::make_unique<WebPEncoder>(options.quality, options.lossless);
        }

        std::unique_ptr<PictureEncoder> MakeTIFFEncoder(const ConversionOptions&, WorkerPool& pool)
        {
            return std::make_unique<TIFFEncoder>(pool);
        }

        // The four-iterator std::equal fails at once on different lengths, so "jpg" matches "JPG"
        // but not "jpeg". The cast to unsigned char keeps std::tolower defined for bytes above
        // 127.
        bool SameName(std::string_view a, std::string_view b)
        {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                              [](char x, char y)
                              {
                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                         std::tolower(static_cast<unsigned char>(y));
                              });
        }
    }

    const std::vector<OutputFormatEntry>& OutputFormatTable()
    {
        // The static local is built once, by a lambda run on the first call, and C++ runs that
        // initialisation only once even when several threads call together.
        static const std::vector<OutputFormatEntry> table = [] {
            //                  bit depth  alpha  ICC    Exif   XMP    orientation  YCbCr  planes quality HDR  lossy YCbCr
            const FormatCapabilities jpeg{8, false, true, true, true, true, true, true, true, true, false};
            const FormatCapabilities png{16, true, true, true, true, false, false, false, false, true, false};
            const FormatCapabilities webp{8, true, true, true, true, false, false, true, true, false, true, WebPEncoder::MaximumSide};
            const FormatCapabilities tiff{16, true, true, true, true, false, false, false, false, true, false, TIFFEncoder::MaximumSide};
            return std::vector<OutputFormatEntry>{
                {OutputFormat::JPEG, "jpeg", {"jpg"}, "jpg", "JPEG", jpeg, MakeJPEGEncoder},
                {OutputFormat::PNG, "png", {}, "png", "PNG", png, MakePNGEncoder},
                {OutputFormat::WebP, "webp", {}, "webp", "WebP", webp, MakeWebPEncoder},
                {OutputFormat::TIFF, "tiff", {"tif"}, "tiff", "TIFF", tiff, MakeTIFFEncoder},
            };
        }();
        return table;
    }

    const OutputFormatEntry& OutputFormatEntryOf(OutputFormat format)
    {
        const auto& table = OutputFormatTable();
        const auto entry = std::find_if(table.begin(), table.end(),
                                        [format](const OutputFormatEntry& candidate) { return candidate.format == format; });
        // Every enumerator has its entry; a value outside them is taken as the last format.
        return entry != table.end() ? *entry : table.back();
    }

    // Scans in table order and returns the first entry whose name or any alias matches, so "TIF"
    // finds the TIFF entry through its alias.
    const OutputFormatEntry* FindOutputFormat(std::string_view name)
    {
        for (const OutputFormatEntry& entry : OutputFormatTable())
        {
            if (SameName(entry.name, name) ||
                std::any_of(entry.aliases.begin(), entry.aliases.end(),
                            [name](const std::string& alias) { return SameName(alias, name); }))
            {
                return &entry;
            }
        }
        return nullptr;
    }
}
