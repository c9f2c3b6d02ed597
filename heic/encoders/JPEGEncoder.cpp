#include "heic/encoders/JPEGEncoder.hpp"

#include "heic/codecs/JPEGErrorManager.hpp"
#include "heic/Errors.hpp"
#include "heic/metadata/XMPPacket.hpp"
#include "heic/pixels/BitmapRows.hpp"
#include "heic/runtime/Task.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include <jerror.h>

namespace HEIC
{
    struct JPEGEncoder::Impl
    {
        uint32_t quality = 100;
        std::vector<uint8_t> exifData;
        std::vector<uint8_t> iccProfile;
        std::string xmpPacket;
        bool fullResolutionChroma = false;
    };

    namespace
    {
        // Its YCbCr is JFIF's, of full range: limited-range samples would come out washed out.
        void CheckFullRange(const PixelLayout& layout)
        {
            if (layout.limitedRange)
            {
                throw std::logic_error("JPEG files hold full-range YCbCr samples");
            }
        }

        // A segment carries at most 65533 data bytes; an ICC segment spends 14 of them on the
        // "ICC_PROFILE" identifier, its terminating zero, the chunk number and the chunk count.
        constexpr size_t maximumSegmentData = 65533;
        constexpr size_t iccHeaderSize = 14;
        constexpr size_t iccChunkSize = maximumSegmentData - iccHeaderSize;
        constexpr size_t maximumICCChunks = 255; // the count is one byte
        constexpr char iccIdentifier[] = "ICC_PROFILE";

        // XMP in APP1 segments: the standard packet behind its namespace name, and the rest
        // of a packet too large for one segment in extension segments, each behind the
        // extension's name, the GUID, the full length and the offset of its piece.
        constexpr char xmpIdentifier[] = "http://ns.adobe.com/xap/1.0/";
        constexpr char extendedXMPIdentifier[] = "http://ns.adobe.com/xmp/extension/";
        constexpr size_t xmpStandardLimit = maximumSegmentData - sizeof(xmpIdentifier);
        constexpr size_t extendedXMPHeaderSize = sizeof(extendedXMPIdentifier) + 32 + 4 + 4;
        constexpr size_t extendedXMPChunkSize = maximumSegmentData - extendedXMPHeaderSize;

        void AppendText(std::vector<uint8_t>& bytes, const char* text, size_t length)
        {
            bytes.insert(bytes.end(), text, text + length);
        }

        void AppendBigEndian32(std::vector<uint8_t>& bytes, uint32_t value)
        {
            for (int shift = 24; shift >= 0; shift -= 8)
            {
                bytes.push_back(static_cast<uint8_t>(value >> shift));
            }
        }

        // The payloads of the APP1 segments that carry the packet; none for an empty packet,
        // or for one that cannot be split (SplitXMPPacket logs why).
        std::vector<std::vector<uint8_t>> XMPSegments(const std::string& packet)
        {
            std::vector<std::vector<uint8_t>> segments;
            if (packet.empty())
            {
                return segments;
            }
            const SplitXMP split = SplitXMPPacket(packet, xmpStandardLimit);
            if (split.standard.empty())
            {
                return segments;
            }
            std::vector<uint8_t>& standard = segments.emplace_back();
            AppendText(standard, xmpIdentifier, sizeof(xmpIdentifier));
            AppendText(standard, split.standard.data(), split.standard.size());

            const auto fullLength = static_cast<uint32_t>(split.extended.size());
            for (size_t offset = 0; offset < split.extended.size(); offset += extendedXMPChunkSize)
            {
                const size_t length = std::min(extendedXMPChunkSize, split.extended.size() - offset);
                std::vector<uint8_t>& extension = segments.emplace_back();
                AppendText(extension, extendedXMPIdentifier, sizeof(extendedXMPIdentifier));
                AppendText(extension, split.guid.data(), split.guid.size());
                AppendBigEndian32(extension, fullLength);
                AppendBigEndian32(extension, static_cast<uint32_t>(offset));
                AppendText(extension, split.extended.data() + offset, length);
            }
            return segments;
        }

        constexpr size_t initialOutputSize = size_t{1} << 16;

        // A libjpeg destination that grows a byte vector. The vector is owned by the caller, so
        // whatever happens inside the library it is released like any other C++ object.
        struct VectorDestination
        {
            jpeg_destination_mgr library; // first member: libjpeg only sees this part
            std::vector<uint8_t>* bytes;
        };

        // The destination callbacks run inside libjpeg, where no exception may escape.
        bool ResizeWithoutThrowing(std::vector<uint8_t>& bytes, size_t size) noexcept
        {
            try
            {
                bytes.resize(size);
                return true;
            }
            catch (...)
            {
                return false;
            }
        }

