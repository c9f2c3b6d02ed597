#pragma once

#include "isobmff/Errors.hpp"

// The engine throws the box library's Error with its own failures, so one catch clause and one
// set of codes serve both. Failures whose texts carry numbers or library messages name their
// code where they are built.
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

        // Picture transformations.
        inline constexpr ErrorDefinition CleanApertureZeroDenominator{ErrorCode::InvalidData,
                                                                      "Clean aperture has a zero denominator"};
        inline constexpr ErrorDefinition CleanApertureEmpty{ErrorCode::InvalidData, "Clean aperture is empty"};
        inline constexpr ErrorDefinition CleanApertureOutside{ErrorCode::InvalidData,
                                                              "Clean aperture lies outside the image"};

        // Overlays ("iovl"). Failures naming an item or a number are built where they happen:
        // "Overlay record version N is not supported", "Overlay input of type `T` is not
        // supported", "Overlay input N has no size", "Overlay input N has no HEVC data".
        inline constexpr ErrorDefinition OverlayRecordTooShort{ErrorCode::InvalidData, "Overlay record is too short"};
        inline constexpr ErrorDefinition OverlayWithoutInputs{ErrorCode::InvalidData, "Overlay has no input images"};
        inline constexpr ErrorDefinition OverlayMissingImage{ErrorCode::InvalidData,
                                                             "Overlay refers to a missing image"};
        inline constexpr ErrorDefinition OverlayOfOverlay{ErrorCode::Unsupported, "Overlay input is itself an overlay"};
        inline constexpr ErrorDefinition OverlayCanvasEmpty{ErrorCode::InvalidData, "Overlay canvas has no pixels"};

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
        inline constexpr ErrorDefinition BadItemID{ErrorCode::InvalidData, "Bad item ID"};
        inline constexpr ErrorDefinition NoHEVCData{ErrorCode::InvalidData, "No HEVC data"};
        inline constexpr ErrorDefinition EmptyFilePath{ErrorCode::InvalidArgument, "Empty file path"};
        inline constexpr ErrorDefinition EmptyFileData{ErrorCode::InvalidArgument, "Empty file data"};
        inline constexpr ErrorDefinition CannotOpenForWriting{ErrorCode::IO, "Cannot open file for writing"};
        inline constexpr ErrorDefinition CannotWriteFile{ErrorCode::IO, "Cannot write file"};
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
            CleanApertureZeroDenominator,
            CleanApertureEmpty,
            CleanApertureOutside,
            OverlayRecordTooShort,
            OverlayWithoutInputs,
            OverlayMissingImage,
            OverlayOfOverlay,
            OverlayCanvasEmpty,
            JPEGConversionFailed,
            PNGWriteStructAllocation,
            PNGInfoStructAllocation,
            UnknownPNGError,
            PNGConversionFailed,
            NoFilesProvided,
            BadItemID,
            NoHEVCData,
            EmptyFilePath,
            EmptyFileData,
            CannotOpenForWriting,
            CannotWriteFile,
            DestinationExists,
            NoTaskFunction,
            TaskAlreadyRunning,
        };
    }
}
