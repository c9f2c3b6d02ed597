/*
 * Runs a program without a shell and captures what it wrote. posix_spawn redirects the child's
 * standard output and error into two fresh temporary files. After waitpid, the exit status or the
 * ending signal is decoded, and both files are read back into the result and then removed.
 * SpawnActions ties the file actions' lifetime to the scope, so they are destroyed on both the
 * return and the throw paths.
 */
#include "ProcessRunner.hpp"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    std::string ReadWhole(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Closes the spawn file actions on every exit path.
    class SpawnActions
    {
    public:
        SpawnActions() { posix_spawn_file_actions_init(&actions); }
        ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
        SpawnActions(const SpawnActions&) = delete;
        SpawnActions& operator=(const SpawnActions&) = delete;

        void RedirectTo(int descriptor, const std::string& path)
        {
            // Each redirect creates or truncates its file with mode 0600 and opens it write-only,
            // in the child, on the given descriptor.
            posix_spawn_file_actions_addopen(&actions, descriptor, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }

        const posix_spawn_file_actions_t* Get() const { return &actions; }

    private:
        posix_spawn_file_actions_t actions;
    };
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, and the atomic counter keeps calls
    // within one process apart, so no two runs share capture files.
    const std::string stem = "cli_tests_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const auto outPath = std::filesystem::temp_directory_path() / (stem + ".out");
    const auto errPath = std::filesystem::temp_directory_path() / (stem + ".err");

    SpawnActions actions;
    actions.RedirectTo(STDOUT_FILENO, outPath.string());
    actions.RedirectTo(STDERR_FILENO, errPath.string());

    std::vector<std::string> all = {program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path to the executable; if the spawn
    // fails, an exception is thrown.
    if (posix_spawn(&pid, program.c_str(), actions.Get(), nullptr, argv.data(), environ) != 0)
    {
        throw std::runtime_error("cannot start " + program);
    }
    int status = 0;
    // waitpid is retried when a signal interrupts it, so status always comes from the child's real
    // end.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }

    ProcessResult result;
    result.exited = WIFEXITED(status);
    // A child killed by a signal has no exit status, so it gets -1 here, and its signal number is
    // recorded on the next line.
    result.exitStatus = result.exited ? WEXITSTATUS(status) : -1;
    result.signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = ReadWhole(outPath);
    result.err = ReadWhole(errPath);
    // Both capture files are removed only after they have been read into the result.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}