        VectorDestination& DestinationOf(j_compress_ptr compression)
        {
            return *reinterpret_cast<VectorDestination*>(compression->dest);
        }

        void StartFrom(VectorDestination& destination, size_t used)
        {
            destination.library.next_output_byte = destination.bytes->data() + used;
            destination.library.free_in_buffer = destination.bytes->size() - used;
        }

        void InitialiseDestination(j_compress_ptr compression)
        {
            VectorDestination& destination = DestinationOf(compression);
            if (!ResizeWithoutThrowing(*destination.bytes, initialOutputSize))
            {
                ERREXIT1(compression, JERR_OUT_OF_MEMORY, 0);
            }
            StartFrom(destination, 0);
        }

        boolean EmptyDestination(j_compress_ptr compression)
        {
            VectorDestination& destination = DestinationOf(compression);
            const size_t used = destination.bytes->size();
            if (!ResizeWithoutThrowing(*destination.bytes, used * 2))
            {
                ERREXIT1(compression, JERR_OUT_OF_MEMORY, 0);
            }
            StartFrom(destination, used);
            return TRUE;
        }

        void TerminateDestination(j_compress_ptr compression)
        {
            VectorDestination& destination = DestinationOf(compression);
            destination.bytes->resize(destination.bytes->size() - destination.library.free_in_buffer);
        }

        // Everything one compression owns. The compression object starts zeroed, which makes
        // destroying it safe at any stage, also when creating it failed half-way.
        struct CompressionJob
        {
            jpeg_compress_struct compression{};
            JPEGErrorManager errors{};
            VectorDestination destination{};
            std::vector<uint8_t> bytes;
            // The samples handed over in one go when the picture comes in planes.
            std::vector<uint8_t> planarSamples;

            CompressionJob()
            {
                destination.library.init_destination = InitialiseDestination;
                destination.library.empty_output_buffer = EmptyDestination;
                destination.library.term_destination = TerminateDestination;
                destination.bytes = &bytes;
            }

            ~CompressionJob()
            {
                jpeg_destroy_compress(&compression);
            }

            CompressionJob(const CompressionJob&) = delete;
            CompressionJob& operator=(const CompressionJob&) = delete;
        };

        // Exactly one of rows and planarRows is set.
        struct CompressionInput
        {
            const BitmapRowSource* rows;
            const PlanarRowSource* planarRows;
            ImageSize size;
            J_COLOR_SPACE colourSpace;
            int quality;
            const std::vector<uint8_t>* iccProfile;
            const std::vector<uint8_t>* exifData;
            const std::vector<std::vector<uint8_t>>* xmpSegments;
            bool fullResolutionChroma;
        };

        void WriteICCProfile(j_compress_ptr compression, const std::vector<uint8_t>& profile)
        {
            const size_t chunkCount = profile.size() / iccChunkSize + (profile.size() % iccChunkSize != 0 ? 1 : 0);
            size_t written = 0;
            for (size_t number = 1; written < profile.size(); ++number)
            {
                const size_t chunkSize = std::min(profile.size() - written, iccChunkSize);
                jpeg_write_m_header(compression, JPEG_APP0 + 2, static_cast<unsigned int>(chunkSize + iccHeaderSize));
                for (const char identifierByte : iccIdentifier) // the terminating zero included
                {
                    jpeg_write_m_byte(compression, static_cast<unsigned char>(identifierByte));
                }
                jpeg_write_m_byte(compression, static_cast<int>(number));
                jpeg_write_m_byte(compression, static_cast<int>(chunkCount));
                for (size_t index = 0; index < chunkSize; ++index)
                {
                    jpeg_write_m_byte(compression, profile[written + index]);
                }
                written += chunkSize;
            }
        }

        // Copies count samples and repeats the last one up to width, as the library pads the
        // right edge of rows it samples itself.
        void CopyPaddedRow(const uint8_t* samples, uint64_t count, uint8_t* row, size_t width)
        {
            std::memcpy(row, samples, count);
            std::memset(row + count, samples[count - 1], width - count);
        }

