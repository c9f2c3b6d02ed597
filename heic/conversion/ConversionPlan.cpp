#include "heic/conversion/ConversionPlan.hpp"

#include "heic/Errors.hpp"
#include "heic/ImageLimits.hpp"
#include "heic/compose/AuxiliaryImages.hpp"
#include "heic/conversion/OutputMetadata.hpp"
#include "heic/file/File.hpp"
#include "heic/file/ItemTransform.hpp"
#include "heic/metadata/ColourProfiles.hpp"
#include "heic/metadata/ExifEditing.hpp"
#include "heic/pixels/Downscale.hpp"
#include "isobmff/PropertyBoxes.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace HEIC
{
    namespace
    {
        // An auxiliary image is laid out as the image it belongs to is turned and mirrored, so
        // that the two stay aligned; a crop of that image is in its pixels, not the auxiliary
        // image's, and is left out.
        PictureTransform AuxiliaryTransform(const File& file, ItemID auxiliary, ImageSize size)
        {
            const ItemID image = ImageOfAuxiliary(file, auxiliary);
            if (image == 0)
            {
                throw Error(Errors::BadItemID);
            }
            std::vector<std::shared_ptr<ISOBMFF::Box>> orientations = file.GetItemProperties(image);
            std::erase_if(orientations, [](const auto& property)
                          { return property->GetName() != "irot" && property->GetName() != "imir"; });
            return ComposeTransform(size, orientations);
        }

        // The picture itself: an overlay's canvas or the coded streams of the item's tiles, its
        // size and the transform its properties give it. Returns the item's own transform.
        PictureTransform PlanPicture(ConversionPlan& plan, const File& file, const ConversionOptions& options)
        {
            // An overlay is composed from its inputs on a canvas of the size its record gives.
            if (plan.itemType == "iovl")
            {
                plan.overlay.emplace(file, plan.id, options.limits);
            }
            plan.size = plan.overlay ? plan.overlay->GetCanvasSize() : file.GetImageSize(plan.id);
            // The picture's memory is taken only once the tiles are ready for it, but a size that
            // no bitmap can have is refused here, as making the bitmap would.
            CheckedPixelCount(plan.size, options.limits);
            Task::Log("Image size is " + plan.size.ToString() + " pixels");
            // A crop that does not fit fails here, before anything is decoded. An overlay's canvas
            // is the picture its own properties transform.
            const PictureTransform itemTransform =
                options.image == ImageChoice::Auxiliary ? AuxiliaryTransform(file, plan.id, plan.size)
                                                        : ComposeTransform(plan.size, file.GetItemProperties(plan.id));
            if (plan.overlay)
            {
                return itemTransform;
            }
            file.GetCodedData(plan.id, plan.streams);
            if (plan.streams.empty())
            {
                throw Error(Errors::NoHEVCData);
            }
            plan.codec = plan.streams.front().codec;
            if (plan.itemType == "grid")
            {
                Task::Log("Grid is composed of " + std::to_string(plan.streams.size()) + " tiles of " +
                          plan.streams.front().size.ToString() + " pixels");
            }
            return itemTransform;
        }

        // The picture's own ICC profile made into a conversion to sRGB; none when it cannot be.
        std::unique_ptr<SRGBConversion> ConversionToSRGB(const SourceMetadata& source)
        {
            const std::vector<uint8_t> profile = PictureProfile(source);
            try
            {
                if (!profile.empty())
                {
                    return std::make_unique<SRGBConversion>(profile);
                }
            }
            catch (const std::runtime_error& error)
            {
                Task::Log(std::string(error.what()) + "; the pixels are left as they are");
            }
            return nullptr;
        }

        // What goes out besides the pixels; the metadata decides whether the pixels are
        // transformed (OutputMetadata.hpp). Returns whether the picture has an ICC profile of
        // its own, which describes its samples as decoded.
        bool PlanMetadata(ConversionPlan& plan, const File& file, const ConversionOptions& options,
                          const PictureTransform& itemTransform)
        {
            bool ownProfile = false;
            plan.transform = PictureTransform(itemTransform.sourceSize);
            plan.lookup.Capture([&] {
                // A thumbnail carries no metadata; an image other than the primary one only
                // what describes it.
                const bool primary = options.image == ImageChoice::Primary;
                const bool ownImage = primary || options.image == ImageChoice::Item;
                const bool keepMetadata = options.keepEXIF && ownImage;
                const bool wantTime = options.timeFromExif && ownImage;
                const MetadataItems items = primary || plan.id == file.GetPrimaryItemID()
                                                ? MetadataItems::LastOfFile
                                                : MetadataItems::DescribingPicture;
                const SourceMetadata source = ReadSourceMetadata(file, plan.id, keepMetadata || wantTime, items);
                if (wantTime)
                {
                    plan.captureTime = ExifCaptureTime(source.exif);
                }
                ownProfile = !source.iccProfile.empty();

                OutputMetadataChoices choices;
                choices.keepMetadata = keepMetadata;
                choices.removeLocation = options.stripLocation;
                choices.convertToSRGB = options.sRGB;
                OutputMetadata output = PrepareOutputMetadata(source, plan.format->carries, choices, itemTransform);
                plan.metadata = std::move(output.metadata);
                if (options.sRGB)
                {
                    plan.toSRGB = ConversionToSRGB(source);
                }
                if (output.turnUpright)
                {
                    plan.transform = itemTransform;
                }
            });
            return ownProfile;
        }

        // What the tone mapping knows of an item whose "nclx" names an HDR transfer; none for
        // any other item.
        std::optional<HDRSource> HDRSourceOf(const File& file, ItemID id, const ISOBMFF::COLR* nclx)
        {
            const std::optional<HDRTransfer> transfer =
                nclx ? HDRTransferOf(nclx->GetTransferCharacteristics()) : std::nullopt;
            if (!transfer)
            {
                return std::nullopt;
            }
            std::optional<uint32_t> masteringMaximum;
            std::optional<uint16_t> contentMaximum;
            for (const auto& property : file.GetItemProperties(id))
            {
                if (const auto mdcv = std::dynamic_pointer_cast<ISOBMFF::MDCV>(property); mdcv && !masteringMaximum)
                {
                    masteringMaximum = mdcv->GetMaximumLuminance();
                }
                if (const auto clli = std::dynamic_pointer_cast<ISOBMFF::CLLI>(property); clli && !contentMaximum)
                {
                    contentMaximum = clli->GetMaximumContentLightLevel();
                }
            }
            HDRSource source;
            source.transfer = *transfer;
            source.primaries = GamutOf(nclx->GetColourPrimaries());
            source.peakLuminance = PeakLuminance(masteringMaximum, contentMaximum);
            return source;
        }

        // The "nclx" property that describes the decoded picture's samples, and the item whose
        // properties ("mdcv", "clli") go with it.
        struct SampleDescription
        {
            ItemID item = 0;
            std::shared_ptr<ISOBMFF::COLR> nclx;
        };

        std::optional<HDRTransfer> TransferOf(const std::shared_ptr<ISOBMFF::COLR>& nclx)
        {
            return nclx ? HDRTransferOf(nclx->GetTransferCharacteristics()) : std::nullopt;
        }

        bool HasOwnNclx(const File& file, ItemID id)
        {
            const std::vector<std::shared_ptr<ISOBMFF::Box>> properties = file.GetItemProperties(id);
            return std::any_of(properties.begin(), properties.end(), [](const auto& property) {
                const auto colour = std::dynamic_pointer_cast<ISOBMFF::COLR>(property);
                return colour && colour->GetColourType() == "nclx";
            });
        }

        // The item's "nclx" as the file model finds it. An overlay's inputs are composed as their
        // samples are, so the composed picture (its fill colour included) has one transfer: the
        // one of the overlay's own "nclx" when it has one, else its first input's (the bottom
        // layer, which also names the picture's format), whose mastering properties then go
        // with it. An input in another transfer is composed as it is, with a log line: its
        // samples are then read in the picture's transfer.
        SampleDescription DescribeSamples(const ConversionPlan& plan, const File& file)
        {
            SampleDescription description{plan.id, file.GetColourInformation(plan.id, "nclx")};
            if (!plan.overlay)
            {
                return description;
            }
            const std::vector<ItemID> inputs = plan.overlay->GetInputIDs();
            if (!HasOwnNclx(file, plan.id))
            {
                description.item = inputs.front();
            }
            const std::optional<HDRTransfer> transfer = TransferOf(description.nclx);
            for (const ItemID input : inputs)
            {
                if (TransferOf(file.GetColourInformation(input, "nclx")) != transfer)
                {
                    Task::Log("Overlay input " + std::to_string(input) +
                              " has another transfer than the picture; its samples are taken as they are");
                }
            }
            return description;
        }

        // Grey for a monochrome picture and for an overlay of monochrome inputs only.
        ColourModel DecodedColour(const ConversionPlan& plan, const PictureFormat& pictureFormat)
        {
            if (plan.overlay)
            {
                return plan.overlay->ChooseOutputPixels(16).layout.colour;
            }
            return pictureFormat.chroma == ChromaFormat::Monochrome ? ColourModel::Grey : ColourModel::RGB;
        }

        // An HDR picture's pixels. Kept as decoded when asked to and the output holds 16 bits:
        // its code points go out, with a profile of its primaries and the tone curve of a grey
        // for readers that do not know them. Otherwise (JPEG, WebP, 8 bits, a shrunk picture, and
        // by default) the tiles become 16-bit RGB, tone-mapped to SDR rows: in Display P3, with
        // its profile, for wide-gamut sources when the output can carry it and sRGB is not asked
        // for (ToneMappedGamut); in sRGB, which no profile describes, otherwise.
        void PlanHDRPixels(ConversionPlan& plan, const ConversionOptions& options, const PictureFormat& pictureFormat,
                           const ISOBMFF::COLR& nclx, const HDRSource& source)
        {
            plan.toSRGB.reset();
            const unsigned int bitDepth =
                plan.Shrinking() ? 8u : std::min(plan.format->carries.maximumBitDepth, options.maximumBitDepth);
            if (options.keepHDR && !options.sRGB && bitDepth >= 16)
            {
                plan.pixels = plan.overlay ? plan.overlay->ChooseOutputPixels(16)
                                           : ChooseOutputPixels(pictureFormat, plan.streams, 16, false);
                Task::Log("Keeping the HDR samples");
                CodingIndependentCodePoints points;
                points.primaries = static_cast<uint8_t>(nclx.GetColourPrimaries());
                points.transfer = static_cast<uint8_t>(nclx.GetTransferCharacteristics());
                plan.metadata.codePoints = points;
                if (plan.format->carries.iccProfile)
                {
                    const std::string name = source.transfer == HDRTransfer::PQ ? "PQ" : "HLG";
                    plan.metadata.iccProfile = MakeProfileWithToneCurve(
                        points.primaries, GreyToneCurve(source, 4096), name + " HDR, tone-mapped for SDR readers");
                }
                return;
            }
            // The light of the samples wants all their precision, whatever their depth.
            plan.pixels.layout = PixelLayout{DecodedColour(plan, pictureFormat), 16, false};
            plan.pixels.conversion = TileConversion(pictureFormat, plan.pixels.layout);
            Task::Log("Tone-mapping the HDR picture to SDR (peak " +
                      std::to_string(static_cast<long>(std::lround(source.peakLuminance))) + " cd/m2)");
            // Display P3 pixels go out only with the profile that names them.
            plan.metadata.iccProfile.clear();
            if (ToneMappedGamut(source, plan.format->carries.iccProfile && !options.sRGB) == Gamut::DisplayP3)
            {
                plan.metadata.iccProfile = MakeProfileForColourDescription(12, 13);
            }
            plan.toneMappedGamut = plan.metadata.iccProfile.empty() ? Gamut::BT709 : Gamut::DisplayP3;
            if (plan.toneMappedGamut == Gamut::DisplayP3)
            {
                Task::Log("Keeping the wide gamut: the SDR picture goes out in Display P3, with its colour profile");
            }
            plan.toneMapping = std::make_unique<ToneMapping>(source, plan.toneMappedGamut);
            plan.hdrSource = source;
            plan.toneMappedLayout = PixelLayout{ColourModel::RGB, bitDepth >= 16 ? 16u : 8u, false};
        }

        // The pixels the tiles become. With an ICC profile of its own the decoded samples of an
        // 8-bit 4:2:0 full-range picture go to an encoder that takes them as they are, so that
        // the profile describes them without a detour through RGB. An encoder that codes lossy
        // pictures in BT.601 YCbCr itself takes the samples of either range as they are: the
        // RGB they stand for is the same, one conversion there and back the fewer. The
        // shrinking, a conversion to sRGB and the undoing of premultiplied alpha work on RGB
        // pixels.
        void PlanPixels(ConversionPlan& plan, const File& file, const ConversionOptions& options, bool ownProfile)
        {
            const FormatCapabilities& carries = plan.format->carries;
            const SampleDescription samples = DescribeSamples(plan, file);
            const PictureFormat pictureFormat =
                plan.overlay ? plan.overlay->GetFormat() : DescribePicture(plan.streams.front(), samples.nclx.get());
            if (!pictureFormat.IsEightBitFullRange420BT601())
            {
                Task::Log("Picture format is " + pictureFormat.ToString());
            }
            // An auxiliary image's samples are data (depth, a gain map), not light: whatever
            // its "nclx" says, they are never tone-mapped.
            const bool light = options.image != ImageChoice::Auxiliary;
            if (const std::optional<HDRSource> source =
                    light && samples.nclx ? HDRSourceOf(file, samples.item, samples.nclx.get()) : std::nullopt)
            {
                PlanHDRPixels(plan, options, pictureFormat, *samples.nclx, *source);
                if (!plan.toneMapping)
                {
                    // A grey picture kept as decoded has no profile of its primaries.
                    plan.metadata.iccProfile = ProfileForLayout(plan.metadata.iccProfile, plan.pixels.layout);
                }
                return;
            }
            const unsigned int bitDepth =
                plan.toSRGB || plan.Shrinking() ? 8u : std::min(carries.maximumBitDepth, options.maximumBitDepth);
            const bool lossyYCbCr = carries.lossyYCbCr && !options.lossless && !plan.toSRGB && !plan.Shrinking() &&
                                    !(plan.alpha && plan.alpha->premultiplied);
            const bool wantsYCbCr =
                lossyYCbCr ||
                (carries.ycbcrSamples && ownProfile && !plan.metadata.iccProfile.empty() && !plan.toSRGB && !plan.alpha);
            if (options.image == ImageChoice::Auxiliary && !plan.overlay)
            {
                // An auxiliary image's samples are its luma; any chroma a writer coded is filler.
                plan.pixels.layout.colour = ColourModel::Grey;
                plan.pixels.layout.bitDepth = pictureFormat.bitDepth > 8 && bitDepth >= 16 ? 16 : 8;
                plan.pixels.conversion = TileConversion(pictureFormat, plan.pixels.layout);
            }
            else
            {
                plan.pixels = plan.overlay
                                  ? plan.overlay->ChooseOutputPixels(bitDepth)
                                  : ChooseOutputPixels(pictureFormat, plan.streams, bitDepth, wantsYCbCr, lossyYCbCr);
            }
            plan.metadata.iccProfile = ProfileForLayout(plan.metadata.iccProfile, plan.pixels.layout);
            // The sRGB conversion takes three-byte RGB pixels; a grey picture stays as it is.
            if (plan.pixels.layout.colour == ColourModel::Grey)
            {
                plan.toSRGB.reset();
            }
        }

        // The one place that decides whether the pixels travel in planes. A window that cuts
        // through 2x2 blocks of pixels cannot be read in planes, and a picture with alpha takes
        // the pixel rows, which the alpha plane joins.
        PixelRoute ChooseRoute(const ConversionPlan& plan)
        {
            const bool windowOnBlocks = plan.window.left % 2 == 0 && plan.window.top % 2 == 0;
            if (!windowOnBlocks || plan.alpha || plan.toneMapping)
            {
                return PixelRoute::Rows;
            }
            if (plan.pixels.layout.colour == ColourModel::YCbCr && plan.format->carries.planes)
            {
                return PixelRoute::YCbCrPlanes;
            }
            const bool ownConversion = !plan.pixels.conversion.source;
            if (plan.Shrinking() && plan.pixels.layout.colour == ColourModel::RGB && ownConversion && !plan.toSRGB)
            {
                return PixelRoute::ShrunkRGBPlanes;
            }
            return PixelRoute::Rows;
        }
    }

    bool ShrunkFourTimesOrMore(ImageSize size, ImageSize target)
    {
        return std::max(size.width, size.height) >= 4 * std::max(target.width, target.height);
    }

    ItemID ChosenItem(const File& file, const ConversionOptions& options)
    {
        const ItemID id = options.image == ImageChoice::Thumbnail ? file.GetThumbnailItemID()
                          : options.image == ImageChoice::Item || options.image == ImageChoice::Auxiliary
                              ? options.itemID
                              : file.GetPrimaryItemID();
        if (id == 0)
        {
            throw Error(Errors::BadItemID);
        }
        return id;
    }

    ConversionPlan PlanConversion(const File& file, ItemID id, const std::string& itemType,
                                  const ConversionOptions& options, const OutputFormatEntry& format)
    {
        ConversionPlan plan;
        plan.id = id;
        plan.itemType = itemType;
        plan.format = &format;
        const PictureTransform itemTransform = PlanPicture(plan, file, options);
        // A thumbnail's own alpha plane is left out: thumbnails are previews. An auxiliary
        // image is a plane of its own.
        if (options.image != ImageChoice::Thumbnail && options.image != ImageChoice::Auxiliary)
        {
            plan.alpha = FindAlphaImage(file, id);
        }
        const bool ownProfile = PlanMetadata(plan, file, options, itemTransform);

        // The decoded picture is laid out by the transform's orientation as it is put together;
        // the crop is the window of it that is read, as it is the part of the decoded picture
        // that the orientation puts there. The output is shrunk after being transformed.
        plan.outputSize = plan.transform.OutputSize();
        plan.window = OrientedRectangle(plan.transform.orientation, plan.transform.crop, plan.size);
        plan.target = ShrunkSize(plan.outputSize, options.maximumSize);
        const uint64_t maximumSide = format.carries.maximumSide;
        if (maximumSide != 0 && std::max(plan.target.width, plan.target.height) > maximumSide)
        {
            throw Errors::ImageTooLargeFor(format.title, plan.target, maximumSide);
        }
        PlanPixels(plan, file, options, ownProfile);
        plan.route = ChooseRoute(plan);
        if (options.preview && ShrunkFourTimesOrMore(plan.outputSize, plan.target))
        {
            for (CodedStream& stream : plan.streams)
            {
                stream.skipInLoopFilters = true;
            }
        }
        return plan;
    }
}
