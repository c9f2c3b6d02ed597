#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace HEIC
{
    // Runs one piece of work on a dedicated worker thread. Engine code running on that thread
    // logs through the static Log, which finds the task of the calling thread by itself, so no
    // logger has to be passed down through the engine.
    //
    // Used by one owning thread (construct, SetLogCallback, Start, Wait, destroy) plus the
    // worker. There is no cancellation: a started function always runs to its end.
    class Task
    {
    public:
        explicit Task(std::function<void()> function);

        // Waits for a worker thread that has not been joined yet, so no worker outlives its task.
        virtual ~Task();

        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;

        // May be called at any time, also while the task runs. The callback runs on the worker
        // thread with the task's mutex held: it must not call SetLogCallback, Start or Log on
        // the same task.
        void SetLogCallback(std::function<void(const std::string&)> callback);

        // Starts the function on a new worker thread and returns at once. Throws "No task
        // function defined" for an empty function and "Task is already running" while the
        // previous run has not returned. A finished run that was never waited for is joined
        // first. The function must not let an exception escape.
        void Start();

        // Blocks until the worker of the latest start has finished; returns at once when
        // there is none.
        void Wait();

        // Passes line to the log callback of the task running on the calling thread; does
        // nothing on a thread that runs no task or when that task has no callback. While a
        // LogCapture lives on the calling thread, the line goes to it instead.
        static void Log(const std::string& line);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // Collects the lines that Task::Log receives on the constructing thread while the capture
    // lives, instead of delivering them. Engine work that a task hands to helper threads runs
    // under a capture there; the task's own thread passes the lines on with Task::Log
    // afterwards, in the order the work would have logged them on a single thread.
    //
    // Captures nest: the innermost one on a thread collects, and destroying it brings the
    // previous one back. A capture is created and destroyed on the same thread.
    class LogCapture
    {
    public:
        explicit LogCapture(std::vector<std::string>& lines);
        ~LogCapture();

        LogCapture(const LogCapture&) = delete;
        LogCapture& operator=(const LogCapture&) = delete;

    private:
        std::vector<std::string>* previous;
    };

    // What a piece of engine work left behind when it ran away from the task's thread, or ahead
    // of its turn: its log lines and its failure, to be handed on later as if it ran then.
    struct WorkOutcome
    {
        std::vector<std::string> lines;
        std::exception_ptr error;

        // Runs work under a LogCapture of lines; a failure is kept in error instead of thrown.
        template <typename Work>
        void Capture(Work&& work) noexcept
        {
            try
            {
                const LogCapture capture(lines);
                work();
            }
            catch (...)
            {
                error = std::current_exception();
            }
        }

        // On the task's thread: logs the lines through Task::Log, then throws the failure.
        void HandOn() const;
    };
}
