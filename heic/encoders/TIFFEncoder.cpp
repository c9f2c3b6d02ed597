#include "heic/encoders/TIFFEncoder.hpp"

#include "heic/Errors.hpp"
#include "heic/encoders/DeflateBands.hpp"
#include "heic/metadata/ExifPayload.hpp"
#include "heic/metadata/Exiv2Library.hpp"
#include "heic/runtime/Task.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include <exiv2/exiv2.hpp>
#include <tiffio.h>

#include <sys/stat.h>

namespace HEIC
{
    namespace
    {
        // The file libtiff writes, into the encoder's sink. libtiff seeks back to fill in
        // offsets, so this is a random-access file that grows on writes past its end.
        struct SinkFile
        {
            explicit SinkFile(OutputSink& output) : sink(output) {}

            OutputSink& sink;
            uint64_t position = 0;
            // libtiff's first error, for the exception's text.
            std::string error;
            // The sink's first failure, which ends the encoding instead of libtiff's error.
            std::exception_ptr failure;
        };

        // These run inside libtiff's C code: a failure of the sink is kept and reported to the
        // library as a short read or write, which it reports as an error.
        tmsize_t ReadSink(thandle_t handle, void* data, tmsize_t size)
        {
            auto& file = *static_cast<SinkFile*>(handle);
            if (size < 0)
            {
                return 0;
            }
            try
            {
                const std::size_t count =
                    file.sink.ReadAt(file.position, static_cast<uint8_t*>(data), static_cast<std::size_t>(size));
                file.position += count;
                return static_cast<tmsize_t>(count);
            }
            catch (...)
            {
                if (!file.failure)
                {
                    file.failure = std::current_exception();
                }
                return 0;
            }
        }

        tmsize_t WriteSink(thandle_t handle, void* data, tmsize_t size)
        {
            auto& file = *static_cast<SinkFile*>(handle);
            if (size < 0)
            {
                return -1;
            }
            try
            {
                file.sink.WriteAt(file.position, static_cast<const uint8_t*>(data), static_cast<std::size_t>(size));
            }
            catch (...)
            {
                if (!file.failure)
                {
                    file.failure = std::current_exception();
                }
                return -1;
            }
            file.position += static_cast<uint64_t>(size);
            return size;
        }

        toff_t SinkSize(SinkFile& file)
        {
            try
            {
                return file.sink.Size();
            }
            catch (...)
            {
                if (!file.failure)
                {
                    file.failure = std::current_exception();
                }
                return static_cast<toff_t>(-1);
            }
        }

        toff_t SeekSink(thandle_t handle, toff_t offset, int whence)
        {
            auto& file = *static_cast<SinkFile*>(handle);
            switch (whence)
            {
            case SEEK_SET:
                file.position = offset;
                break;
            case SEEK_CUR:
                file.position += offset;
                break;
            case SEEK_END:
                file.position = SinkSize(file) + offset;
                break;
            default:
                return static_cast<toff_t>(-1);
            }
            return file.position;
        }

        int CloseSink(thandle_t)
        {
            return 0;
        }

        toff_t SizeOfSink(thandle_t handle)
        {
            return SinkSize(*static_cast<SinkFile*>(handle));
        }

        int MapNothing(thandle_t, void**, toff_t*)
        {
            return 0;
        }

        void UnmapNothing(thandle_t, void*, toff_t) {}

        std::string Format(const char* format, va_list arguments)
        {
            char text[512];
            std::vsnprintf(text, sizeof text, format, arguments);
            return text;
        }

        int KeepError(TIFF*, void* userData, const char*, const char* format, va_list arguments)
        {
            auto& file = *static_cast<SinkFile*>(userData);
            if (file.error.empty())
            {
                file.error = Format(format, arguments);
            }
            return 1;
        }

        int LogWarning(TIFF*, void*, const char*, const char* format, va_list arguments)
        {
            try
            {
                Task::Log("TIFF: " + Format(format, arguments));
            }
            catch (...)
            {
                // A log callback's failure must not unwind through the library's C code.
            }
            return 1;
        }

        struct OpenOptions
        {
            TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
            OpenOptions() = default;
            ~OpenOptions() { TIFFOpenOptionsFree(options); }
            OpenOptions(const OpenOptions&) = delete;
            OpenOptions& operator=(const OpenOptions&) = delete;
        };

        struct OpenTIFF
        {
            TIFF* tiff = nullptr;
            OpenTIFF() = default;
            OpenTIFF(const OpenTIFF&) = delete;
            OpenTIFF& operator=(const OpenTIFF&) = delete;
            ~OpenTIFF()
            {
                if (tiff != nullptr)
                {
                    TIFFClose(tiff);
                }
            }
        };

