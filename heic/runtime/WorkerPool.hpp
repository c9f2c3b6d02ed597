#pragma once

#include "heic/runtime/Task.hpp"

#include <cstddef>
#include <functional>
#include <memory>

namespace HEIC
{
    // A fixed set of threads that run the CPU-heavy parts of conversions: tile decoding, pixel
    // conversion, rotation and encoding.
    //
    // The process shares one pool (Shared) sized to the processors it may run on, so that any
    // number of conversions at once (several heicconv jobs, a batch next to thumbnail jobs)
    // never keeps more threads busy than there are processors: the threads that drive the
    // conversions only wait while their work runs here. Work is taken in the order it was
    // handed in, batch after batch.
    //
    // Every member may be called from any thread.
    class WorkerPool
    {
    public:
        // threadCount 0 makes a pool that runs all work on the calling thread, in index order.
        explicit WorkerPool(unsigned threadCount);

        // Finishes the work already handed in, then ends the threads.
        virtual ~WorkerPool();

        WorkerPool(const WorkerPool&) = delete;
        WorkerPool& operator=(const WorkerPool&) = delete;

        // The process's pool: one thread per available processor, started on first use and
        // never destroyed, so that work still running while the process exits (a queue that
        // drains in a static destructor) can use it to the end.
        static WorkerPool& Shared();

        // The processors this process may run on (its affinity, which in a container or under
        // taskset can be fewer than the machine has); at least 1.
        static unsigned AvailableProcessors();

        unsigned GetThreadCount() const;

        // Calls job(index) once for every index in [0, count) and returns when all calls have
        // returned. The calls run on the pool's threads in any order and at the same time;
        // called from one of this pool's own threads, they run on the calling thread instead,
        // in index order, so a job may use the pool itself. job must not throw: it reports
        // failures through its own state.
        void Run(std::size_t count, const std::function<void(std::size_t)>& job);

        // Run for work that a job of this pool splits further (an encoder compressing its bands):
        // called from one of this pool's own threads, the calling thread works through the
        // indices itself while the pool's threads that come free take the rest, ahead of work
        // handed in earlier, since a thread of the pool waits for it. The calling thread only
        // ever waits for calls that are running, so this cannot deadlock. Called from any other
        // thread it is Run.
        void RunTogether(std::size_t count, const std::function<void(std::size_t)>& job);

    private:
        struct Impl;
        std::unique_ptr<Impl> impl;
    };

    // Runs work on one of pool's threads and waits for it; its log lines and its failure then
    // come from the calling thread's task, as if it had run there.
    template <typename Work> void RunOnPool(WorkerPool& pool, Work&& work)
    {
        WorkOutcome outcome;
        pool.Run(1, [&](std::size_t) { outcome.Capture(work); });
        outcome.HandOn();
    }
}
