/*
 * Checked conversions between int64_t and uint64_t positions that throw Error(BadNumericCast)
 * instead of wrapping.
 */
#include "isobmff/NumericCast.hpp"

#include "isobmff/Errors.hpp"

#include <limits>
#include <stdexcept>

namespace ISOBMFF
{
    uint64_t ToUnsigned(int64_t value)
    {
        if (value < 0)
        {
            throw Error(Errors::BadNumericCast);
        }
        return static_cast<uint64_t>(value);
    }

    int64_t ToSigned(uint64_t value)
    {
        // INT64_MAX itself passes; INT64_MAX + 1 throws. In ToUnsigned, zero passes and -1 throws.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        {
            throw Error(Errors::BadNumericCast);
        }
        return static_cast<int64_t>(value);
    }
}