        [[noreturn]] void Fail(const SinkFile& file)
        {
            if (file.failure)
            {
                std::rethrow_exception(file.failure);
            }
            throw Errors::TIFFEncodingFailed(file.error.empty() ? "unknown error" : file.error);
        }

        void Require(int result, const SinkFile& file)
        {
            if (result != 1)
            {
                Fail(file);
            }
        }

        // Directory tags that describe the file's own image, which the Exif data must not
        // override, and the Exif thumbnail's directory, which would make a second page.
        bool BelongsToTheFile(const Exiv2::Exifdatum& datum)
        {
            if (datum.groupName() == "Thumbnail" || datum.groupName() == "Image2" ||
                datum.groupName() == "Image3" || datum.groupName().rfind("SubImage", 0) == 0)
            {
                return true;
            }
            if (datum.groupName() != "Image")
            {
                return false;
            }
            switch (datum.tag())
            {
            case 0x00FE: // NewSubfileType
            case 0x0100: // ImageWidth
            case 0x0101: // ImageLength
            case 0x0102: // BitsPerSample
            case 0x0103: // Compression
            case 0x0106: // PhotometricInterpretation
            case 0x0111: // StripOffsets
            case 0x0115: // SamplesPerPixel
            case 0x0116: // RowsPerStrip
            case 0x0117: // StripByteCounts
            case 0x011C: // PlanarConfiguration
            case 0x013D: // Predictor
            case 0x0152: // ExtraSamples
            case 0x0153: // SampleFormat
            case 0x014A: // SubIFDs
            case 0x02BC: // XMLPacket
            case 0x8773: // InterColorProfile
                return true;
            default:
                return false;
            }
        }

        // Adds the Exif tags to the TIFF file that image was opened on and writes the file
        // anew (in the image's own I/O).
        void MergeExif(Exiv2::Image& image, const std::vector<uint8_t>& tiffData)
        {
            Exiv2::ExifData exif;
            Exiv2::ExifParser::decode(exif, tiffData.data(), static_cast<uint32_t>(tiffData.size()));
            image.readMetadata();
            Exiv2::ExifData& target = image.exifData();
            for (const Exiv2::Exifdatum& datum : exif)
            {
                if (!BelongsToTheFile(datum) && target.findKey(Exiv2::ExifKey(datum.key())) == target.end())
                {
                    target.add(datum);
                }
            }
            image.writeXmpFromPacket(true);
            image.writeMetadata();
        }

        // The TIFF file with the Exif tags added, or the file as it was (and a log line) when
        // the Exif data cannot be read or written.
        std::vector<uint8_t> AddExif(std::vector<uint8_t> file, const std::vector<uint8_t>& tiffData)
        {
            // Reading the file's metadata reads its XMP packet too; the scope also starts the
            // XMP toolkit, which must be started once before threads use it.
            const XMPNamespaceScope scope;
            try
            {
                auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
                MergeExif(*image, tiffData);
                Exiv2::BasicIo& io = image->io();
                if (io.open() != 0)
                {
                    throw Exiv2::Error(Exiv2::kerDataSourceOpenFailed, "memory");
                }
                const long size = io.size();
                const Exiv2::byte* written = io.mmap(false);
                if (written == nullptr || size <= 0)
                {
                    throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
                }
                // A rewritten file lies in the library's own buffer, and the one given is no
                // longer needed: it goes before the copy, so that the picture is not held three
                // times. A file changed in place is still the one given.
                const std::less<const uint8_t*> before;
                const bool inPlace = !before(written, file.data()) && before(written, file.data() + file.size());
                if (!inPlace)
                {
                    std::vector<uint8_t>().swap(file);
                }
                std::vector<uint8_t> result(written, written + size);
                io.close();
                return result;
            }
            catch (const std::exception& error)
            {
                if (file.empty())
                {
                    // Only the copy out of a rewritten file fails here: nothing is left to fall
                    // back on.
                    throw;
                }
                Task::Log(std::string("Exif data dropped: ") + error.what());
                return file;
            }
        }

        // What tells whether a file has been written since.
        struct FileState
        {
            off_t size = -1;
            timespec modified{};
            timespec changed{};

            bool operator==(const FileState& other) const
            {
                return size == other.size && modified.tv_sec == other.modified.tv_sec &&
                       modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
                       changed.tv_nsec == other.changed.tv_nsec;
            }
        };

