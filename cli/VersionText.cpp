/*
 * Builds the --version text from HEICCONV_VERSION, then one indented line for each entry of
 * HEIC::LinkedLibraries, in that list's order.
 */
#include "cli/VersionText.hpp"

#include "heic/LinkedLibraries.hpp"

namespace HEICConv
{
    std::string VersionText()
    {
        std::string text = std::string("heicconv ") + HEICCONV_VERSION + "\nLinked libraries:";
        for (const HEIC::LinkedLibrary& library : HEIC::LinkedLibraries())
        {
            text += "\n  " + library.name + " " + library.version + ": " + library.licence;
        }
        return text;
    }
}
