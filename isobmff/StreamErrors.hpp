#pragma once

namespace ISOBMFF
{
    // Failure texts of the streams; callers and users see them unchanged.
    inline constexpr const char* NotEnoughDataMessage = "Invalid read - Not enough data available";
    inline constexpr const char* InvalidSeekOffsetMessage = "Invalid seek offset";
    inline constexpr const char* InvalidFileStreamMessage = "Invalid file stream";
    inline constexpr const char* BadNumericCastMessage = "Bad numeric cast";
}
