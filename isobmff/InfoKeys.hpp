#pragma once

namespace ISOBMFF
{
    // Keys of the parser's info store through which boxes reach boxes read inside them.

    // The IREF whose references are being read (an IREF*).
    inline constexpr const char* IREFInfoKey = "iref";
}
