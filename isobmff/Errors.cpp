/*
 * Gives ErrorCode values their printable names and builds Error exceptions. An Error comes either
 * from a fixed ErrorDefinition or from a code with a text built at the throw site, and it keeps
 * the code beside the runtime_error text.
 */
#include "isobmff/Errors.hpp"

namespace ISOBMFF
{
    // Each case returns the enumerator's own spelling; a value outside the listed codes, such as
    // one cast from an integer, falls through to an empty name.
    std::string_view ErrorCodeName(ErrorCode code)
    {
        switch (code)
        {
        case ErrorCode::TruncatedData:
            return "TruncatedData";
        case ErrorCode::InvalidData:
            return "InvalidData";
        case ErrorCode::NotMediaFile:
            return "NotMediaFile";
        case ErrorCode::NotHEIC:
            return "NotHEIC";
        case ErrorCode::Unsupported:
            return "Unsupported";
        case ErrorCode::LimitExceeded:
            return "LimitExceeded";
        case ErrorCode::IO:
            return "IO";
        case ErrorCode::DestinationExists:
            return "DestinationExists";
        case ErrorCode::LibraryFailure:
            return "LibraryFailure";
        case ErrorCode::InvalidArgument:
            return "InvalidArgument";
        }
        return "";
    }

    // runtime_error has no string_view constructor, so the definition's text is copied into a
    // std::string first.
    Error::Error(const ErrorDefinition& definition)
        : std::runtime_error(std::string(definition.text)), code(definition.code)
    {
    }

    Error::Error(ErrorCode code, const std::string& text) : std::runtime_error(text), code(code) {}

    ErrorCode Error::GetCode() const noexcept
    {
        return code;
    }
}
