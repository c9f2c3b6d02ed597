/*
 * Checks the per-thread log redirection around Task::Log. While a LogCapture is alive, it collects
 * the lines logged on its own thread instead of passing them to the task's callback. A nested
 * capture takes over, and the outer one resumes when the nested one ends. A capture also works on
 * a thread that runs no task. WorkOutcome::Capture runs work on any thread and keeps its lines and
 * any exception; HandOn later replays those lines through Task::Log on the calling thread and then
 * rethrows.
 */
#include "heic/runtime/Task.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using HEIC::LogCapture;
    using HEIC::Task;
    using HEIC::WorkOutcome;
    using Lines = std::vector<std::string>;

    // Runs work in a task whose log callback collects the delivered lines.
    Lines DeliveredLines(const std::function<void()>& work)
    {
        // The callback appends without a lock, which holds up because delivered is read only after
        // Wait has returned.
        Lines delivered;
        Task task(work);
        task.SetLogCallback([&](const std::string& line) { delivered.push_back(line); });
        task.Start();
        task.Wait();
        return delivered;
    }

    TEST(LogCapture, KeepsTheThreadsLinesUntilItEndsThenNestsAndRestores)
    {
        Lines outer;
        Lines inner;
        const Lines delivered = DeliveredLines(
            [&]
            {
                Task::Log("before");
                {
                    const LogCapture outerCapture(outer);
                    Task::Log("outer 1");
                    {
                        const LogCapture innerCapture(inner);
                        Task::Log("inner");
                    }
                    Task::Log("outer 2");
                }
                Task::Log("after");
            });
        // Lines logged while a capture was alive never reach the callback.
        EXPECT_EQ(delivered, (Lines{"before", "after"}));
        EXPECT_EQ(outer, (Lines{"outer 1", "outer 2"}));
        // The inner line went only to the inner capture, not to the outer one as well.
        EXPECT_EQ(inner, Lines{"inner"});
    }

    TEST(LogCapture, CollectsOnAThreadThatRunsNoTaskAndOnlyThere)
    {
        // A pool thread runs no task: its lines would be dropped without a capture.
        Lines captured;
        std::thread helper(
            [&]
            {
                const LogCapture capture(captured);
                Task::Log("from the helper");
            });
        helper.join();
        EXPECT_EQ(captured, Lines{"from the helper"});

        // A capture on another thread leaves the task's own lines alone.
        Lines elsewhere;
        const Lines delivered = DeliveredLines(
            [&]
            {
                std::thread other(
                    [&]
                    {
                        const LogCapture capture(elsewhere);
                        Task::Log("other thread");
                    });
                Task::Log("task thread");
                // Joining before the work returns makes sure the other thread has logged before
                // the task ends.
                other.join();
            });
        EXPECT_EQ(delivered, Lines{"task thread"});
        EXPECT_EQ(elsewhere, Lines{"other thread"});
    }

    TEST(WorkOutcome, HandsOnTheLinesThenTheFailureOnTheTasksThread)
    {
        WorkOutcome succeeded;
        WorkOutcome failed;
        std::thread helper(
            [&]
            {
                // The helper runs no task, so these lines survive only because Capture collects
                // them.
                succeeded.Capture([] { Task::Log("fine"); });
                failed.Capture(
                    []
                    {
                        Task::Log("first");
                        Task::Log("second");
                        throw std::runtime_error("Invalid data size");
                    });
            });
        helper.join();
        EXPECT_EQ(succeeded.lines, Lines{"fine"});
        EXPECT_FALSE(succeeded.error);
        // ASSERT stops the test here, so HandOn is never called without a stored failure.
        ASSERT_TRUE(failed.error);

        std::string error;
        const Lines delivered = DeliveredLines(
            [&]
            {
                succeeded.HandOn();
                try
                {
                    // HandOn sends first and second through the task's callback and only then
                    // rethrows, so both lines arrive before the error is caught.
                    failed.HandOn();
                }
                catch (const std::runtime_error& raised)
                {
                    error = raised.what();
                }
            });
        EXPECT_EQ(delivered, (Lines{"fine", "first", "second"}));
        EXPECT_EQ(error, "Invalid data size");
    }
}
