#include "heic/runtime/WorkerPool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace
{
    using HEIC::WorkerPool;

    // How often each index was run, and on which threads.
    struct RunRecord
    {
        std::mutex mutex;
        std::vector<int> calls;
        std::set<std::thread::id> threads;
        std::vector<std::size_t> order;

        explicit RunRecord(std::size_t count) : calls(count, 0) {}

        void Note(std::size_t index)
        {
            const std::lock_guard lock(mutex);
            ++calls[index];
            threads.insert(std::this_thread::get_id());
            order.push_back(index);
        }
    };

    TEST(WorkerPool, RunsEveryIndexExactlyOnce)
    {
        for (const unsigned threads : {0u, 1u, 3u})
        {
            WorkerPool pool(threads);
            EXPECT_EQ(pool.GetThreadCount(), threads);
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{257}})
            {
                SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " indices");
                RunRecord record(count);
                pool.Run(count, [&](std::size_t index) { record.Note(index); });
                EXPECT_EQ(record.calls, std::vector<int>(count, 1));
            }
        }
    }

    TEST(WorkerPool, WithoutThreadsRunsOnTheCallerInIndexOrder)
    {
        WorkerPool pool(0);
        RunRecord record(5);
        pool.Run(5, [&](std::size_t index) { record.Note(index); });
        EXPECT_EQ(record.order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        EXPECT_EQ(record.threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }

    TEST(WorkerPool, JobsRunOnThePoolsThreadsAtTheSameTime)
    {
        WorkerPool pool(2);
        // Each of the two jobs waits for the other: they only both finish when they run at once.
        std::mutex mutex;
        std::condition_variable arrived;
        int present = 0;
        bool bothMet = true;
        RunRecord record(2);
        pool.Run(2,
                 [&](std::size_t index)
                 {
                     record.Note(index);
                     std::unique_lock lock(mutex);
                     ++present;
                     arrived.notify_all();
                     if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return present == 2; }))
                     {
                         bothMet = false;
                     }
                 });
        EXPECT_TRUE(bothMet);
        EXPECT_EQ(record.threads.size(), 2u);
        EXPECT_EQ(record.threads.count(std::this_thread::get_id()), 0u);
    }

    TEST(WorkerPool, AJobThatUsesThePoolAgainRunsThatWorkItself)
    {
        // Both threads are busy with the outer jobs; waiting for them would never end.
        WorkerPool pool(2);
        std::atomic<int> innerCalls{0};
        std::atomic<bool> innerOnOwnThread{true};
        pool.Run(2,
                 [&](std::size_t)
                 {
                     const std::thread::id outer = std::this_thread::get_id();
                     pool.Run(3,
                              [&](std::size_t)
                              {
                                  ++innerCalls;
                                  if (std::this_thread::get_id() != outer)
                                  {
                                      innerOnOwnThread = false;
                                  }
                              });
                 });
        EXPECT_EQ(innerCalls.load(), 6);
        EXPECT_TRUE(innerOnOwnThread.load());
    }

    TEST(WorkerPool, WorkSplitTogetherRunsEveryIndexOnceWhateverTheThreadsAreDoing)
    {
        for (const unsigned threads : {0u, 1u, 2u, 3u})
        {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            WorkerPool pool(threads);
            // From outside the pool, and from every thread of a pool that is all busy.
            RunRecord outside(7);
            pool.RunTogether(7, [&](std::size_t index) { outside.Note(index); });
            EXPECT_EQ(outside.calls, std::vector<int>(7, 1));
            std::vector<std::unique_ptr<RunRecord>> inner;
            for (unsigned outer = 0; outer < 4; ++outer)
            {
                inner.push_back(std::make_unique<RunRecord>(33));
            }
            pool.Run(4, [&](std::size_t outer) {
                pool.RunTogether(33, [&](std::size_t index) { inner[outer]->Note(index); });
            });
            for (const auto& record : inner)
            {
                EXPECT_EQ(record->calls, std::vector<int>(33, 1));
            }
        }
    }

    TEST(WorkerPool, AFreeThreadJoinsWorkThatAJobSplitsTogether)
    {
        // Whichever index runs first waits for the other to run elsewhere: a pool that left the
        // split work to the calling thread alone would never get there.
        WorkerPool pool(2);
        std::mutex mutex;
        std::condition_variable arrived;
        int arrivals = 0;
        bool met = true;
        std::thread::id threads[2];
        pool.Run(1, [&](std::size_t) {
            pool.RunTogether(2, [&](std::size_t index) {
                std::unique_lock lock(mutex);
                threads[index] = std::this_thread::get_id();
                ++arrivals;
                arrived.notify_all();
                if (!arrived.wait_for(lock, std::chrono::seconds(20), [&] { return arrivals == 2; }))
                {
                    met = false;
                }
            });
        });
        EXPECT_TRUE(met);
        EXPECT_NE(threads[0], threads[1]);
    }

    TEST(WorkerPool, SeveralCallersShareThePool)
    {
        WorkerPool pool(2);
        constexpr std::size_t callers = 4;
        constexpr std::size_t count = 100;
        std::vector<std::unique_ptr<RunRecord>> records;
        for (std::size_t caller = 0; caller < callers; ++caller)
        {
            records.push_back(std::make_unique<RunRecord>(count));
        }
        std::vector<std::thread> threads;
        for (std::size_t caller = 0; caller < callers; ++caller)
        {
            threads.emplace_back([&, caller]
                                 { pool.Run(count, [&](std::size_t index) { records[caller]->Note(index); }); });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        for (const auto& record : records)
        {
            EXPECT_EQ(record->calls, std::vector<int>(count, 1));
            EXPECT_LE(record->threads.size(), 2u) << "only the pool's two threads do the work";
        }
    }

    TEST(WorkerPool, SharedPoolHasOneThreadPerAvailableProcessor)
    {
        EXPECT_GE(WorkerPool::AvailableProcessors(), 1u);
        EXPECT_EQ(WorkerPool::Shared().GetThreadCount(), WorkerPool::AvailableProcessors());
        EXPECT_EQ(&WorkerPool::Shared(), &WorkerPool::Shared());
    }

    // Work that an object made before the shared pool runs from its destructor, as a queue
    // draining at exit does: the pool must still serve it then. A wait that never ends counts
    // as the failure.
    void UseTheSharedPoolWhileTheProcessExits()
    {
        struct DrainsAtExit
        {
            ~DrainsAtExit()
            {
                std::future<void> work = std::async(std::launch::async, [] {
                    std::atomic<int> calls{0};
                    WorkerPool::Shared().Run(8, [&calls](std::size_t) { ++calls; });
                    if (calls != 8)
                    {
                        std::_Exit(4);
                    }
                });
                if (work.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                {
                    std::_Exit(3);
                }
            }
        };
        static DrainsAtExit madeFirst;
        WorkerPool::Shared().Run(2, [](std::size_t) {});
        std::exit(0);
    }

    TEST(WorkerPoolDeathTest, TheSharedPoolServesWorkThatRunsWhileTheProcessExits)
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_EXIT(UseTheSharedPoolWhileTheProcessExits(), testing::ExitedWithCode(0), "");
    }
}
