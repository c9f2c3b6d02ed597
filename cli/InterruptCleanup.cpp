#include "cli/InterruptCleanup.hpp"

#include "heic/output/OutputFile.hpp"

#include <csignal>

namespace HEICConv
{
    namespace
    {
        // Only async-signal-safe calls: unlink inside the engine, then the signal again, now
        // with its default action (SA_RESETHAND restored it), delivered once the handler returns.
        void RemoveTemporaryFilesAndExit(int signalNumber)
        {
            HEIC::RemovePendingTemporaryFiles();
            raise(signalNumber);
        }
    }

    void RemoveTemporaryFilesOnInterrupt()
    {
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryFilesAndExit;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        {
            sigaction(signalNumber, &action, nullptr);
        }
    }

    void FailWritesBeyondTheFileSizeLimit()
    {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        sigaction(SIGXFSZ, &action, nullptr);
    }
}
