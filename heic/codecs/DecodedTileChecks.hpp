#pragma once

#include "heic/codecs/PictureFormat.hpp"
#include "heic/ImageTypes.hpp"

#include <string>

namespace HEIC
{
    // The checks and the log line shared by every conversion of a decoded tile (planar YUV
    // 4:2:0, see ColourConversion.hpp) into targetName ("RGB" or "YCbCr") data, with the
    // failures BitmapImage::ConvertYUV420pToRGB documents.
    void PrepareTileConversion(const DecodedPicture& yuv, const std::string& targetName);

    // The same for a decoded picture of any format converted into pixels of channels (1 grey,
    // 3 RGB) samples of bitDepth (8 or 16) bits: throws
    // "Image is too large (WxH)" or "Invalid decoded data size: N bytes for a WxH picture", and
    // logs "Decoding N bytes of F data (WxH) into M bytes of RGB data" (F the format's ToString,
    // "grey" for one channel, "16-bit" before it for 16-bit pixels).
    void PrepareTileConversion(const DecodedPicture& decoded, const PictureFormat& format, uint32_t channels,
                               uint32_t bitDepth);

    // The same for a decoder's frame (CodedImageDecoder::DecodeFrame), whose planes are the
    // format's bytes of its size.
    void PrepareTileConversion(const DecodedPlanesView& decoded, const PictureFormat& format, uint32_t channels,
                               uint32_t bitDepth);
}
