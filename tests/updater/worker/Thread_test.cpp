/*
 * Tests the worker-thread base through CTestWorker, which runs a given function as its thread body
 * and can take its own clock. Wait sets the stop flag m_bStop and waits for the body to return or
 * the time-out to pass. Suspend and Resume keep a nested count that holds the body at its next
 * check point. Misusing Start, Wait, Suspend or Resume ends the process with a report. LOOPING is
 * a body that polls StopRequested, so the stop that Wait requests ends it.
 */
#include "updater/worker/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/TestWorker.h"

namespace {

using testsupport::CTestWorker;
using namespace std::chrono_literals;

// Runs until asked to stop, counting its check points.
struct LOOPING {
    // Atomic because the worker thread writes these while the test thread reads them.
    std::atomic<int> checks{0};
    std::atomic<bool> ended{false};
    void operator()(CTestWorker& worker) {
        while (!worker.StopRequested()) {
            ++checks;
            std::this_thread::sleep_for(1ms);
        }
        ended = true;
    }
};

// Polls for up to about five seconds (5000 × 1 ms) and then returns even if the condition still
// fails, leaving the following check to report it.
void WaitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 5000 && !condition(); ++i)
        std::this_thread::sleep_for(1ms);
}

TEST(Thread, InfiniteTimeOutOnlyRequestsTheStop) {
    // A clock that does not move: only the time-out's own arithmetic can end the wait.
    std::atomic<bool> release{false};
    // This body ignores the stop flag, so the thread outlives the wait and is ended only by
    // release.
    CTestWorker worker(
        [&](CTestWorker&) {
            while (!release)
                std::this_thread::sleep_for(1ms);
        },
        [] { return 5000u; });
    worker.Start();
    worker.Wait(kInfinite);
    EXPECT_TRUE(worker.m_bStop);
    EXPECT_TRUE(worker.HasThread());
    release = true;
    WaitUntil([&] { return !worker.HasThread(); });
    EXPECT_FALSE(worker.m_bStop); // cleared when Run returned
}

TEST(Thread, TimedWaitGivesUpWhileTheThreadKeepsRunning) {
    std::atomic<uint32_t> now{1000};
    std::atomic<bool> release{false};
    CTestWorker worker(
        [&](CTestWorker&) {
            while (!release)
                std::this_thread::sleep_for(1ms);
        },
        [&] { return now += 1000; });
    worker.Start();
    worker.Wait(5000);
    EXPECT_TRUE(worker.m_bStop);
    EXPECT_TRUE(worker.HasThread());
    EXPECT_GT(now.load(), 6000u);
    release = true;
    WaitUntil([&] { return !worker.HasThread(); });
}

TEST(Thread, WaitReturnsOnceTheWorkerEnds) {
    LOOPING loop;
    CTestWorker worker(std::ref(loop));
    worker.Start();
    WaitUntil([&] { return loop.checks > 0; });
    // Returns well before the time-out because Wait's stop request makes LOOPING leave its loop.
    worker.Wait(60000);
    EXPECT_TRUE(loop.ended);
    WaitUntil([&] { return !worker.HasThread(); });
    EXPECT_FALSE(worker.m_bStop);
    // A finished worker can be started again.
    EXPECT_TRUE(worker.Start());
    worker.Wait(60000);
}

TEST(Thread, SuspendHoldsTheWorkerAtItsNextCheckPoint) {
    LOOPING loop;
    CTestWorker worker(std::ref(loop));
    worker.Start();
    WaitUntil([&] { return loop.checks > 0; });
    // Suspend returns the count before raising it (0, then 1), and Resume returns it before
    // lowering it (2, then 1). The body runs again only when the count is back to zero, which is
    // why one Resume is not enough.
    EXPECT_EQ(worker.Suspend(), 0u);
    EXPECT_EQ(worker.Suspend(), 1u);
    std::this_thread::sleep_for(20ms);
    const int held = loop.checks;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(loop.checks, held);
    EXPECT_EQ(worker.Resume(), 2u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(loop.checks, held); // still held once
    EXPECT_EQ(worker.Resume(), 1u);
    WaitUntil([&] { return loop.checks > held; });
    EXPECT_GT(loop.checks, held);
    worker.Wait(60000);
}

TEST(Thread, MisuseEndsTheProcessWithItsReport) {
    CTestWorker idle;
    // Each misuse runs in its own death test and must end with exit code 0 and its own numbered
    // report.
    EXPECT_EXIT(idle.Wait(10), ::testing::ExitedWithCode(0), "^Invalid Handle Value \\(110\\)\n$");
    EXPECT_EXIT(idle.Suspend(), ::testing::ExitedWithCode(0), "\\(133\\)");
    EXPECT_EXIT(idle.Resume(), ::testing::ExitedWithCode(0), "\\(139\\)");
    LOOPING loop;
    CTestWorker running(std::ref(loop));
    running.Start();
    EXPECT_EXIT(running.Start(), ::testing::ExitedWithCode(0),
                "^Invalid Handle Value \\(101\\)\n$");
    running.Wait(60000);
}

} // namespace
