/*
 * Reserves the asked-for room past a vector's contents, skipping a size that would overflow size_t
 * and swallowing the allocation errors that reserve can throw.
 */
#include "heic/encoders/OutputReservation.hpp"

#include <limits>
#include <new>
#include <stdexcept>

namespace HEIC
{
    void ReserveOutput(std::vector<uint8_t>& out, uint64_t bytes) noexcept
    {
        if (bytes > std::numeric_limits<std::size_t>::max() - out.size())
        {
            return;
        }
        try
        {
            out.reserve(out.size() + static_cast<std::size_t>(bytes));
        }
        catch (const std::bad_alloc&)
        {
        }
        catch (const std::length_error&)
        {
        }
    }
}
