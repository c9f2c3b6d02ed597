/*
 * Exercises Task, which runs a function on a worker thread when Start is called and joins it in
 * Wait. A log callback receives the Task::Log lines issued on that worker. The tests cover line
 * order and thread, and the dropping of lines logged outside any task or with no callback set.
 * They also cover replacing the callback during a run, exceptions thrown by the callback, tasks
 * running side by side, restarting, refused starts, and destroying tasks that were never waited
 * for.
 */
#include "heic/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace std::chrono_literals;

    // Collects log lines together with the thread each one arrived on.
    struct LogRecorder
    {
        // Lines arrive on the worker thread, so appends are made under the lock.
        std::mutex mutex;
        std::vector<std::string> lines;
        std::vector<std::thread::id> threads;

        // The returned callback holds this, so the recorder must outlive every task that uses it.
        std::function<void(const std::string&)> Callback()
        {
            return [this](const std::string& line)
            {
                std::lock_guard<std::mutex> lock(mutex);
                lines.push_back(line);
                threads.push_back(std::this_thread::get_id());
            };
        }
    };

    // Returns an empty string when Start succeeds, otherwise the runtime_error message.
    std::string StartError(HEIC::Task& task)
    {
        try
        {
            task.Start();
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return {};
    }

    TEST(TaskTest, DeliversLinesInOrderOnTheWorkerThread)
    {
        std::thread::id workerThread;
        HEIC::Task task(
            [&workerThread]
            {
                workerThread = std::this_thread::get_id();
                for (int i = 0; i < 100; ++i)
                {
                    HEIC::Task::Log("line " + std::to_string(i));
                }
            });
        LogRecorder recorder;
        task.SetLogCallback(recorder.Callback());
        task.Start();
        task.Wait();

        ASSERT_EQ(recorder.lines.size(), 100u);
        for (int i = 0; i < 100; ++i)
        {
            EXPECT_EQ(recorder.lines[static_cast<size_t>(i)], "line " + std::to_string(i));
            EXPECT_EQ(recorder.threads[static_cast<size_t>(i)], workerThread);
        }
        // The worker id is recorded inside the function, so this also shows that the function did
        // not run on the test thread.
        EXPECT_NE(workerThread, std::this_thread::get_id());
    }

    TEST(TaskTest, LogOutsideAnyTaskIsDroppedWithoutTouchingTheTask)
    {
        // The worker's callback holds the task's mutex until released, so a Log on this
        // thread that went near that mutex would block.
        std::promise<void> callbackEntered;
        std::promise<void> releaseCallback;
        auto release = releaseCallback.get_future().share();
        std::atomic<int> calls{0};

        HEIC::Task task([] { HEIC::Task::Log("from worker"); });
        task.SetLogCallback(
            [&](const std::string&)
            {
                ++calls;
                callbackEntered.set_value();
                release.wait();
            });
        task.Start();
        // From here until the release, the worker sits inside its callback.
        callbackEntered.get_future().wait();

        auto mainLog = std::async(std::launch::async, [] { HEIC::Task::Log("from elsewhere"); });
        // The status is taken before the callback is released. A Log that waited on the task would
        // still be blocked and would time out after 5 seconds instead of being ready.
        const auto status = mainLog.wait_for(5s);
        // If logging on the test thread blocked, the test would hang outright.
        HEIC::Task::Log("from the test thread");

        releaseCallback.set_value();
        task.Wait();
        EXPECT_EQ(status, std::future_status::ready);
        // Only the worker's line reached the callback; the other two were dropped.
        EXPECT_EQ(calls.load(), 1);
    }

    TEST(TaskTest, LogWithoutCallbackIsDropped)
    {
        std::atomic<bool> ran{false};
        HEIC::Task task(
            [&ran]
            {
                // With no callback set, Log must simply return so that the function can go on.
                HEIC::Task::Log("nobody listens");
                ran = true;
            });
        task.Start();
        task.Wait();
        EXPECT_TRUE(ran);
    }

    TEST(TaskTest, CallbackReplacedWhileRunningReceivesTheLaterLines)
    {
        std::promise<void> firstLogged;
        std::promise<void> callbackReplaced;
        auto replaced = callbackReplaced.get_future();
        HEIC::Task task(
            [&]
            {
                HEIC::Task::Log("first");
                firstLogged.set_value();
                replaced.wait();
                HEIC::Task::Log("second");
            });
        LogRecorder before;
        LogRecorder after;
        task.SetLogCallback(before.Callback());
        task.Start();
        // The promises fix the order: first is logged under the old callback, then the swap
        // happens, and only then is second logged.
        firstLogged.get_future().wait();
        task.SetLogCallback(after.Callback());
        callbackReplaced.set_value();
        task.Wait();

        EXPECT_EQ(before.lines, std::vector<std::string>{"first"});
        EXPECT_EQ(after.lines, std::vector<std::string>{"second"});
    }

    TEST(TaskTest, ThrowingCallbackReachesTheLoggerAndReleasesTheTask)
    {
        std::string caught;
        HEIC::Task task(
            [&caught]
            {
                try
                {
                    // The callback's exception comes out of Task::Log on the worker, where it is
                    // caught here. A later Log still reaches the callback, so the throw left the
                    // task usable.
                    HEIC::Task::Log("throw");
                }
                catch (const std::runtime_error& error)
                {
                    caught = error.what();
                }
                HEIC::Task::Log("after");
            });
        std::vector<std::string> lines;
        task.SetLogCallback(
            [&lines](const std::string& line)
            {
                if (line == "throw")
                {
                    throw std::runtime_error("callback failed");
                }
                lines.push_back(line);
            });
        task.Start();
        task.Wait();

        EXPECT_EQ(caught, "callback failed");
        EXPECT_EQ(lines, std::vector<std::string>{"after"});
    }

    TEST(TaskTest, TasksRunningTogetherLogToTheirOwnCallbacks)
    {
        constexpr int taskCount = 4;
        std::vector<std::unique_ptr<HEIC::Task>> tasks;
        std::vector<std::unique_ptr<LogRecorder>> recorders;
        for (int t = 0; t < taskCount; ++t)
        {
            // Each task logs its own index 50 times and all of them run at once. A recorder
            // holding only its own index shows that lines are routed per task.
            tasks.push_back(std::make_unique<HEIC::Task>(
                [t]
                {
                    for (int i = 0; i < 50; ++i)
                    {
                        HEIC::Task::Log(std::to_string(t));
                    }
                }));
            recorders.push_back(std::make_unique<LogRecorder>());
            tasks.back()->SetLogCallback(recorders.back()->Callback());
        }
        for (auto& task : tasks)
        {
            task->Start();
        }
        for (auto& task : tasks)
        {
            task->Wait();
        }
        for (int t = 0; t < taskCount; ++t)
        {
            EXPECT_EQ(recorders[static_cast<size_t>(t)]->lines,
                      std::vector<std::string>(50, std::to_string(t)));
        }
    }

    TEST(TaskTest, StartAndWaitTwiceRunsTheFunctionTwice)
    {
        std::atomic<int> runs{0};
        HEIC::Task task([&runs] { ++runs; });
        task.Start();
        task.Wait();
        // A task that has finished and been waited for can be started again and runs its function
        // once more.
        task.Start();
        task.Wait();
        EXPECT_EQ(runs.load(), 2);
    }

    TEST(TaskTest, WaitWithoutStartAndRepeatedWaitReturn)
    {
        HEIC::Task task([] {});
        // A Wait before any Start, and a second Wait after one, return at once rather than block.
        task.Wait();
        task.Start();
        task.Wait();
        task.Wait();
    }

    TEST(TaskTest, EmptyFunctionIsRefusedAndStartsNothing)
    {
        HEIC::Task task{std::function<void()>()};
        EXPECT_EQ(StartError(task), "No task function defined");
        // Still idle: the same refusal, not "already running".
        EXPECT_EQ(StartError(task), "No task function defined");
        task.Wait();
    }

    TEST(TaskTest, StartWhileRunningIsRefusedAndTheRunContinues)
    {
        std::promise<void> started;
        std::promise<void> finish;
        auto finishSignal = finish.get_future();
        std::atomic<int> runs{0};
        std::atomic<bool> completed{false};
        HEIC::Task task(
            [&]
            {
                ++runs;
                started.set_value();
                finishSignal.wait();
                completed = true;
            });
        task.Start();
        started.get_future().wait();

        // The refusal comes while the first run is blocked, and that run still completes exactly
        // once.
        EXPECT_EQ(StartError(task), "Task is already running");
        EXPECT_FALSE(completed);

        finish.set_value();
        task.Wait();
        EXPECT_TRUE(completed);
        EXPECT_EQ(runs.load(), 1);
    }

    TEST(TaskTest, StartAfterAFinishedRunThatWasNotWaitedForRunsAgain)
    {
        std::atomic<int> runs{0};
        HEIC::Task task([&runs] { ++runs; });
        task.Start();

        // The function returns quickly; its worker clears the running flag just after, so a
        // start can be refused for a moment until then.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string error = "Task is already running";
        // Polls every millisecond, for up to 10 seconds, until Start stops reporting the previous
        // run.
        while (error == "Task is already running" && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(1ms);
            error = StartError(task);
        }
        // An empty string means the second Start was accepted.
        EXPECT_EQ(error, "");
        task.Wait();
        EXPECT_EQ(runs.load(), 2);
    }

    TEST(TaskTest, DestroyingAnUnjoinedTaskWaitsForItsWorker)
    {
        std::atomic<bool> completed{false};
        std::promise<void> started;
        std::vector<std::string> lines;
        {
            HEIC::Task task(
                [&]
                {
                    started.set_value();
                    std::this_thread::sleep_for(50ms);
                    HEIC::Task::Log("late line");
                    completed = true;
                });
            task.SetLogCallback([&lines](const std::string& line) { lines.push_back(line); });
            task.Start();
            // The block ends while the worker still sleeps, so the destructor must wait for it.
            started.get_future().wait();
        }
        EXPECT_TRUE(completed);
        // The line logged during destruction still reaches the callback, so the callback stays set
        // until the worker finishes.
        EXPECT_EQ(lines, std::vector<std::string>{"late line"});
    }

    TEST(TaskTest, DestroyingAFinishedUnjoinedTaskIsSafe)
    {
        std::promise<void> done;
        auto doneSignal = done.get_future();
        {
            HEIC::Task task([&done] { done.set_value(); });
            task.Start();
            // The function has returned but Wait was never called, so leaving the block destroys
            // the task in that state.
            doneSignal.wait();
        }
        SUCCEED();
    }
}
