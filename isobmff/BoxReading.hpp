#pragma once

#include "isobmff/BoxModel.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ISOBMFF
{
    // Helpers for box readers.

    // Reads the rest of stream as child boxes, exactly as a ContainerBox reads its payload;
    // used by full boxes that also hold children.
    std::vector<std::shared_ptr<Box>> ReadChildBoxes(Parser& parser, BinaryStream& stream);

    // One string in the parser's preferred form: Pascal or NUL-terminated.
    std::string ReadPreferredString(Parser& parser, BinaryStream& stream);

    // A trailing string that writers may leave out: empty when the payload ends exactly where
    // it would start. One that has started still needs its terminator (or all its Pascal
    // length), so a payload cut inside a string fails as before.
    std::string ReadOptionalPreferredString(Parser& parser, BinaryStream& stream);

    // An unsigned value of `size` bytes (8, 4 or 2); any other size reads nothing and gives 0.
    uint64_t ReadSizedValue(BinaryStream& stream, uint8_t size);
}
