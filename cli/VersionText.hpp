#pragma once

#include <string>

namespace HEICConv
{
    // What `heicconv --version` prints: "heicconv VERSION" on the first line (scripts read it),
    // then every linked library with its version and licence, one a line.
    std::string VersionText();
}
