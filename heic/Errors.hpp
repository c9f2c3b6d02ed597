#pragma once

#include "heic/ImageTypes.hpp"
#include "isobmff/Errors.hpp"

#include <array>
#include <cstdint>
#include <string>

// The engine throws the box library's Error with its own failures, so one catch clause and one
// set of codes serve both. Every failure is defined here once, code and text together: fixed
// texts as constants, texts that carry numbers, names or library messages as functions that
// build them.
namespace HEIC
{
    using ISOBMFF::Error;
    using ISOBMFF::ErrorCode;
    using ISOBMFF::ErrorDefinition;

    // The fixed failure texts of the engine.
    namespace Errors
    {
        // The file model.
        inline constexpr ErrorDefinition NotValidHEIC{ErrorCode::NotHEIC, "File is not a valid HEIC file"};
        inline constexpr ErrorDefinition FTYPMissing{ErrorCode::NotHEIC, "FTYP box is missing"};
        inline constexpr ErrorDefinition METAMissing{ErrorCode::NotHEIC, "META box is missing"};
        inline constexpr ErrorDefinition NotHEVCEncoded{ErrorCode::Unsupported, "File is not HEVC encoded"};
        inline constexpr ErrorDefinition NeitherHEVCNorAV1{ErrorCode::Unsupported,
                                                           "File is neither HEVC nor AV1 encoded"};
        inline constexpr ErrorDefinition IINFMissing{ErrorCode::InvalidData, "META.IINF box is missing"};
        inline constexpr ErrorDefinition ILOCMissing{ErrorCode::InvalidData, "META.ILOC box is missing"};
        inline constexpr ErrorDefinition IPRPMissing{ErrorCode::InvalidData, "META.IPRP box is missing"};
        inline constexpr ErrorDefinition PITMMissing{ErrorCode::InvalidData, "META.PITM box is missing"};
        inline constexpr ErrorDefinition IPCOMissing{ErrorCode::InvalidData, "META.IPRP.IPCO box is missing"};
        inline constexpr ErrorDefinition IPMAMissing{ErrorCode::InvalidData, "META.IPRP.IPMA box is missing"};
        inline constexpr ErrorDefinition IDATMissing{ErrorCode::InvalidData, "META.IDAT box is missing"};
        inline constexpr ErrorDefinition InvalidNALUnit{ErrorCode::InvalidData, "Invalid NAL unit"};

        // Decoding and picture assembly.
        inline constexpr ErrorDefinition CodecNotFound{ErrorCode::LibraryFailure, "Cannot find the H265 codec"};
        inline constexpr ErrorDefinition AV1CodecNotFound{ErrorCode::LibraryFailure, "Cannot find the AV1 codec"};
        inline constexpr ErrorDefinition CodecContextAllocation{ErrorCode::LibraryFailure,
                                                                "Cannot allocate a codec context"};
        inline constexpr ErrorDefinition FrameAllocation{ErrorCode::LibraryFailure, "Cannot allocate an AV frame"};
        inline constexpr ErrorDefinition CannotCopyImageData{ErrorCode::LibraryFailure, "Cannot copy image data"};
        inline constexpr ErrorDefinition InvalidDataSize{ErrorCode::InvalidData, "Invalid data size"};
        inline constexpr ErrorDefinition InvalidPixelCount{ErrorCode::InvalidData, "Invalid YUV420p pixel count"};
        inline constexpr ErrorDefinition InvalidTileSize{ErrorCode::InvalidData, "Invalid tile size"};
        inline constexpr ErrorDefinition PictureUnfinished{ErrorCode::InvalidData, "The picture cannot be finished"};
        inline constexpr ErrorDefinition InvalidDimensions{ErrorCode::InvalidData,
                                                           "Invalid image dimensions or data size"};
        inline constexpr ErrorDefinition InvalidPixelSize{ErrorCode::InvalidArgument, "Invalid pixel size"};
        inline constexpr ErrorDefinition UnsupportedPixelConversion{ErrorCode::Unsupported,
                                                                    "Unsupported pixel conversion"};
        inline constexpr ErrorDefinition AlphaPlaneWithoutCodedData{ErrorCode::InvalidData,
                                                                    "Alpha plane has no coded data"};
        inline constexpr ErrorDefinition GainMapWithoutCodedData{ErrorCode::InvalidData, "Gain map has no coded data"};
        // The decoder, or the structure of the coded data, says that the data is damaged (see
        // codecs/DamageChecks.hpp): never a picture of what was left.
        inline constexpr ErrorDefinition DamagedCodedData{ErrorCode::InvalidData, "Coded image data is damaged"};

        // Picture transformations.
        inline constexpr ErrorDefinition CleanApertureZeroDenominator{ErrorCode::InvalidData,
                                                                      "Clean aperture has a zero denominator"};
        inline constexpr ErrorDefinition CleanApertureEmpty{ErrorCode::InvalidData, "Clean aperture is empty"};
        inline constexpr ErrorDefinition CleanApertureOutside{ErrorCode::InvalidData,
                                                              "Clean aperture lies outside the image"};

