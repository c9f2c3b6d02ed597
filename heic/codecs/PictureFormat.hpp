#pragma once

#include "heic/codecs/CodedImage.hpp"
#include "heic/ImageTypes.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace ISOBMFF
{
    class COLR;
}

namespace HEIC
{
    enum class ChromaFormat
    {
        Monochrome, // 4:0:0, luma only
        YUV420,     // chroma halved in both directions
        YUV422,     // chroma halved horizontally
        YUV444      // chroma at full resolution
    };

    // The matrices the colour conversion knows; any other coded matrix converts as BT.601.
    enum class ColourMatrix
    {
        BT601,
        BT709,
        BT2020
    };

    // How a coded picture's samples are laid out and what they mean. A decoded picture keeps
    // its planes without padding: the luma plane (width x height samples), then the Cb and Cr
    // planes (ChromaWidth x ChromaHeight samples each, none for monochrome), every sample one
    // byte at a depth of 8 bits and two bytes, little-endian, above.
    struct PictureFormat
    {
        ChromaFormat chroma = ChromaFormat::YUV420;
        uint32_t bitDepth = 8; // 8 to 16
        ColourMatrix matrix = ColourMatrix::BT601;
        bool fullRange = true;

        friend bool operator==(const PictureFormat&, const PictureFormat&) = default;

        // The 8-bit 4:2:0 BT.601 full-range picture phones make, which has conversions of its own.
        bool IsEightBitFullRange420BT601() const
        {
            return chroma == ChromaFormat::YUV420 && bitDepth == 8 && matrix == ColourMatrix::BT601 && fullRange;
        }

        uint32_t BytesPerSample() const { return bitDepth > 8 ? 2 : 1; }
        uint64_t ChromaWidth(uint64_t width) const;
        uint64_t ChromaHeight(uint64_t height) const;
        // The bytes of a decoded picture of size in the layout above.
        uint64_t PictureBytes(ImageSize size) const;

        // "8-bit 4:2:0 BT.601 full range", as log lines show it.
        std::string ToString() const;
    };

    // view's planes (as a decoder's buffers hold them, rows strides apart) packed without padding
    // in format's layout: PictureBytes(view.size) bytes.
    std::vector<uint8_t> PackPlanes(const DecodedPlanesView& view, const PictureFormat& format);

    // The format of the coded picture whose first tile's coded stream is stream (an Annex B
    // HEVC stream or an AV1 OBU stream, see CodedImage.hpp): the sample layout and, unless nclx
    // gives them, the matrix and range of its HEVC sequence parameter set (absent VUI values
    // taking the values the HEVC standard infers for them: video range, matrix unspecified) or
    // of its AV1 sequence header (its colour range, and its matrix when it has a colour
    // description, unspecified otherwise). nclx, when not null, is a "colr" property of colour
    // type "nclx". Matrices 5, 6 and 2 (unspecified) are BT.601, 1 BT.709, 9 BT.2020; any other
    // is converted as BT.601 after the log line "Colour matrix N is not supported, converting as
    // BT.601". Without a readable sequence parameter set or sequence header the picture is
    // taken as 8-bit 4:2:0 BT.601 full range (the decoder then judges it). Throws nothing.
    PictureFormat DescribePicture(const CodedStream& stream, const ISOBMFF::COLR* nclx);
}