        FileState StateOf(const std::string& path)
        {
            struct stat status{};
            if (stat(path.c_str(), &status) != 0)
            {
                return {};
            }
            return {status.st_size, status.st_mtim, status.st_ctim};
        }

        // AddExif on the TIFF file at path, rewritten there by the library's file I/O, which
        // holds the file once in memory where AddExif holds it twice. The file as it was is
        // kept (with the log line) as long as the library failed before writing it; a failure
        // while it was writing leaves the file incomplete and ends the encoding.
        void AddExifToFile(const std::string& path, const std::vector<uint8_t>& tiffData)
        {
            const XMPNamespaceScope scope;
            const FileState before = StateOf(path);
            try
            {
                auto image = Exiv2::ImageFactory::open(path, false);
                MergeExif(*image, tiffData);
            }
            catch (const std::exception& error)
            {
                if (!(StateOf(path) == before))
                {
                    throw Errors::TIFFEncodingFailed(error.what());
                }
                Task::Log(std::string("Exif data dropped: ") + error.what());
            }
        }

        // Strips of a quarter MiB compress about as well as the whole picture would, and give the
        // threads enough of them.
        constexpr uint64_t stripBytes = uint64_t{256} << 10;
        constexpr uint64_t stripsPerThread = 4;

        uint32_t RowsPerStrip(uint64_t rowBytes)
        {
            return static_cast<uint32_t>(std::clamp<uint64_t>(stripBytes / rowBytes, 1, 0xFFFFFFFF));
        }