        // Hands the picture over in planes, a row of blocks (16 luma rows, 8 rows of each chroma
        // plane) at a time. The library then neither converts nor subsamples, and pads nothing
        // either, so the rows are padded here as it would pad the full-size picture before
        // averaging each 2x2 block of chroma samples: the last column and the last row repeated.
        // Since the samples of each block are equal, the averages are the samples themselves.
        // Returns the number of picture rows taken from rows.
        uint64_t WritePlanarRows(j_compress_ptr compression, const PlanarRowSource& rows, std::vector<uint8_t>& samples)
        {
            constexpr int lumaRows = 2 * DCTSIZE;
            constexpr int chromaRows = DCTSIZE;
            const uint64_t width = compression->image_width;
            const uint64_t height = compression->image_height;
            const uint64_t chromaWidth = (width + 1) / 2;
            const size_t lumaStride = static_cast<size_t>(compression->comp_info[0].width_in_blocks) * DCTSIZE;
            const size_t chromaStride = static_cast<size_t>(compression->comp_info[1].width_in_blocks) * DCTSIZE;
            samples.resize(lumaRows * lumaStride + 2 * chromaRows * chromaStride);

            JSAMPROW luma[lumaRows];
            JSAMPROW blue[chromaRows];
            JSAMPROW red[chromaRows];
            for (int index = 0; index < lumaRows; ++index)
            {
                luma[index] = samples.data() + index * lumaStride;
            }
            uint8_t* const chroma = samples.data() + lumaRows * lumaStride;
            for (int index = 0; index < chromaRows; ++index)
            {
                blue[index] = chroma + index * chromaStride;
                red[index] = chroma + (chromaRows + index) * chromaStride;
            }
            JSAMPARRAY planes[] = {luma, blue, red};

            for (uint64_t top = 0; top < height; top += lumaRows)
            {
                for (int index = 0; index < lumaRows; ++index)
                {
                    const bool firstOfPair = index % 2 == 0;
                    if (top + index < height)
                    {
                        const PlanarRow row = rows(top + index);
                        CopyPaddedRow(row.luma, width, luma[index], lumaStride);
                        if (firstOfPair)
                        {
                            CopyPaddedRow(row.blue, chromaWidth, blue[index / 2], chromaStride);
                            CopyPaddedRow(row.red, chromaWidth, red[index / 2], chromaStride);
                        }
                        continue;
                    }
                    std::memcpy(luma[index], luma[index - 1], lumaStride);
                    if (firstOfPair)
                    {
                        std::memcpy(blue[index / 2], blue[index / 2 - 1], chromaStride);
                        std::memcpy(red[index / 2], red[index / 2 - 1], chromaStride);
                    }
                }
                jpeg_write_raw_data(compression, planes, lumaRows);
            }
            return height;
        }

        // Runs the whole compression. Returns false when the library raised a fatal error; its
        // message is then in job.errors.message. No object with a destructor may be alive here
        // while the library runs (see JPEGErrorManager.hpp): the log lines' strings are
        // temporaries that are gone before the next library call. The row source runs between
        // library calls, so an exception from it leaves through here like any other.
        bool Compress(CompressionJob& job, const CompressionInput& input)
        {
            jpeg_compress_struct& compression = job.compression;
            compression.err = InstallRecoveringErrorExit(job.errors);
            if (setjmp(job.errors.recoveryPoint) != 0)
            {
                return false;
            }

            jpeg_create_compress(&compression);
            compression.image_width = static_cast<JDIMENSION>(input.size.width);
            compression.image_height = static_cast<JDIMENSION>(input.size.height);
            compression.input_components = input.colourSpace == JCS_GRAYSCALE ? 1 : 3;
            compression.in_color_space = input.colourSpace;

            Task::Log("Creating a " + input.size.ToString() + " JPEG file");

            jpeg_set_defaults(&compression);
            jpeg_set_quality(&compression, input.quality, FALSE);
            compression.dest = &job.destination.library;
            // The defaults sample YCbCr 2x2 for luma and 1x1 for chroma: 4:2:0, as the planes are.
            compression.raw_data_in = input.planarRows != nullptr ? TRUE : FALSE;
            if (input.fullResolutionChroma && input.planarRows == nullptr && input.colourSpace != JCS_GRAYSCALE)
            {
                compression.comp_info[0].h_samp_factor = 1;
                compression.comp_info[0].v_samp_factor = 1;
            }

            jpeg_start_compress(&compression, TRUE);

            if (!input.iccProfile->empty())
            {
                WriteICCProfile(&compression, *input.iccProfile);
            }
            if (!input.exifData->empty())
            {
                jpeg_write_marker(&compression, JPEG_APP0 + 1, input.exifData->data(),
                                  static_cast<unsigned int>(input.exifData->size()));
            }
            for (const std::vector<uint8_t>& segment : *input.xmpSegments)
            {
                jpeg_write_marker(&compression, JPEG_APP0 + 1, segment.data(), static_cast<unsigned int>(segment.size()));
            }

            uint64_t scanlines = 0;
            if (input.planarRows != nullptr)
            {
                scanlines = WritePlanarRows(&compression, *input.planarRows, job.planarSamples);
            }
            while (input.rows != nullptr && compression.next_scanline < compression.image_height)
            {
                JSAMPROW row = const_cast<uint8_t*>((*input.rows)(compression.next_scanline));
                jpeg_write_scanlines(&compression, &row, 1);
                ++scanlines;
            }

            Task::Log("Wrote " + std::to_string(scanlines) + " JPEG scanlines");

            jpeg_finish_compress(&compression);
            return true;
        }

