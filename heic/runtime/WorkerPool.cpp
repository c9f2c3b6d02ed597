#include "heic/runtime/WorkerPool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

namespace HEIC
{
    namespace
    {
        // One Run call: its indices are handed out one at a time until none is left, and the
        // caller is woken when the last call has returned.
        struct Batch
        {
            const std::function<void(std::size_t)>* job = nullptr;
            std::size_t count = 0;
            std::size_t nextIndex = 0;
            std::size_t finished = 0;
        };

        // The pool whose thread this is (its implementation record), so that a job using the
        // pool again runs inline instead of waiting for threads that are all busy waiting.
        thread_local const void* currentPool = nullptr;
    }

    struct WorkerPool::Impl
    {
        std::mutex mutex;
        std::condition_variable workAvailable;
        std::condition_variable batchFinished;
        std::deque<Batch*> batches;
        bool stopping = false;
        std::vector<std::thread> threads;

        void Work();
        // Hands out the batch's next index, and drops the batch from the queue once every
        // index is out. The mutex is held.
        std::size_t Claim(Batch& batch);
    };

    std::size_t WorkerPool::Impl::Claim(Batch& batch)
    {
        const std::size_t index = batch.nextIndex++;
        if (batch.nextIndex == batch.count)
        {
            batches.erase(std::find(batches.begin(), batches.end(), &batch));
        }
        return index;
    }

    void WorkerPool::Impl::Work()
    {
        currentPool = this;
        std::unique_lock lock(mutex);
        for (;;)
        {
            workAvailable.wait(lock, [this] { return stopping || !batches.empty(); });
            if (batches.empty())
            {
                return; // stopping, and everything handed in is done
            }
            Batch& batch = *batches.front();
            const std::size_t index = Claim(batch);
            lock.unlock();
            (*batch.job)(index);
            lock.lock();
            if (++batch.finished == batch.count)
            {
                batchFinished.notify_all();
            }
        }
    }

    WorkerPool::WorkerPool(unsigned threadCount) : impl(std::make_unique<Impl>())
    {
        impl->threads.reserve(threadCount);
        for (unsigned thread = 0; thread < threadCount; ++thread)
        {
            impl->threads.emplace_back([this] { impl->Work(); });
        }
    }

    WorkerPool::~WorkerPool()
    {
        {
            const std::lock_guard lock(impl->mutex);
            impl->stopping = true;
        }
        impl->workAvailable.notify_all();
        for (std::thread& thread : impl->threads)
        {
            thread.join();
        }
    }

    unsigned WorkerPool::AvailableProcessors()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        {
            return static_cast<unsigned>(CPU_COUNT(&set));
        }
        const unsigned reported = std::thread::hardware_concurrency();
        return reported == 0 ? 1 : reported;
    }

    WorkerPool& WorkerPool::Shared()
    {
        // Never destroyed. Statics are destroyed in the reverse order of their making, so an
        // object made before the pool (a queue whose destructor waits for the work it runs)
        // would outlive it, and work still running at exit would wait on a pool whose threads
        // are gone. The process's exit ends the threads instead.
        static WorkerPool* const pool = new WorkerPool(AvailableProcessors());
        return *pool;
    }

    unsigned WorkerPool::GetThreadCount() const
    {
        return static_cast<unsigned>(impl->threads.size());
    }

    void WorkerPool::Run(std::size_t count, const std::function<void(std::size_t)>& job)
    {
        if (count == 0)
        {
            return;
        }
        if (impl->threads.empty() || currentPool == impl.get())
        {
            for (std::size_t index = 0; index < count; ++index)
            {
                job(index);
            }
            return;
        }

        Batch batch;
        batch.job = &job;
        batch.count = count;
        std::unique_lock lock(impl->mutex);
        impl->batches.push_back(&batch);
        if (count == 1)
        {
            impl->workAvailable.notify_one();
        }
        else
        {
            impl->workAvailable.notify_all();
        }
        impl->batchFinished.wait(lock, [&batch] { return batch.finished == batch.count; });
    }

    void WorkerPool::RunTogether(std::size_t count, const std::function<void(std::size_t)>& job)
    {
        if (count == 0 || currentPool != impl.get())
        {
            Run(count, job);
            return;
        }
        Batch batch;
        batch.job = &job;
        batch.count = count;
        std::unique_lock lock(impl->mutex);
        impl->batches.push_front(&batch);
        impl->workAvailable.notify_all();
        while (batch.nextIndex < batch.count)
        {
            const std::size_t index = impl->Claim(batch);
            lock.unlock();
            job(index);
            lock.lock();
            ++batch.finished;
        }
        impl->batchFinished.wait(lock, [&batch] { return batch.finished == batch.count; });
    }
}
