#pragma once

#include <string>

namespace HEIC
{
    class Path;

    // Gives destination the creation and modification times of source, in whole seconds.
    //
    // The times are a courtesy to the user, never a reason to fail a conversion, so nothing is
    // thrown: when the source's times cannot be read the destination keeps its own (rather than
    // the epoch that unreadable times would read as), and when they cannot be set, a line
    // naming the file (name) goes to the engine log.
    void CopyFileTimes(const Path& source, const Path& destination, const std::string& name);
}
