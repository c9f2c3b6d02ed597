/*
 * Runs a program as a forked child whose standard output and error are appended to a log file, and
 * stops it when the object is destroyed. The constructor forks and execs. The destructor sends
 * SIGTERM and polls Running until the child ends or ten seconds pass, then sends SIGKILL. Running
 * reaps an ended child with a non-blocking waitpid and sets pid to -1, so later calls and the
 * destructor do nothing more.
 */
#include "tests/cli/DaemonProcess.hpp"

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace RecipeTest
{
    DaemonProcess::DaemonProcess(const std::vector<std::string>& arguments, const std::string& logPath)
        : name(arguments.at(0))
    {
        // Everything the child uses is prepared before fork: after it only async-signal-safe
        // calls are made.
        std::vector<char*> argv;
        for (const auto& argument : arguments)
        {
            // execv takes non-const pointers but does not write through them; the strings stay
            // valid because arguments outlives the fork and exec.
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        // O_CLOEXEC keeps this descriptor out of the executed program; the dup2 copies on standard
        // output and error do not carry the flag.
        const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (log < 0)
        {
            throw std::runtime_error("cannot open " + logPath);
        }
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0)
        {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died between fork and prctl, the death signal would never come;
            // comparing with the pid saved before fork catches that.
            if (getppid() != parent)
            {
                _exit(127);
            }
            dup2(log, STDOUT_FILENO);
            dup2(log, STDERR_FILENO);
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // The child holds its own duplicates, so the parent's copy is no longer needed.
        close(log);
        if (pid < 0)
        {
            throw std::runtime_error("cannot start " + name);
        }
    }

    DaemonProcess::~DaemonProcess()
    {
        if (!Running())
        {
            return;
        }
        kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Running() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (Running())
        {
            kill(pid, SIGKILL);
            // Reaps the killed child so it does not stay a zombie.
            waitpid(pid, nullptr, 0);
        }
    }

    bool DaemonProcess::Running()
    {
        if (pid <= 0)
        {
            return false;
        }
        // With WNOHANG, waitpid returns 0 while the child still runs and returns its pid once it
        // has ended and been reaped.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
        {
            pid = -1;
        }
        return pid > 0;
    }
}