        // Limits the library would only find once compression has started; checked up front so
        // that nothing is built for an image that cannot be written.
        void CheckLimits(const ImageSize& size, const std::vector<uint8_t>& exifData,
                         const std::vector<uint8_t>& iccProfile)
        {
            if (size.width > JPEG_MAX_DIMENSION || size.height > JPEG_MAX_DIMENSION)
            {
                throw JPEGFailure("Maximum supported image dimension is " + std::to_string(JPEG_MAX_DIMENSION) +
                                  " pixels", ErrorCode::LimitExceeded);
            }
            if (exifData.size() > maximumSegmentData)
            {
                throw JPEGFailure("Exif data of " + std::to_string(exifData.size()) +
                                  " bytes does not fit in one segment of " + std::to_string(maximumSegmentData) +
                                  " bytes", ErrorCode::LimitExceeded);
            }
            if (iccProfile.size() > maximumICCChunks * iccChunkSize)
            {
                throw JPEGFailure("ICC profile of " + std::to_string(iccProfile.size()) + " bytes does not fit in " +
                                  std::to_string(maximumICCChunks) + " segments", ErrorCode::LimitExceeded);
            }
        }
    }

    JPEGEncoder::JPEGEncoder(uint32_t quality) : impl(std::make_unique<Impl>())
    {
        impl->quality = std::min(quality, uint32_t{100});
    }

    JPEGEncoder::~JPEGEncoder() = default;

    void JPEGEncoder::SetExifData(const std::vector<uint8_t>& exifData)
    {
        impl->exifData = exifData;
    }

    void JPEGEncoder::SetICCProfile(const std::vector<uint8_t>& iccProfile)
    {
        impl->iccProfile = iccProfile;
    }

    void JPEGEncoder::SetXMPPacket(const std::string& packet)
    {
        impl->xmpPacket = packet;
    }

    void JPEGEncoder::SetFullResolutionChroma(bool full)
    {
        impl->fullResolutionChroma = full;
    }

    void JPEGEncoder::SetMetadata(const PictureMetadata& metadata)
    {
        SetExifData(metadata.exif);
        SetICCProfile(metadata.iccProfile);
        SetXMPPacket(metadata.xmp);
    }

    void JPEGEncoder::EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                 std::vector<uint8_t>& out)
    {
        if (layout.bitDepth != 8)
        {
            throw std::logic_error("JPEG files hold 8-bit samples");
        }
        if (layout.alpha)
        {
            throw std::logic_error("JPEG files hold no alpha");
        }
        CheckFullRange(layout);
        const Input input = layout.colour == ColourModel::Grey    ? Input::Grey
                            : layout.colour == ColourModel::YCbCr ? Input::YCbCr
                                                                  : Input::RGB;
        Run(size, input, &rows, nullptr, out);
    }

    PlanesInput* JPEGEncoder::Planes()
    {
        return this;
    }

    void JPEGEncoder::EncodePlanes(ImageSize size, const PixelLayout& layout, const PlanarRowSource& rows,
                                   std::vector<uint8_t>& out)
    {
        CheckFullRange(layout);
        Run(size, Input::YCbCr, nullptr, &rows, out);
    }

    void JPEGEncoder::Run(ImageSize size, Input pixels, const BitmapRowSource* rows, const PlanarRowSource* planarRows,
                          std::vector<uint8_t>& out)
    {
        out.clear();
        CheckLimits(size, impl->exifData, impl->iccProfile);

        const std::vector<std::vector<uint8_t>> xmpSegments = XMPSegments(impl->xmpPacket);
        CompressionJob job;
        const CompressionInput input{
            rows,
            planarRows,
            size,
            pixels == Input::YCbCr ? JCS_YCbCr : (pixels == Input::Grey ? JCS_GRAYSCALE : JCS_RGB),
            static_cast<int>(impl->quality),
            &impl->iccProfile,
            &impl->exifData,
            &xmpSegments,
            impl->fullResolutionChroma,
        };
        if (!Compress(job, input))
        {
            throw JPEGFailure(job.errors.message);
        }
        if (job.bytes.empty())
        {
            throw Error(Errors::JPEGConversionFailed);
        }

        Task::Log("JPEG data is " + std::to_string(job.bytes.size()) + " bytes");
        out.swap(job.bytes);
    }
}
