#pragma once

#include "heic/codecs/PictureFormat.hpp"
#include "heic/ImageTypes.hpp"

namespace HEIC
{
    // Decodes one compressed HEVC still picture (a coded image item or one tile of a grid) with
    // libavcodec: CodedImageDecoder held to HEVC, whatever the stream's first byte says.
    //
    // Every call opens a fresh codec context, hands the whole Annex B stream over as one packet,
    // takes the first picture back and releases everything again, so one decoder serves any
    // number of calls and keeps nothing between them.
    class HEVCDecoder
    {
    public:
        // input: the nominal picture size and the complete Annex B stream (parameter sets
        // followed by the coded slices).
        // output: reset first, so a failed call leaves it 0x0 and empty; on success the nominal
        // size and the Y, Cb and Cr planes packed without padding (width * height * 3 / 2 bytes).
        //
        // Throws std::runtime_error. A picture that is not 8-bit 4:2:0 or whose decoded size
        // differs from the nominal size fails with "Invalid data size"; a stream from which the
        // library makes no picture fails with "Error receiving an AV frame: ...".
        void Decode(const ImageData& input, ImageData& output);

        // The same for a picture of any format: output holds the planes in format's layout
        // (PictureFormat::PictureBytes of the nominal size). A picture whose sample layout (chroma
        // format, bit depth) or size differs from format's and the nominal one fails with
        // "Invalid data size"; the matrix and range are not the decoder's concern.
        void Decode(const ImageData& input, const PictureFormat& format, ImageData& output);
    };
}
