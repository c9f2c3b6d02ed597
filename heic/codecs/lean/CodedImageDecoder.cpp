#include "heic/codecs/CodedImageDecoder.hpp"

#include "heic/codecs/lean/AV1Decoding.hpp"
#include "heic/codecs/lean/HEVCDecoding.hpp"
#include "heic/Errors.hpp"
#include "heic/runtime/Task.hpp"

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

namespace HEIC
{
    namespace
    {
        uint64_t SampleBytes(uint32_t bitDepth)
        {
            return bitDepth > 8 ? 2 : 1;
        }

        // The bytes of the picture's planes packed without padding, as libavcodec counts a
        // frame's buffer.
        uint64_t PackedBytes(const LeanPicture& picture)
        {
            const uint64_t luma = picture.width * picture.height;
            uint64_t chroma = 0;
            switch (picture.chroma)
            {
            case ChromaFormat::Monochrome:
                break;
            case ChromaFormat::YUV420:
                chroma = 2 * ((picture.width + 1) / 2) * ((picture.height + 1) / 2);
                break;
            case ChromaFormat::YUV422:
                chroma = 2 * ((picture.width + 1) / 2) * picture.height;
                break;
            case ChromaFormat::YUV444:
                chroma = 2 * luma;
                break;
            }
            return (luma + chroma) * SampleBytes(picture.bitDepth);
        }

        // Decodes the stream with the codec's library, logging as the full engine does.
        LeanPicture DecodeStream(const CodedStream& input, unsigned threads)
        {
            const std::string codecName = input.codec == Codec::AV1 ? "AV1" : "H265";
            Task::Log("Initializing the " + codecName + " codec - Packet size is " + std::to_string(input.bytes.size()) +
                      " bytes");
            if (input.codec != Codec::AV1)
            {
                return DecodeHEVC(input, threads);
            }
            LeanPicture picture = DecodeAV1(input, threads);
            // A layer is shown at its own size, never cut out of a larger one.
            if (!input.layers.IsDefault() && (picture.width != input.size.width || picture.height != input.size.height))
            {
                throw Error(Errors::InvalidDataSize);
            }
            return picture;
        }

        // The nominal picture's planes where the picture holds them, when its layout is
        // format's. A decoded picture larger than the nominal size (coded in whole blocks
        // without a conformance window to crop them) gives its top-left part.
        DecodedPlanesView CheckedView(const LeanPicture& picture, const PictureFormat& format, const ImageSize& nominal)
        {
            const uint64_t pictureBytes = format.PictureBytes(nominal);
            if (picture.chroma != format.chroma || picture.bitDepth != format.bitDepth || picture.width < nominal.width ||
                picture.height < nominal.height || pictureBytes == 0 || pictureBytes > static_cast<uint64_t>(INT_MAX))
            {
                Task::Log("Decoded size is " + std::to_string(PackedBytes(picture)) + " bytes");
                throw Error(Errors::InvalidDataSize);
            }
            Task::Log("Decoded size is " + std::to_string(pictureBytes) + " bytes");

            DecodedPlanesView view;
            view.size = nominal;
            const int planes = format.chroma == ChromaFormat::Monochrome ? 1 : 3;
            for (int plane = 0; plane < planes; ++plane)
            {
                view.planes[plane] = picture.planes[plane];
                view.strides[plane] = picture.strides[plane];
            }
            return view;
        }
    }

    CodedImageDecoder::CodedImageDecoder(unsigned threadCount) : threads(threadCount < 1 ? 1 : threadCount) {}

    void CodedImageDecoder::Decode(const CodedStream& input, DecodedPicture& output) const
    {
        output.size = ImageSize{};
        output.planes.clear();
        const LeanPicture picture = DecodeStream(input, threads);
        const uint64_t bufferBytes = PackedBytes(picture);
        if (bufferBytes == 0 || bufferBytes > static_cast<uint64_t>(INT_MAX))
        {
            // libavcodec's answer: the picture size refused (EINVAL) or nothing to hold.
            throw Errors::InvalidImageBufferSize(bufferBytes == 0 ? 0 : -EINVAL);
        }
        Task::Log("Decoded size is " + std::to_string(bufferBytes) + " bytes");
        // The layout and the dimensions are held to the nominal ones, not the byte count alone
        // (a 10-bit 64x64 picture has the bytes of an 8-bit 64x128 one).
        if (picture.chroma != ChromaFormat::YUV420 || picture.bitDepth != 8 || picture.width != input.size.width ||
            picture.height != input.size.height)
        {
            throw Error(Errors::InvalidDataSize);
        }
        DecodedPlanesView view;
        view.size = input.size;
        for (int plane = 0; plane < 3; ++plane)
        {
            view.planes[plane] = picture.planes[plane];
            view.strides[plane] = picture.strides[plane];
        }
        output.planes = PackPlanes(view, PictureFormat{});
        output.size = input.size;
    }

    void CodedImageDecoder::Decode(const CodedStream& input, const PictureFormat& format, DecodedPicture& output) const
    {
        output.size = ImageSize{};
        output.planes.clear();
        const LeanPicture picture = DecodeStream(input, threads);
        output.planes = PackPlanes(CheckedView(picture, format, input.size), format);
        output.size = input.size;
    }

    void CodedImageDecoder::DecodeFrame(const CodedStream& input, const PictureFormat& format,
                                        DecodedFrame& output) const
    {
        output = DecodedFrame{};
        LeanPicture picture = DecodeStream(input, threads);
        const DecodedPlanesView view = CheckedView(picture, format, input.size);
        output = DecodedFrame(picture.storage.release(), view);
    }
}
