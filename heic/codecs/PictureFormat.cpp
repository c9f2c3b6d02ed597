/*
 * Describes how a coded picture's samples are laid out and what colour signal they carry, and
 * copies a decoder's strided planes into that packed layout. DescribePicture takes chroma format
 * and bit depth from the stream's AV1 sequence header or first HEVC sequence parameter set, and
 * matrix and range from the nclx property when there is one, else from the stream. PictureBytes,
 * built on ChromaWidth and ChromaHeight, sizes the buffer that PackPlanes fills plane by plane.
 */
#include "heic/codecs/PictureFormat.hpp"

#include "heic/codecs/AV1Bitstream.hpp"
#include "heic/codecs/CodedImage.hpp"
#include "heic/codecs/SequenceParameterSet.hpp"
#include "heic/runtime/Task.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <cstring>
#include <optional>
#include <utility>

namespace HEIC
{
    namespace
    {
        // Codes 2, 5, 6 and every unlisted code all end as BT.601; only the unlisted ones are
        // logged.
        ColourMatrix MatrixFromCode(uint32_t code)
        {
            switch (code)
            {
                case 1:
                    return ColourMatrix::BT709;
                case 9:
                    return ColourMatrix::BT2020;
                case 2:
                case 5:
                case 6:
                    return ColourMatrix::BT601;
                default:
                    Task::Log("Colour matrix " + std::to_string(code) + " is not supported, converting as BT.601");
                    return ColourMatrix::BT601;
            }
        }

        // Code 1 and any code above 3 fall to 4:2:0; the HEVC parser already refuses codes above
        // 3.
        ChromaFormat ChromaFromCode(uint32_t code)
        {
            switch (code)
            {
                case 0:
                    return ChromaFormat::Monochrome;
                case 2:
                    return ChromaFormat::YUV422;
                case 3:
                    return ChromaFormat::YUV444;
                default:
                    return ChromaFormat::YUV420;
            }
        }
    }

    uint64_t PictureFormat::ChromaWidth(uint64_t width) const
    {
        switch (chroma)
        {
            case ChromaFormat::Monochrome:
                return 0;
            case ChromaFormat::YUV420:
            case ChromaFormat::YUV422:
                // Rounds up so an odd last column keeps its chroma sample: width 5 gives 3.
                return width / 2 + width % 2;
            case ChromaFormat::YUV444:
                break;
        }
        return width;
    }

    uint64_t PictureFormat::ChromaHeight(uint64_t height) const
    {
        switch (chroma)
        {
            case ChromaFormat::Monochrome:
                return 0;
            case ChromaFormat::YUV420:
                // Only 4:2:0 halves the rows, again rounding up: height 3 gives 2.
                return height / 2 + height % 2;
            case ChromaFormat::YUV422:
            case ChromaFormat::YUV444:
                break;
        }
        return height;
    }

    uint64_t PictureFormat::PictureBytes(ImageSize size) const
    {
        // Worked: an 8-bit 4:2:0 picture of 5x3 has 15 luma samples and two 3x2 chroma planes, 27
        // samples and 27 bytes; at 10 bits it takes 54 bytes.
        const uint64_t samples =
            size.width * size.height + 2 * ChromaWidth(size.width) * ChromaHeight(size.height);
        return samples * BytesPerSample();
    }

    std::string PictureFormat::ToString() const
    {
        // The arrays are indexed by the enum values, so their order must follow ChromaFormat and
        // ColourMatrix.
        static const char* const chromaNames[] = {"4:0:0", "4:2:0", "4:2:2", "4:4:4"};
        static const char* const matrixNames[] = {"BT.601", "BT.709", "BT.2020"};
        return std::to_string(bitDepth) + "-bit " + chromaNames[static_cast<int>(chroma)] + " " +
               matrixNames[static_cast<int>(matrix)] + (fullRange ? " full range" : " video range");
    }

    PictureFormat DescribePicture(const CodedStream& stream, const ISOBMFF::COLR* nclx)
    {
        PictureFormat format;
        // The coded stream's own colour signal: matrix coefficients and range.
        std::optional<std::pair<uint32_t, bool>> signal;
        if (stream.codec == Codec::AV1)
        {
            // An unreadable AV1 sequence header leaves the defaults and no signal; the HEVC parser
            // is not tried for AV1.
            if (const auto header = ReadAV1SequenceHeader(stream.bytes))
            {
                // With no horizontal subsampling the picture counts as 4:4:4 whatever the vertical
                // one; only horizontal subsampling makes 4:2:2.
                format.chroma = header->monochrome          ? ChromaFormat::Monochrome
                                : header->subsamplingX == 0 ? ChromaFormat::YUV444
                                : header->subsamplingY == 0 ? ChromaFormat::YUV422
                                                            : ChromaFormat::YUV420;
                format.bitDepth = header->bitDepth;
                // Without a colour description the matrix is unspecified (2); the range is
                // always coded.
                signal.emplace(header->matrixCoefficients.value_or(2), header->fullRange);
            }
        }
        else if (const auto sps = ReadSequenceParameterSet(stream.bytes))
        {
            format.chroma = ChromaFromCode(sps->chromaFormat);
            format.bitDepth = sps->lumaBitDepth;
            // An absent VUI range counts as video range and an absent matrix as 2, which
            // MatrixFromCode turns into BT.601.
            signal.emplace(sps->matrixCoefficients.value_or(2), sps->fullRange.value_or(false));
        }
        // nclx overrides only matrix and range; chroma format and bit depth still come from the
        // stream.
        if (nclx != nullptr)
        {
            format.matrix = MatrixFromCode(nclx->GetMatrixCoefficients());
            format.fullRange = nclx->IsFullRange();
        }
        else if (signal.has_value())
        {
            format.matrix = MatrixFromCode(signal->first);
            format.fullRange = signal->second;
        }
        return format;
    }

    std::vector<uint8_t> PackPlanes(const DecodedPlanesView& view, const PictureFormat& format)
    {
        std::vector<uint8_t> picture(format.PictureBytes(view.size));
        uint8_t* out = picture.data();
        const int planes = format.chroma == ChromaFormat::Monochrome ? 1 : 3;
        for (int plane = 0; plane < planes; ++plane)
        {
            const uint64_t columns = plane == 0 ? view.size.width : format.ChromaWidth(view.size.width);
            const uint64_t rows = plane == 0 ? view.size.height : format.ChromaHeight(view.size.height);
            // Only samples are copied and any padding up to the stride is dropped: a 10-bit 4:2:0
            // Cb row of a 5-wide picture copies 6 bytes.
            const uint64_t rowBytes = columns * format.BytesPerSample();
            for (uint64_t row = 0; row < rows; ++row)
            {
                std::memcpy(out, view.planes[plane] + row * view.strides[plane], rowBytes);
                out += rowBytes;
            }
        }
        return picture;
    }
}