        // Overlays ("iovl"); the failures naming an item or a number are built below.
        inline constexpr ErrorDefinition OverlayRecordTooShort{ErrorCode::InvalidData, "Overlay record is too short"};
        inline constexpr ErrorDefinition OverlayWithoutInputs{ErrorCode::InvalidData, "Overlay has no input images"};
        inline constexpr ErrorDefinition OverlayMissingImage{ErrorCode::InvalidData,
                                                             "Overlay refers to a missing image"};
        inline constexpr ErrorDefinition OverlayOfOverlay{ErrorCode::Unsupported, "Overlay input is itself an overlay"};
        inline constexpr ErrorDefinition OverlayCanvasEmpty{ErrorCode::InvalidData, "Overlay canvas has no pixels"};

        // Colour profiles.
        inline constexpr ErrorDefinition LittleCMSCannotStart{ErrorCode::LibraryFailure,
                                                              "Colour profile cannot be used: Little CMS cannot start"};

        // Encoding.
        inline constexpr ErrorDefinition JPEGConversionFailed{ErrorCode::LibraryFailure, "JPEG conversion failed"};
        inline constexpr ErrorDefinition PNGWriteStructAllocation{ErrorCode::LibraryFailure,
                                                                  "Could not allocate PNG write struct"};
        inline constexpr ErrorDefinition PNGInfoStructAllocation{ErrorCode::LibraryFailure,
                                                                 "Could not allocate PNG info struct"};
        inline constexpr ErrorDefinition UnknownPNGError{ErrorCode::LibraryFailure, "Unknown PNG error"};
        inline constexpr ErrorDefinition PNGConversionFailed{ErrorCode::LibraryFailure, "PNG conversion failed"};

        // Conversions, output files and tasks.
        inline constexpr ErrorDefinition NoFilesProvided{ErrorCode::InvalidArgument, "No HEIC files provided"};
        inline constexpr ErrorDefinition InvalidThumbnailSize{ErrorCode::InvalidArgument, "Invalid thumbnail size: 0"};
        inline constexpr ErrorDefinition BadItemID{ErrorCode::InvalidData, "Bad item ID"};
        inline constexpr ErrorDefinition NoHEVCData{ErrorCode::InvalidData, "No HEVC data"};
        inline constexpr ErrorDefinition EmptyFilePath{ErrorCode::InvalidArgument, "Empty file path"};
        inline constexpr ErrorDefinition EmptyFileData{ErrorCode::InvalidArgument, "Empty file data"};
        inline constexpr ErrorDefinition DestinationExists{ErrorCode::DestinationExists,
                                                           "Destination file already exists"};
        inline constexpr ErrorDefinition NoTaskFunction{ErrorCode::InvalidArgument, "No task function defined"};
        inline constexpr ErrorDefinition TaskAlreadyRunning{ErrorCode::InvalidArgument, "Task is already running"};

        inline constexpr std::array All = {
            NotValidHEIC,
            FTYPMissing,
            METAMissing,
            NotHEVCEncoded,
            NeitherHEVCNorAV1,
            IINFMissing,
            ILOCMissing,
            IPRPMissing,
            PITMMissing,
            IPCOMissing,
            IPMAMissing,
            IDATMissing,
            InvalidNALUnit,
            CodecNotFound,
            AV1CodecNotFound,
            CodecContextAllocation,
            FrameAllocation,
            CannotCopyImageData,
            InvalidDataSize,
            InvalidPixelCount,
            InvalidTileSize,
            PictureUnfinished,
            InvalidDimensions,
            InvalidPixelSize,
            UnsupportedPixelConversion,
            AlphaPlaneWithoutCodedData,
            GainMapWithoutCodedData,
            DamagedCodedData,
            CleanApertureZeroDenominator,
            CleanApertureEmpty,
            CleanApertureOutside,
            OverlayRecordTooShort,
            OverlayWithoutInputs,
            OverlayMissingImage,
            OverlayOfOverlay,
            OverlayCanvasEmpty,
            LittleCMSCannotStart,
            JPEGConversionFailed,
            PNGWriteStructAllocation,
            PNGInfoStructAllocation,
            UnknownPNGError,
            PNGConversionFailed,
            NoFilesProvided,
            InvalidThumbnailSize,
            BadItemID,
            NoHEVCData,
            EmptyFilePath,
            EmptyFileData,
            DestinationExists,
            NoTaskFunction,
            TaskAlreadyRunning,
        };

        // The failures whose texts carry numbers, names or library messages.

        // "HEVC data is too large for a WxH image" (codecName "AV1": "AV1 data ...").
        inline Error CodedDataTooLarge(const std::string& codecName, const ImageSize& size)
        {
            return Error(ErrorCode::LimitExceeded, codecName + " data is too large for a " + size.ToString() + " image");
        }

