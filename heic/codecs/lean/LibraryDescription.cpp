/*
 * Gives a libavcodec-numbered failure code its text: fixed wording for the end-of-stream and
 * invalid-data codes, the C library's errno text for other negative codes, and "Unknown error" for
 * the rest.
 */
#include "heic/codecs/lean/LibraryDescription.hpp"

#include <cstring>

namespace HEIC
{
    std::string LibraryDescription(int code)
    {
        std::string description;
        if (code == EndOfStreamCode)
        {
            description = "End of file";
        }
        else if (code == InvalidDataCode)
        {
            description = "Invalid data found when processing input";
        }
        else if (code < 0)
        {
            // libavcodec's own text for an errno value is the C library's.
            char buffer[1024] = {};
            description = strerror_r(-code, buffer, sizeof(buffer));
        }
        else
        {
            description = "Unknown error";
        }
        // EndOfStreamCode, for one, gives "End of file (-541478725)".
        return description + " (" + std::to_string(code) + ")";
    }
}
