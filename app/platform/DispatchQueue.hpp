#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace Platform
{
    // A place to run jobs: the main thread's event loop, or a concurrent pool of background
    // threads. Jobs must not let an exception escape; nothing on a queue's threads catches one.
    class DispatchQueue
    {
    public:
        using Job = std::function<void()>;

        // Runs jobs one after another on the main thread, inside the application's event loop.
        // Without an application object there is no such loop, and jobs given to it are
        // discarded.
        static DispatchQueue& Main();

        // The process-wide concurrent queue for urgent background work. It grows up to many
        // threads, so jobs that block waiting for others (a batch waiting for its worker) do
        // not starve the jobs queued behind them.
        static DispatchQueue& GlobalHighPriority();

        // A concurrent queue of its own, with as many threads as the machine has cores.
        explicit DispatchQueue(const QString& label);
        ~DispatchQueue();

        DispatchQueue(const DispatchQueue&) = delete;
        DispatchQueue& operator=(const DispatchQueue&) = delete;

        const QString& Label() const;

        // Queues the job and returns at once.
        void Async(Job job);

        // Runs the job and returns once it has finished. On the main queue a caller on another
        // thread waits for the event loop to run it; a caller already on the main thread runs
        // it at once, since waiting for itself would never end. The main thread must therefore
        // never block waiting for a thread that hands work over this way. On a concurrent queue
        // the job runs on the calling thread, as any of the queue's threads could run it.
        void Sync(Job job);

        // Blocks until every job given to a concurrent queue so far has finished; returns at once
        // for the main queue. The jobs must not wait for the calling thread.
        void WaitUntilIdle();

        // True on the main thread.
        static bool IsMainThread();

    private:
        struct Impl;
        explicit DispatchQueue(std::unique_ptr<Impl> impl);
        std::unique_ptr<Impl> impl;
    };
}
