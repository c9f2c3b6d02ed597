#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ISOBMFF
{
    // What kind of failure an Error reports, so that callers can react to a kind of failure
    // without comparing texts. The texts stay what users see; the codes are for programs.
    enum class ErrorCode
    {
        TruncatedData,     // the data ends before what it announces
        InvalidData,       // contents that contradict themselves or the format
        NotMediaFile,      // not an ISO base media file at all
        NotHEIC,           // a media file, but not a HEIC image
        Unsupported,       // a valid file that uses something the engine does not handle
        LimitExceeded,     // larger, deeper or more numerous than the engine allows
        IO,                // a file that cannot be opened, read or written
        DestinationExists, // an output would replace an existing file
        LibraryFailure,    // a codec library failed or could not be set up
        InvalidArgument,   // the caller asked for something that cannot be done
    };

    // Every code, in declaration order.
    inline constexpr std::array AllErrorCodes = {
        ErrorCode::TruncatedData, ErrorCode::InvalidData,       ErrorCode::NotMediaFile,
        ErrorCode::NotHEIC,       ErrorCode::Unsupported,       ErrorCode::LimitExceeded,
        ErrorCode::IO,            ErrorCode::DestinationExists, ErrorCode::LibraryFailure,
        ErrorCode::InvalidArgument,
    };

    // The code's name as written above ("TruncatedData"), for machine-readable output.
    std::string_view ErrorCodeName(ErrorCode code);

    // A failure with a fixed text, defined once with its code (see the tables below and in
    // heic/Errors.hpp) and thrown as Error(definition).
    struct ErrorDefinition
    {
        ErrorCode code;
        std::string_view text;
    };

    // Every failure of the box library and the engine. It is a std::runtime_error whose what()
    // is the failure's text, exactly as before codes existed, so code that only knows
    // runtime_error keeps working.
    class Error : public std::runtime_error
    {
    public:
        explicit Error(const ErrorDefinition& definition);

        // For texts that carry numbers or library messages, built at the one place that
        // throws them.
        Error(ErrorCode code, const std::string& text);

        ErrorCode GetCode() const noexcept;

    private:
        ErrorCode code;
    };

    // The fixed failure texts of the box library.
    namespace Errors
    {
        inline constexpr ErrorDefinition NotEnoughData{ErrorCode::TruncatedData, "Invalid read - Not enough data available"};
        inline constexpr ErrorDefinition InvalidSeekOffset{ErrorCode::TruncatedData, "Invalid seek offset"};
        inline constexpr ErrorDefinition InvalidFileStream{ErrorCode::IO, "Invalid file stream"};
        inline constexpr ErrorDefinition BadNumericCast{ErrorCode::InvalidData, "Bad numeric cast"};
        inline constexpr ErrorDefinition CannotReadFile{ErrorCode::TruncatedData, "Cannot read file"};
        inline constexpr ErrorDefinition NotISOMediaFile{ErrorCode::NotMediaFile, "Data is not an ISO media file"};
        inline constexpr ErrorDefinition NestedTooDeeply{ErrorCode::LimitExceeded, "Boxes are nested too deeply"};
        inline constexpr ErrorDefinition MoreExtentsThanBytes{ErrorCode::LimitExceeded,
                                                              "Item location box has more extents than bytes"};
        inline constexpr ErrorDefinition BadBoxName{ErrorCode::InvalidArgument, "Box name should be 4 characters long"};

        inline constexpr std::array All = {
            NotEnoughData,   InvalidSeekOffset, InvalidFileStream,    BadNumericCast, CannotReadFile,
            NotISOMediaFile, NestedTooDeeply,   MoreExtentsThanBytes, BadBoxName,
        };
    }
}