        // The tags of the one image: its size and layout, Deflate with prediction, and the ICC
        // profile and XMP packet of the metadata.
        void SetTags(TIFF* tiff, ImageSize size, const PixelLayout& layout, const PictureMetadata& metadata,
                     const SinkFile& file)
        {
            const uint32_t channels = layout.Channels();
            const uint32_t bitDepth = layout.bitDepth;
            const bool colour = layout.colour != ColourModel::Grey;
            const bool alpha = layout.alpha;
            Require(TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(size.width)), file);
            Require(TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(size.height)), file);
            Require(TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels)), file);
            Require(TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitDepth)), file);
            Require(TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK), file);
            Require(TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), file);
            Require(TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE), file);
            Require(TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL), file);
            if (alpha)
            {
                const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
                Require(TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t{1}, extra), file);
            }
            Require(TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, RowsPerStrip(size.width * layout.BytesPerPixel())), file);
            if (!metadata.iccProfile.empty())
            {
                Require(TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(metadata.iccProfile.size()),
                                     metadata.iccProfile.data()),
                        file);
            }
            if (!metadata.xmp.empty())
            {
                Require(TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(metadata.xmp.size()),
                                     metadata.xmp.data()),
                        file);
            }
        }

        // The row as the file stores it, in the machine's byte order (16-bit rows come big-endian),
        // with the horizontal predictor applied: every sample but a row's first pixel's becomes
        // its difference from the same sample of the pixel to its left, in the sample's width.
        void PredictRow(const uint8_t* source, uint64_t width, const PixelLayout& layout, uint8_t* out)
        {
            const uint64_t channels = layout.Channels();
            const uint64_t samples = width * channels;
            if (layout.bitDepth == 16)
            {
                std::vector<uint16_t> row(samples);
                for (uint64_t i = 0; i < samples; ++i)
                {
                    row[i] = static_cast<uint16_t>((source[2 * i] << 8) | source[2 * i + 1]);
                }
                for (uint64_t i = samples; i-- > channels;)
                {
                    row[i] = static_cast<uint16_t>(row[i] - row[i - channels]);
                }
                std::memcpy(out, row.data(), samples * 2);
                return;
            }
            std::memcpy(out, source, channels);
            for (uint64_t i = channels; i < samples; ++i)
            {
                out[i] = static_cast<uint8_t>(source[i] - source[i - channels]);
            }
        }

        // The strips, a group at a time: rows copied out of the row source (which keeps a row only
        // until the next call) and predicted, each strip compressed into one zlib stream on the
        // pool, then written in order.
        void WriteStrips(TIFF* tiff, ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                         WorkerPool& pool, const SinkFile& file)
        {
            const uint64_t rowBytes = size.width * layout.BytesPerPixel();
            const uint64_t stripRows = RowsPerStrip(rowBytes);
            const uint64_t stripCount = (size.height + stripRows - 1) / stripRows;
            const uint64_t groupStrips = stripsPerThread * std::max<uint64_t>(1, pool.GetThreadCount());
            std::vector<uint8_t> predicted;
            std::vector<std::vector<uint8_t>> compressed;
            std::vector<std::exception_ptr> failures;
            for (uint64_t firstStrip = 0; firstStrip < stripCount; firstStrip += groupStrips)
            {
                const uint64_t strips = std::min(groupStrips, stripCount - firstStrip);
                const uint64_t top = firstStrip * stripRows;
                const uint64_t groupRows = std::min(strips * stripRows, size.height - top);
                predicted.resize(groupRows * rowBytes);
                for (uint64_t y = 0; y < groupRows; ++y)
                {
                    PredictRow(rows(top + y), size.width, layout, predicted.data() + y * rowBytes);
                }
                compressed.assign(strips, {});
                failures.assign(strips, nullptr);
                pool.RunTogether(strips, [&](std::size_t strip) {
                    try
                    {
                        const uint64_t first = strip * stripRows;
                        const uint64_t count = std::min(stripRows, groupRows - first);
                        compressed[strip] =
                            ZlibCompressor().Compress(predicted.data() + first * rowBytes, count * rowBytes);
                    }
                    catch (...)
                    {
                        failures[strip] = std::current_exception();
                    }
                });
                for (uint64_t strip = 0; strip < strips; ++strip)
                {
                    if (failures[strip])
                    {
                        std::rethrow_exception(failures[strip]);
                    }
                    const std::vector<uint8_t>& bytes = compressed[strip];
                    if (TIFFWriteRawStrip(tiff, static_cast<uint32_t>(firstStrip + strip),
                                          const_cast<uint8_t*>(bytes.data()), static_cast<tmsize_t>(bytes.size())) < 0)
                    {
                        Fail(file);
                    }
                }
            }
        }
    }

    struct TIFFEncoder::Impl
    {
        explicit Impl(WorkerPool& workerPool) : pool(workerPool) {}

        WorkerPool& pool;
        PictureMetadata metadata;
    };

    TIFFEncoder::TIFFEncoder(WorkerPool& pool) : impl(std::make_unique<Impl>(pool)) {}

    TIFFEncoder::~TIFFEncoder() = default;

    void TIFFEncoder::SetMetadata(const PictureMetadata& metadata)
    {
        impl->metadata = metadata;
    }

    void TIFFEncoder::EncodeRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                 std::vector<uint8_t>& out)
    {
        EncodeRowsInMemory(size, layout, rows, out);
    }

    void TIFFEncoder::StreamRows(ImageSize size, const PixelLayout& layout, const BitmapRowSource& rows,
                                 OutputSink& out)
    {
        CheckRowPicture("TIFF", size, MaximumSide, layout);

        Task::Log("Creating a " + size.ToString() + " " + std::to_string(layout.bitDepth) + "-bit TIFF file");

        SinkFile file(out);
        // The strips, a little more than the rows when they do not compress, and the tags.
        const uint64_t rowBytes = size.width * layout.BytesPerPixel();
        out.Expect(size.height * rowBytes + size.height * rowBytes / 16 + impl->metadata.iccProfile.size() +
                   impl->metadata.xmp.size() + (uint64_t{1} << 16));
        OpenOptions options;
        if (options.options == nullptr)
        {
            throw Errors::TIFFEncodingFailed("out of memory");
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options.options, KeepError, &file);
        TIFFOpenOptionsSetWarningHandlerExtR(options.options, LogWarning, nullptr);

        {
            OpenTIFF open;
            open.tiff = TIFFClientOpenExt("memory", "w", &file, ReadSink, WriteSink, SeekSink, CloseSink,
                                          SizeOfSink, MapNothing, UnmapNothing, options.options);
            TIFF* tiff = open.tiff;
            if (tiff == nullptr)
            {
                Fail(file);
            }

            SetTags(tiff, size, layout, impl->metadata, file);
            WriteStrips(tiff, size, layout, rows, impl->pool, file);
            Require(TIFFWriteDirectory(tiff), file);
            // Closing writes nothing more once the directory is written; an error of the
            // library on the way is caught by the error text.
            TIFFClose(tiff);
            open.tiff = nullptr;
            if (!file.error.empty() || file.failure)
            {
                Fail(file);
            }
        }
        if (out.Size() == 0)
        {
            throw Errors::TIFFEncodingFailed("no data");
        }

        const std::vector<uint8_t> exif = ExifTIFFData(impl->metadata.exif);
        if (!exif.empty())
        {
            if (std::vector<uint8_t>* memory = out.Memory())
            {
                *memory = AddExif(std::move(*memory), exif);
            }
            else
            {
                AddExifToFile(out.FileOnDisk(), exif);
            }
        }
        Task::Log("TIFF data is " + std::to_string(out.Size()) + " bytes");
    }
}
