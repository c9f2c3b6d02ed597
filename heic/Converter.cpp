#include "heic/Converter.hpp"

#include "heic/BitmapImage.hpp"
#include "heic/ExifPayload.hpp"
#include "heic/File.hpp"
#include "heic/FileTimes.hpp"
#include "heic/HEVCDecoder.hpp"
#include "heic/ImageRotation.hpp"
#include "heic/ImageTypes.hpp"
#include "heic/JPEGDecoder.hpp"
#include "heic/JPEGEncoder.hpp"
#include "heic/OutputFile.hpp"
#include "heic/PNGEncoder.hpp"
#include "heic/Task.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <fstream>
#include <mutex>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // The seven progress points of one file.
        enum ProgressStep : uint64_t
        {
            ReadingStep = 0,
            DecodingStep = 1,
            ConvertingPixelsStep = 2,
            WritingBitmapStep = 3,
            EncodingStep = 4,
            WritingFileStep = 5,
            DoneStep = 6,
            StepsPerFile = 6
        };

        std::vector<uint8_t> ReadWholeFile(const std::string& path)
        {
            std::vector<uint8_t> bytes;
            std::ifstream stream(path, std::ios::binary | std::ios::ate);
            if (!stream)
            {
                return bytes;
            }
            const std::streamoff size = stream.tellg();
            if (size <= 0)
            {
                return bytes;
            }
            bytes.resize(static_cast<std::size_t>(size));
            stream.seekg(0);
            if (!stream.read(reinterpret_cast<char*>(bytes.data()), size))
            {
                bytes.clear();
            }
            return bytes;
        }

        // The payload of the file's last "Exif" item, ready for an APP1 segment; empty when
        // the file has none or it cannot be used.
        std::vector<uint8_t> ReadExifSegmentPayload(const File& file)
        {
            ItemID exifItem = 0;
            for (const ItemID itemID : file.GetItemIDs())
            {
                if (file.GetItemType(itemID) == "Exif")
                {
                    exifItem = itemID;
                }
            }
            if (exifItem == 0)
            {
                return {};
            }
            std::vector<uint8_t> item;
            file.GetItemData(exifItem, item);
            return MakeExifSegmentPayload(item);
        }
    }

    struct Converter::Impl
    {
        ProgressCallback progressCallback;
        mutable std::mutex mutex;
    };

    Converter::Converter() : impl(std::make_unique<Impl>()) {}

    Converter::~Converter() = default;

    void Converter::SetProgressCallback(ProgressCallback callback)
    {
        const std::lock_guard lock(impl->mutex);
        impl->progressCallback = std::move(callback);
    }

    void Converter::Convert(const std::map<Path, Path>& files, OutputFormat format, unsigned int quality,
                            bool keepEXIF) const
    {
        if (files.empty())
        {
            throw std::runtime_error("No HEIC files provided");
        }
        const ItemIDGetter primaryItem = [](const File& file) { return file.GetPrimaryItemID(); };
        uint64_t index = 0;
        for (const auto& [source, destination] : files)
        {
            ConvertFile(source, destination, format, quality, keepEXIF, primaryItem, index, files.size());
            ++index;
        }
    }

    void Converter::ExtractThumbnail(const Path& input, const Path& output, OutputFormat format,
                                     unsigned int quality) const
    {
        ConvertFile(input, output, format, quality, false,
                    [](const File& file) { return file.GetThumbnailItemID(); }, 0, 1);
    }

    void Converter::ConvertFile(const Path& input, const Path& output, OutputFormat format, unsigned int quality,
                                bool keepEXIF, ItemIDGetter getItemID, uint64_t index, uint64_t count) const
    {
        const std::string& name = input.GetFileName();
        const auto report = [&](uint64_t step, const char* text) { ReportStep(index, count, step, name + text); };

        report(ReadingStep, " - Reading HEIC file");

        std::vector<uint8_t> encoded;
        {
            const File file(input.GetPath());
            if (file.IsJPEG())
            {
                std::vector<uint8_t> source = ReadWholeFile(input.GetPath());
                if (format == OutputFormat::JPEG)
                {
                    encoded = std::move(source);
                }
                else if (!source.empty())
                {
                    ImageData pixels = JPEGDecoder::Decode(source);
                    PNGEncoder().Encode(std::move(pixels.second), pixels.first, encoded);
                }
            }
            else
            {
                encoded = EncodeHEICItem(file, name, format, quality, keepEXIF, getItemID, index, count);
            }
        }

        report(WritingFileStep, " - Writing destination file");
        WriteFile(output.GetPath(), std::move(encoded));
        CopyFileTimes(input, output, name);
        report(DoneStep, " - Conversion successfull");
    }

    std::vector<uint8_t> Converter::EncodeHEICItem(const File& file, const std::string& name, OutputFormat format,
                                                   unsigned int quality, bool keepEXIF,
                                                   const ItemIDGetter& getItemID, uint64_t index,
                                                   uint64_t count) const
    {
        const auto report = [&](uint64_t step, const char* text) { ReportStep(index, count, step, name + text); };

        if (!getItemID)
        {
            throw std::runtime_error("Item ID getter not provided");
        }
        const ItemID id = getItemID(file);
        if (id == 0)
        {
            throw std::runtime_error("Bad item ID");
        }
        const std::string itemType = file.GetItemType(id);
        Task::Log(name + " - extracting item ID " + std::to_string(id) + " of type `" + itemType + "`");

        const ImageSize size = file.GetImageSize(id);
        const auto colour = file.GetColourInformation(id);
        BitmapImage bitmap(size);
        std::vector<uint8_t> iccProfile;
        if (colour)
        {
            iccProfile = colour->GetICCProfile();
        }
        Task::Log("Image size is " + size.ToString() + " pixels");

        ImageDataList streams;
        file.GetHEVCData(id, streams);
        if (streams.empty())
        {
            throw std::runtime_error("No HEVC data");
        }
        if (itemType == "grid")
        {
            Task::Log("Grid is composed of " + std::to_string(streams.size()) + " tiles of " +
                      streams.front().first.ToString() + " pixels");
        }

        report(DecodingStep, " - Decoding HEVC data");
        ImageDataList tiles;
        tiles.reserve(streams.size());
        HEVCDecoder decoder;
        for (auto& stream : streams)
        {
            tiles.emplace_back();
            decoder.Decode(stream, tiles.back());
            // Each compressed stream is done with once decoded; dropping it keeps one less
            // copy of the image in memory.
            std::vector<uint8_t>().swap(stream.second);
        }

        // With an ICC profile the decoded samples go to the JPEG encoder as they are, so that
        // the profile describes them without a detour through RGB.
        const bool useYCbCr = format == OutputFormat::JPEG && !iccProfile.empty();
        report(ConvertingPixelsStep, useYCbCr ? " - Converting pixels to YCbCr" : " - Converting pixels to RGB");
        for (auto& tile : tiles)
        {
            ImageData converted;
            if (useYCbCr)
            {
                BitmapImage::ConvertYUV420pToYCbCr(tile, converted);
            }
            else
            {
                BitmapImage::ConvertYUV420pToRGB(tile, converted);
            }
            tile = std::move(converted);
        }

        report(WritingBitmapStep, " - Writing bitmap image");
        bitmap.WriteTiles(tiles);
        ImageDataList().swap(tiles);

        // Kept Exif data carries the orientation for the viewer, so the pixels stay as stored.
        // Without usable Exif data nothing else would turn the picture upright, so it is
        // rotated as for any other output.
        std::vector<uint8_t> exif;
        if (format == OutputFormat::JPEG && keepEXIF)
        {
            exif = ReadExifSegmentPayload(file);
        }
        if (exif.empty())
        {
            if (const auto rotation = file.GetRotation(id))
            {
                ApplyRotation(bitmap, rotation->GetAngle());
            }
        }

        std::vector<uint8_t> encoded;
        if (format == OutputFormat::JPEG)
        {
            JPEGEncoder encoder(quality);
            encoder.SetExifData(exif);
            encoder.SetICCProfile(iccProfile);
            report(EncodingStep, " - Converting bitmap image to JPEG");
            encoder.Encode(bitmap.GetData(), bitmap.GetSize(), useYCbCr ? 1 : 0, encoded);
        }
        else if (format == OutputFormat::PNG)
        {
            report(EncodingStep, " - Converting bitmap image to PNG");
            PNGEncoder().Encode(bitmap.GetData(), bitmap.GetSize(), encoded);
        }
        return encoded;
    }

    void Converter::ReportStep(uint64_t index, uint64_t count, uint64_t step, const std::string& message) const
    {
        ReportProgress(StepsPerFile * index + step, StepsPerFile * count, message);
    }

    void Converter::ReportProgress(uint64_t current, uint64_t total, const std::string& message) const
    {
        const std::lock_guard lock(impl->mutex);
        if (impl->progressCallback && total != 0)
        {
            impl->progressCallback(static_cast<double>(current) / static_cast<double>(total), message);
        }
    }

    void Converter::WriteFile(const std::string& path, std::vector<uint8_t> data)
    {
        if (path.empty())
        {
            throw std::runtime_error("Empty file path");
        }
        if (data.empty())
        {
            throw std::runtime_error("Empty file data");
        }
        WriteNewFile(path, data);
    }
}
