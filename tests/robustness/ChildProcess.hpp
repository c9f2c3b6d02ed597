#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Robustness
{
    // How a child process ended and what it wrote.
    struct ProcessResult
    {
        bool exited = false;   // ended through exit; exitCode is valid
        int exitCode = -1;
        int signal = 0;        // the signal that ended it, 0 when it exited
        bool timedOut = false; // killed after the time limit
        std::string output;    // standard output
        std::string errors;    // standard error

        // "exit status N", "signal N" or "timed out", for failure messages.
        std::string Describe() const;
    };

    struct ProcessLimits
    {
        unsigned timeoutSeconds = 300;
        // Largest file the child may write (RLIMIT_FSIZE), with SIGXFSZ ignored so that an
        // oversized write fails with EFBIG instead of ending the process; 0 for no limit.
        uint64_t fileSizeLimit = 0;
    };

    // Runs program with arguments (argv[0] is program) and waits for it. The environment is
    // this process's, except that sanitizers are told to abort on any error, so that a
    // sanitizer finding in the child shows as a signal rather than an ordinary exit status.
    ProcessResult RunProcess(const std::vector<std::string>& arguments, const ProcessLimits& limits = {});
}
