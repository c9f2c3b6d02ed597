#pragma once

#include <ctime>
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

    // Gives destination time as its creation and modification time, in whole seconds; logs a
    // line naming the file when they cannot be set, and throws nothing.
    void SetFileTimes(const Path& destination, time_t time, const std::string& name);
}
