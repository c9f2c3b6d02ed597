#include "heic/LinkedLibraries.hpp"

#include <dav1d/dav1d.h>
#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <libdeflate.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>

// jpeglib.h needs the declarations of stdio.h first.
#include <cstdio>
#include <jpeglib.h>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#define HEIC_STRINGIFY_VALUE(value) #value
#define HEIC_STRINGIFY(value) HEIC_STRINGIFY_VALUE(value)

namespace
{
    // FFmpeg's libraries report one number: the major version in the top bits, then minor, micro.
    std::string FFmpegVersion(unsigned version)
    {
        return std::to_string(AV_VERSION_MAJOR(version)) + "." + std::to_string(AV_VERSION_MINOR(version)) + "." +
               std::to_string(AV_VERSION_MICRO(version));
    }

    // libwebp reports 0xMMmmrr.
    std::string WebPVersion(int version)
    {
        return std::to_string((version >> 16) & 0xff) + "." + std::to_string((version >> 8) & 0xff) + "." +
               std::to_string(version & 0xff);
    }

    // Little CMS reports major * 1000 + minor * 10 (2140 for 2.14).
    std::string LittleCMSVersion(int version)
    {
        return std::to_string(version / 1000) + "." + std::to_string(version % 1000 / 10);
    }

    // libtiff reports several lines, the first "LIBTIFF, Version 4.5.0"; the version is the word
    // after "Version ", or the whole first line should a later release word it otherwise.
    std::string TIFFVersion()
    {
        const std::string text = TIFFGetVersion();
        const std::string firstLine = text.substr(0, text.find('\n'));
        const std::string marker = "Version ";
        const std::size_t start = firstLine.find(marker);
        if (start == std::string::npos)
        {
            return firstLine;
        }
        const std::size_t first = start + marker.size();
        return firstLine.substr(first, firstLine.find(' ', first) - first);
    }
}

namespace HEIC
{
    std::vector<LinkedLibrary> LinkedLibraries()
    {
        // libjpeg-turbo and libmd have no call that reports their version: theirs are the
        // versions of the headers and the package built against.
        return {
            {"FFmpeg libavcodec", FFmpegVersion(avcodec_version()),
             "GNU LGPL 2.1 or later (GNU GPL 2 or later with GPL parts)"},
            {"FFmpeg libavutil", FFmpegVersion(avutil_version()),
             "GNU LGPL 2.1 or later (GNU GPL 2 or later with GPL parts)"},
            {"FFmpeg libswscale", FFmpegVersion(swscale_version()),
             "GNU LGPL 2.1 or later (GNU GPL 2 or later with GPL parts)"},
            {"dav1d", dav1d_version(), "BSD 2-Clause License"},
            {"libjpeg-turbo", HEIC_STRINGIFY(LIBJPEG_TURBO_VERSION), "IJG License and BSD 3-Clause License"},
            {"libpng", png_get_libpng_ver(nullptr), "libpng License"},
            {"zlib", zlibVersion(), "zlib License"},
            {"libdeflate", LIBDEFLATE_VERSION_STRING, "MIT License"},
            {"libwebp and libwebpmux", WebPVersion(WebPGetEncoderVersion()), "BSD 3-Clause License"},
            {"libtiff", TIFFVersion(), "libtiff License"},
            {"Exiv2", Exiv2::versionString(), "GNU GPL 2 or later"},
            {"Little CMS lcms2", LittleCMSVersion(cmsGetEncodedCMMversion()), "MIT License"},
            {"libmd", HEIC_LIBMD_VERSION, "BSD 3-Clause License and others (BSD 2-Clause, ISC, Beerware, public domain)"},
        };
    }
}