        // "Image is too large (WxH)".
        inline Error ImageTooLarge(const ImageSize& size)
        {
            return Error(ErrorCode::LimitExceeded, "Image is too large (" + size.ToString() + ")");
        }

        // libavcodec's failures: the step that failed, then the library's description of why
        // ("End of file (-541478725)").
        inline Error AVPacketNotSent(const std::string& description)
        {
            return Error(ErrorCode::LibraryFailure, "Error sending an AV packet: " + description);
        }
        inline Error AVFrameNotReceived(const std::string& description)
        {
            return Error(ErrorCode::LibraryFailure, "Error receiving an AV frame: " + description);
        }
        // codecName "H265" or "AV1".
        inline Error CodecNotOpened(const std::string& codecName, const std::string& description)
        {
            return Error(ErrorCode::LibraryFailure, "Cannot open the " + codecName + " codec: " + description);
        }
        inline Error InvalidImageBufferSize(int bufferSize)
        {
            return Error(ErrorCode::LibraryFailure, "Invalid image buffer size (" + std::to_string(bufferSize) + ")");
        }

        // Decoded pictures whose bytes do not match their size.
        inline Error InvalidYUV420pDataSize(uint64_t byteCount, const ImageSize& size)
        {
            return Error(ErrorCode::InvalidData, "Invalid YUV420p data size: " + std::to_string(byteCount) +
                                                     " bytes for a " + size.ToString() + " picture");
        }
        inline Error InvalidDecodedDataSize(uint64_t byteCount, const ImageSize& size)
        {
            return Error(ErrorCode::InvalidData, "Invalid decoded data size: " + std::to_string(byteCount) +
                                                     " bytes for a " + size.ToString() + " picture");
        }

        // Output files; path is the file that could not be written (the destination, never the
        // temporary file it is written through), reason the system's ("No space left on device").
        inline Error CannotOpenForWriting(const std::string& path, const std::string& reason)
        {
            return Error(ErrorCode::IO, "Cannot open " + path + " for writing: " + reason);
        }
        inline Error CannotWriteFile(const std::string& path, const std::string& reason)
        {
            return Error(ErrorCode::IO, "Cannot write " + path + ": " + reason);
        }

        inline Error InvalidDownscaleSize(const ImageSize& source, const ImageSize& target)
        {
            return Error(ErrorCode::InvalidArgument,
                         "Invalid downscale size: " + source.ToString() + " to " + target.ToString());
        }

        inline Error AlphaPlaneSizeDiffers(const ImageSize& alphaSize, const ImageSize& imageSize)
        {
            return Error(ErrorCode::Unsupported,
                         "Alpha plane is " + alphaSize.ToString() + ", the image is " + imageSize.ToString());
        }

        // Overlays; item is the input as messages name it.
        inline Error OverlayRecordVersionUnsupported(uint64_t version)
        {
            return Error(ErrorCode::Unsupported,
                         "Overlay record version " + std::to_string(version) + " is not supported");
        }
        inline Error OverlayInputTypeUnsupported(const std::string& type)
        {
            return Error(ErrorCode::Unsupported, "Overlay input of type `" + type + "` is not supported");
        }
        inline Error OverlayInputWithoutSize(const std::string& item)
        {
            return Error(ErrorCode::InvalidData, "Overlay input " + item + " has no size");
        }
        inline Error OverlayInputWithoutCodedData(const std::string& item)
        {
            return Error(ErrorCode::InvalidData, "Overlay input " + item + " has no HEVC data");
        }

        // reason: Little CMS's own message, or what could not be made of the profile.
        inline Error UnusableColourProfile(const std::string& reason)
        {
            return Error(ErrorCode::InvalidData, "Colour profile cannot be used: " + reason);
        }

        // The encoders; format is the format's name ("TIFF", "WebP", ...).
        inline Error ImageTooLargeFor(const std::string& format, const ImageSize& size, uint64_t maximumSide)
        {
            return Error(ErrorCode::LimitExceeded, "Image is too large for " + format + ": " + size.ToString() +
                                                       " (at most " + std::to_string(maximumSide) + " pixels a side)");
        }
        inline Error InvalidPixelLayoutFor(const std::string& format)
        {
            return Error(ErrorCode::InvalidArgument, "Invalid " + format + " pixel layout");
        }
        inline Error InvalidPictureSizeFor(const std::string& format)
        {
            return Error(ErrorCode::InvalidArgument, format + " encoding failed: invalid picture size");
        }
        inline Error TIFFEncodingFailed(const std::string& reason)
        {
            return Error(ErrorCode::LibraryFailure, "TIFF encoding failed: " + reason);
        }
        inline Error WebPEncodingFailed(const std::string& reason)
        {
            return Error(ErrorCode::LibraryFailure, "WebP encoding failed: " + reason);
        }
        inline Error WebPMetadataNotAdded(const std::string& reason)
        {
            return Error(ErrorCode::LibraryFailure, "WebP metadata could not be added: " + reason);
        }
    }
}
