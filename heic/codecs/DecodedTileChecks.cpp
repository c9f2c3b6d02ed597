#include "heic/codecs/DecodedTileChecks.hpp"

#include "heic/Errors.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/runtime/Task.hpp"

#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // The conversions read the planes at the offsets the tile's size gives, so the bytes
        // must match that size. With an odd width or height the last chroma sample read can lie
        // past the Cr plane's share of the bytes, which is refused as well.
        void CheckPlaneLayout(const ImageSize& size, uint64_t pixels, uint64_t byteCount)
        {
            if (byteCount != pixels * 3 / 2)
            {
                throw Errors::InvalidYUV420pDataSize(byteCount, size);
            }
            if (pixels == 0)
            {
                return;
            }
            const uint64_t lastChromaOffset = ((size.height - 1) / 2) * (size.width / 2) + (size.width - 1) / 2;
            if (pixels + pixels / 4 + lastChromaOffset >= byteCount)
            {
                throw Errors::InvalidYUV420pDataSize(byteCount, size);
            }
        }
    }

    void PrepareTileConversion(const DecodedPicture& yuv, const std::string& targetName)
    {
        const uint64_t byteCount = yuv.planes.size();
        if (byteCount % 3 != 0)
        {
            throw Error(Errors::InvalidPixelCount);
        }
        const uint64_t pixels = CheckedPixelCount(yuv.size);
        CheckPlaneLayout(yuv.size, pixels, byteCount);

        Task::Log("Decoding " + std::to_string(byteCount) + " bytes of YUV420p data (" + yuv.size.ToString() +
                  ") into " + std::to_string(byteCount * 2) + " bytes of " + targetName + " data");
    }

    namespace
    {
        void PrepareConversion(const ImageSize& size, uint64_t byteCount, const PictureFormat& format,
                               uint32_t channels, uint32_t bitDepth)
        {
            const uint64_t pixels = CheckedPixelCount(size);
            if (byteCount != format.PictureBytes(size))
            {
                throw Errors::InvalidDecodedDataSize(byteCount, size);
            }
            const std::string target =
                std::string(bitDepth == 16 ? "16-bit " : "") + (channels == 1 ? "grey" : "RGB");
            Task::Log("Decoding " + std::to_string(byteCount) + " bytes of " + format.ToString() + " data (" +
                      size.ToString() + ") into " + std::to_string(pixels * channels * (bitDepth / 8)) +
                      " bytes of " + target + " data");
        }
    }

    void PrepareTileConversion(const DecodedPicture& decoded, const PictureFormat& format, uint32_t channels,
                               uint32_t bitDepth)
    {
        PrepareConversion(decoded.size, decoded.planes.size(), format, channels, bitDepth);
    }

    void PrepareTileConversion(const DecodedPlanesView& decoded, const PictureFormat& format, uint32_t channels,
                               uint32_t bitDepth)
    {
        // A frame's planes are the format's by the decoder's checks: they count as packed.
        PrepareConversion(decoded.size, format.PictureBytes(decoded.size), format, channels, bitDepth);
    }
}
