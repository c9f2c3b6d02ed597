#include "heic/runtime/Task.hpp"

#include "heic/Errors.hpp"

#include <mutex>
#include <stdexcept>
#include <thread>

namespace HEIC
{
    namespace
    {
        // Set only by a task's own worker thread, for the duration of its function.
        thread_local Task* currentTask = nullptr;

        // Where Task::Log puts the calling thread's lines instead while a LogCapture lives.
        thread_local std::vector<std::string>* capturedLines = nullptr;
    }

    struct Task::Impl
    {
        std::mutex mutex;
        bool running = false;
        std::thread thread;
        std::function<void()> function;
        std::function<void(const std::string&)> logCallback;

        void Deliver(const std::string& line)
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (logCallback)
            {
                logCallback(line);
            }
        }
    };

    Task::Task(std::function<void()> function) : impl(std::make_unique<Impl>())
    {
        impl->function = std::move(function);
    }

    Task::~Task()
    {
        // Joining here keeps a worker from touching a destroyed task; it also avoids the
        // std::terminate that destroying a joinable std::thread would cause.
        Wait();
    }

    void Task::SetLogCallback(std::function<void(const std::string&)> callback)
    {
        std::lock_guard<std::mutex> lock(impl->mutex);
        impl->logCallback = std::move(callback);
    }

    void Task::Start()
    {
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            if (!impl->function)
            {
                throw Error(Errors::NoTaskFunction);
            }
            if (impl->running)
            {
                throw Error(Errors::TaskAlreadyRunning);
            }
            impl->running = true;
        }

        // A finished run that nobody waited for still owns a joinable thread; assigning over
        // it would terminate the process. Its function has returned, so this join is brief.
        if (impl->thread.joinable())
        {
            impl->thread.join();
        }

        impl->thread = std::thread(
            [this]
            {
                currentTask = this;
                impl->function();
                currentTask = nullptr;

                std::lock_guard<std::mutex> lock(impl->mutex);
                impl->running = false;
            });
    }

    void Task::Wait()
    {
        if (impl->thread.joinable())
        {
            impl->thread.join();
        }
    }

    void Task::Log(const std::string& line)
    {
        if (capturedLines != nullptr)
        {
            capturedLines->push_back(line);
            return;
        }
        Task* task = currentTask;
        if (task == nullptr)
        {
            return;
        }
        task->impl->Deliver(line);
    }

    LogCapture::LogCapture(std::vector<std::string>& lines) : previous(capturedLines)
    {
        capturedLines = &lines;
    }

    LogCapture::~LogCapture()
    {
        capturedLines = previous;
    }

    void WorkOutcome::HandOn() const
    {
        for (const std::string& line : lines)
        {
            Task::Log(line);
        }
        if (error)
        {
            std::rethrow_exception(error);
        }
    }
}
