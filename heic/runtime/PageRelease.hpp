#pragma once

#include <cstddef>
#include <cstdint>

namespace HEIC
{
    // Gives the memory pages that lie wholly inside [begin, begin + bytes) back to the system,
    // so that a large buffer whose front part is done with stops counting as resident long
    // before the buffer itself is freed. The buffer stays valid: its released bytes read as
    // zero afterwards (and take memory again when written), the bytes of the partly covered
    // pages at either end are kept. Meant for parts nobody reads again; any thread, no failure
    // (a system that refuses keeps the pages).
    void ReleasePages(uint8_t* begin, std::size_t bytes) noexcept;
}
