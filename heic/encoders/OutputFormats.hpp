#pragma once

#include "heic/ConversionOptions.hpp"
#include "heic/encoders/PictureEncoder.hpp"
#include "heic/runtime/WorkerPool.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace HEIC
{
    // What a format's files can hold, which decides what the converter hands its encoder.
    struct FormatCapabilities
    {
        unsigned int maximumBitDepth = 8;
        bool alpha = false;
        bool iccProfile = false;
        bool exif = false;
        bool xmp = false;
        // Viewers turn its pictures by the Exif orientation tag, so with the Exif data kept the
        // pixels stay as stored. Without it the pixels are always turned upright and the tag,
        // if carried, says 1.
        bool orientationTag = false;
        // Takes Y, Cb, Cr samples as decoded, for a picture whose ICC profile describes them,
        // instead of converting them to RGB first.
        bool ycbcrSamples = false;
        // Takes such samples in 4:2:0 planes: its encoder's Planes() is not null.
        bool planes = false;
        // Compresses with loss, as ConversionOptions::quality says.
        bool quality = false;
        // Keeps HDR with ConversionOptions::keepHDR: PQ and HLG samples in 16-bit files, or a
        // photo's gain map joined to its picture (Ultra HDR JPEG).
        bool hdr = false;
        // Codes lossy pictures as BT.601 YCbCr 4:2:0 itself: takes the Y, Cb, Cr samples of an
        // 8-bit 4:2:0 BT.601 picture of either range, with alpha, in planes or rows, whatever
        // profile describes the colours, when the options leave its coding lossy.
        bool lossyYCbCr = false;
        // The longest side its encoder takes ("Image is too large for FORMAT" beyond it), known
        // before anything is decoded so that a picture it cannot hold fails at once; 0 when the
        // format has no limit of its own below the engine's.
        uint64_t maximumSide = 0;
    };

    // One output format: everything the converter, the command line and the application need
    // to know of it. Adding a format is one encoder and one entry in the table.
    struct OutputFormatEntry
    {
        OutputFormat format;
        // The name the command line takes, lower case ("jpeg"), and the other names it accepts.
        std::string name;
        std::vector<std::string> aliases;
        // The destination's file name extension, without the dot.
        std::string extension;
        // The name shown in messages ("JPEG").
        std::string title;
        FormatCapabilities carries;
        std::unique_ptr<PictureEncoder> (*makeEncoder)(const ConversionOptions& options, WorkerPool& pool);
    };

    // Every format, in the order of their OutputFormat values.
    const std::vector<OutputFormatEntry>& OutputFormatTable();

    const OutputFormatEntry& OutputFormatEntryOf(OutputFormat format);

    // The format with that name or alias, in any case; nullptr when there is none.
    const OutputFormatEntry* FindOutputFormat(std::string_view name);
}
