/*
 * Both overloads hand the call to a CodedImageDecoder built for HEVC each time, so an HEVCDecoder
 * keeps no state.
 */
#include "heic/codecs/HEVCDecoder.hpp"

#include "heic/codecs/CodedImageDecoder.hpp"

namespace HEIC
{
    void HEVCDecoder::Decode(const ImageData& input, ImageData& output)
    {
        CodedImageDecoder(Codec::HEVC).Decode(input, output);
    }

    void HEVCDecoder::Decode(const ImageData& input, const PictureFormat& format, ImageData& output)
    {
        CodedImageDecoder(Codec::HEVC).Decode(input, format, output);
    }
}
