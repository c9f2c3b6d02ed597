/*
 * Runs a program as a child process with fork and execve, reads its standard output and standard
 * error through two pipes together with poll until both close or the deadline passes, then reaps
 * it with waitpid and records how it ended. The child gets this process's environment, with the
 * sanitizer option variables rebuilt to include abort_on_error, and it can be given an optional
 * file size limit. execve does no PATH search, so the first argument must be a path to the
 * program.
 */
#include "tests/robustness/ChildProcess.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Robustness
{
    namespace
    {
        // NAME=VALUE with ":abort_on_error=1" added to the options a sanitizer already has.
        std::string WithAbortOnError(const char* name)
        {
            // An unset or empty variable gives NAME=abort_on_error=1, and detect_leaks=0 gives
            // NAME=detect_leaks=0:abort_on_error=1.
            const char* current = std::getenv(name);
            std::string options = current != nullptr ? current : "";
            if (!options.empty())
            {
                options += ":";
            }
            return std::string(name) + "=" + options + "abort_on_error=1";
        }

        std::vector<std::string> ChildEnvironment()
        {
            std::vector<std::string> environment;
            for (char** entry = environ; *entry != nullptr; ++entry)
            {
                const std::string variable = *entry;
                // rfind with position 0 is a prefix test. The old sanitizer entries are dropped
                // here so that each one appears only once, in the rebuilt form added below.
                if (variable.rfind("ASAN_OPTIONS=", 0) != 0 && variable.rfind("UBSAN_OPTIONS=", 0) != 0)
                {
                    environment.push_back(variable);
                }
            }
            environment.push_back(WithAbortOnError("ASAN_OPTIONS"));
            environment.push_back(WithAbortOnError("UBSAN_OPTIONS"));
            return environment;
        }

        // The pointers aim into the strings, so those strings must stay alive and unchanged until
        // execve; the trailing null ends the array as execve requires.
        std::vector<char*> Pointers(std::vector<std::string>& strings)
        {
            std::vector<char*> pointers;
            for (std::string& text : strings)
            {
                pointers.push_back(text.data());
            }
            pointers.push_back(nullptr);
            return pointers;
        }

        class Pipe
        {
        public:
            Pipe()
            {
                // O_CLOEXEC closes both ends in the child at exec, while the copies that dup2
                // makes on standard output and standard error lack the flag and survive.
                if (pipe2(ends, O_CLOEXEC) != 0)
                {
                    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
                }
            }

            ~Pipe()
            {
                CloseReadEnd();
                CloseWriteEnd();
            }

            Pipe(const Pipe&) = delete;
            Pipe& operator=(const Pipe&) = delete;

            int ReadEnd() const { return ends[0]; }
            int WriteEnd() const { return ends[1]; }

            void CloseReadEnd() { Close(ends[0]); }
            void CloseWriteEnd() { Close(ends[1]); }

        private:
            // Setting the descriptor to -1 means a later close, such as the destructor's after an
            // explicit close, does nothing.
            static void Close(int& descriptor)
            {
                if (descriptor >= 0)
                {
                    close(descriptor);
                    descriptor = -1;
                }
            }

            int ends[2] = {-1, -1};
        };
    }

    std::string ProcessResult::Describe() const
    {
        if (timedOut)
        {
            return "timed out";
        }
        // A timeout is reported first, because in that case the process was ended by the SIGKILL
        // sent from this side.
        return exited ? "exit status " + std::to_string(exitCode) : "signal " + std::to_string(signal);
    }

    ProcessResult RunProcess(const std::vector<std::string>& arguments, const ProcessLimits& limits)
    {
        // Everything the child needs is prepared before fork: between fork and exec it may only
        // make async-signal-safe calls.
        std::vector<std::string> argumentStrings = arguments;
        std::vector<char*> argv = Pointers(argumentStrings);
        std::vector<std::string> environmentStrings = ChildEnvironment();
        std::vector<char*> envp = Pointers(environmentStrings);
        const rlimit fileSize{limits.fileSizeLimit, limits.fileSizeLimit};

        Pipe output;
        Pipe errors;
        const pid_t child = fork();
        if (child < 0)
        {
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        }
        if (child == 0)
        {
            dup2(output.WriteEnd(), STDOUT_FILENO);
            dup2(errors.WriteEnd(), STDERR_FILENO);
            if (limits.fileSizeLimit != 0)
            {
                // An ignored SIGXFSZ stays ignored across execve, so an oversized write fails with
                // EFBIG instead of ending the program.
                signal(SIGXFSZ, SIG_IGN);
                setrlimit(RLIMIT_FSIZE, &fileSize);
            }
            execve(argv[0], argv.data(), envp.data());
            // 127 turns an execve failure, such as a missing program, into an exit status.
            _exit(127);
        }
        // The parent's write ends must be closed, or the reads would never see end of file after
        // the child exits.
        output.CloseWriteEnd();
        errors.CloseWriteEnd();

        ProcessResult result;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.timeoutSeconds);
        pollfd streams[2] = {{output.ReadEnd(), POLLIN, 0}, {errors.ReadEnd(), POLLIN, 0}};
        std::string* texts[2] = {&result.output, &result.errors};
        int open = 2;
        // Both pipes are drained in the same loop, so a child that fills one pipe does not block
        // while the other pipe is being waited on.
        while (open > 0)
        {
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (remaining.count() <= 0)
            {
                result.timedOut = true;
                kill(child, SIGKILL);
                break;
            }
            const int ready = poll(streams, 2, static_cast<int>(remaining.count()));
            // An interrupted poll goes round the loop again and waits only for the time that is
            // left.
            if (ready < 0 && errno != EINTR)
            {
                kill(child, SIGKILL);
                break;
            }
            for (int index = 0; index < 2; ++index)
            {
                if (streams[index].fd < 0 || streams[index].revents == 0)
                {
                    continue;
                }
                char buffer[65536];
                const ssize_t count = read(streams[index].fd, buffer, sizeof(buffer));
                if (count > 0)
                {
                    texts[index]->append(buffer, static_cast<std::size_t>(count));
                }
                else if (count == 0 || errno != EINTR)
                {
                    // End of file or a real read error retires the stream; poll ignores negative
                    // descriptors from then on.
                    streams[index].fd = -1;
                    --open;
                }
            }
        }

        int status = 0;
        // Reaps the child and retries on EINTR; after a timeout this collects the killed process.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        if (WIFEXITED(status))
        {
            result.exited = true;
            result.exitCode = WEXITSTATUS(status);
        }
        else if (WIFSIGNALED(status))
        {
            result.signal = WTERMSIG(status);
        }
        return result;
    }
}
