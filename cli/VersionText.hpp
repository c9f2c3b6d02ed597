#pragma once

#include <string>

namespace HEICConv
{
    // What `heicconv --version` prints: "heicconv VERSION" on the first line (scripts read it),
    // then every linked library, one a line: "  NAME VERSION: LICENCE".
    std::string VersionText();
}
