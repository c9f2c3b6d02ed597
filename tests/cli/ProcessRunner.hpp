#pragma once

#include <string>
#include <vector>

// What a finished child process left behind.
struct ProcessResult
{
    bool exited = false;     // ended through exit, not a signal
    int exitStatus = -1;     // valid when exited
    int signalNumber = 0;    // valid when not exited
    std::string out;
    std::string err;
};

// Runs program with arguments (no shell) and collects its standard output and error.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments);
