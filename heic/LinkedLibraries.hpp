#pragma once

#include <string>
#include <vector>

// The libraries the engine is linked against, as the programs name them in their version texts
// and about window. Versions are those of the libraries loaded at run time where a library has a
// call that reports one, and those of the headers built against otherwise. Safe on any thread.
namespace HEIC
{
    struct LinkedLibrary
    {
        // The project's name, and the parts linked where it ships several.
        std::string name;
        std::string version;
        // The licence's short English name, as THIRD-PARTY-NOTICES.md gives it.
        std::string licence;
    };

    // Every library the engine links, in a fixed order.
    std::vector<LinkedLibrary> LinkedLibraries();
}
