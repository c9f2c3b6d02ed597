#include "isobmff/SeekTarget.hpp"

#include "isobmff/Errors.hpp"
#include "isobmff/NumericCast.hpp"

#include <limits>

#include <stdexcept>

namespace ISOBMFF
{
    namespace
    {
        // |offset| of a negative offset, through the checked conversion: the magnitude of
        // INT64_MIN has its top bit set and is a bad cast like any other such value.
        uint64_t Magnitude(int64_t negativeOffset)
        {
            if (negativeOffset == std::numeric_limits<int64_t>::min())
            {
                throw Error(Errors::BadNumericCast);
            }
            return ToUnsigned(-negativeOffset);
        }
    }

    uint64_t ComputeSeekTarget(uint64_t position, uint64_t size, int64_t offset, SeekDirection direction)
    {
        uint64_t target = 0;
        switch (direction)
        {
        case SeekDirection::Begin:
            if (offset < 0)
            {
                throw Error(Errors::InvalidSeekOffset);
            }
            target = static_cast<uint64_t>(offset);
            break;
        case SeekDirection::End:
            if (offset > 0)
            {
                throw Error(Errors::InvalidSeekOffset);
            }
            // Wraps when |offset| > size; the range check below rejects the result.
            target = offset == 0 ? size : size - Magnitude(offset);
            break;
        case SeekDirection::Current:
        default:
            if (offset >= 0)
            {
                // Reject before adding, so a huge offset cannot wrap back into range.
                if (static_cast<uint64_t>(offset) > size - position)
                {
                    throw Error(Errors::InvalidSeekOffset);
                }
                target = position + static_cast<uint64_t>(offset);
            }
            else
            {
                target = position - Magnitude(offset);
            }
            break;
        }
        if (target > size)
        {
            throw Error(Errors::InvalidSeekOffset);
        }
        return target;
    }
}
