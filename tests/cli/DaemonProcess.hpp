#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace RecipeTest
{
    // A server program run in the foreground as a child of the test, for as long as the object
    // lives: started by the constructor with its standard output and error appended to logPath,
    // asked to stop (SIGTERM) by the destructor, which waits for it and kills it (SIGKILL)
    // when it has not ended after ten seconds. The child also gets SIGTERM when the test
    // process dies first, so that no daemon outlives a crashed test. The constructor throws
    // std::runtime_error when the process cannot be started.
    class DaemonProcess
    {
    public:
        DaemonProcess(const std::vector<std::string>& arguments, const std::string& logPath);
        ~DaemonProcess();

        DaemonProcess(const DaemonProcess&) = delete;
        DaemonProcess& operator=(const DaemonProcess&) = delete;

        // Whether the child still runs (it is reaped when it has ended).
        bool Running();

        // The first argument, for messages.
        const std::string& Name() const { return name; }

    private:
        std::string name;
        pid_t pid = -1;
    };
}
