#include "app/platform/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
    using Platform::DispatchQueue;

    constexpr int WaitMilliseconds = 10000;

    QThread* MainThread()
    {
        return QCoreApplication::instance()->thread();
    }

    // Lets a number of jobs wait until all of them have arrived; gives up after a while so that
    // a queue that runs the jobs one at a time fails the test instead of hanging it.
    class Rendezvous
    {
    public:
        explicit Rendezvous(int count) : expected(count)
        {
        }

        bool ArriveAndWait()
        {
            std::unique_lock lock(mutex);
            ++arrived;
            changed.notify_all();
            return changed.wait_for(lock, std::chrono::seconds(10), [this] { return arrived >= expected; });
        }

    private:
        std::mutex mutex;
        std::condition_variable changed;
        int expected;
        int arrived = 0;
    };

    TEST(DispatchQueue, SyncOnTheMainThreadRunsTheJobAtOnce)
    {
        ASSERT_TRUE(DispatchQueue::IsMainThread());
        bool ran = false;
        DispatchQueue::Main().Sync([&ran] { ran = true; });
        EXPECT_TRUE(ran);
    }

    TEST(DispatchQueue, SyncFromAWorkerRunsOnTheMainThreadAndWaits)
    {
        std::atomic<bool> finished{false};
        QThread* ranOn = nullptr;
        bool sawResultAfterSync = false;

        std::thread worker([&] {
            int result = 0;
            DispatchQueue::Main().Sync([&] {
                ranOn  = QThread::currentThread();
                result = 42;
            });
            sawResultAfterSync = result == 42;
            finished           = true;
        });
        const bool done = QTest::qWaitFor([&] { return finished.load(); }, WaitMilliseconds);
        worker.join();

        ASSERT_TRUE(done);
        EXPECT_EQ(ranOn, MainThread());
        EXPECT_TRUE(sawResultAfterSync);
    }

    TEST(DispatchQueue, MainAsyncRunsJobsLaterOnTheMainThreadInOrder)
    {
        std::vector<int> order;
        std::vector<QThread*> threads;
        std::thread worker([&] {
            for (int index = 0; index < 5; ++index)
            {
                DispatchQueue::Main().Async([&, index] {
                    order.push_back(index);
                    threads.push_back(QThread::currentThread());
                });
            }
        });
        worker.join();
        EXPECT_TRUE(order.empty());

        ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 5; }, WaitMilliseconds));
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
        for (QThread* thread : threads)
        {
            EXPECT_EQ(thread, MainThread());
        }
    }

    // A batch job blocks until its worker is done; jobs queued behind blocked ones must still run.
    TEST(DispatchQueue, GlobalQueueRunsManyBlockedJobsAtOnce)
    {
        constexpr int JobCount = 16;
        Rendezvous rendezvous(JobCount);
        std::atomic<int> metEveryone{0};
        std::atomic<int> onMainThread{0};
        for (int index = 0; index < JobCount; ++index)
        {
            DispatchQueue::GlobalHighPriority().Async([&] {
                onMainThread += QThread::currentThread() == MainThread() ? 1 : 0;
                metEveryone += rendezvous.ArriveAndWait() ? 1 : 0;
            });
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return metEveryone.load() == JobCount; }, 3 * WaitMilliseconds));
        EXPECT_EQ(onMainThread.load(), 0);
    }

    TEST(DispatchQueue, OwnQueueRunsJobsInTheBackgroundAndWaitsForThemWhenDestroyed)
    {
        std::atomic<int> ran{0};
        std::atomic<int> onMainThread{0};
        {
            DispatchQueue queue(QStringLiteral("test"));
            EXPECT_EQ(queue.Label(), QStringLiteral("test"));
            for (int index = 0; index < 8; ++index)
            {
                queue.Async([&] {
                    onMainThread += QThread::currentThread() == MainThread() ? 1 : 0;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    ++ran;
                });
            }
        }
        EXPECT_EQ(ran.load(), 8);
        EXPECT_EQ(onMainThread.load(), 0);
    }

    TEST(DispatchQueue, SyncOnABackgroundQueueRunsOnTheCallingThread)
    {
        DispatchQueue queue(QStringLiteral("test"));
        QThread* ranOn = nullptr;
        queue.Sync([&ranOn] { ranOn = QThread::currentThread(); });
        EXPECT_EQ(ranOn, QThread::currentThread());
    }

    TEST(DispatchQueue, EmptyJobsAreIgnored)
    {
        DispatchQueue::Main().Sync({});
        DispatchQueue::Main().Async({});
        DispatchQueue::GlobalHighPriority().Async({});
        QCoreApplication::processEvents();
        SUCCEED();
    }
}
