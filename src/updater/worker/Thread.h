// CThread: the worker thread base. The update runs as one worker; the window starts it,
// asks it to stop, and holds it while it asks the user a question.
//
// Start, Wait, Suspend and Resume are called from the window's thread. The worker polls
// StopRequested at its check points; a suspended worker is held there until resumed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// The time-out that means "wait forever" (INFINITE). Given to Wait, it only requests the stop
// and returns at once (see Wait).
inline constexpr uint32_t kInfinite = 4294967295u;

class CThread {
public:
    // The millisecond clock Wait measures with (tests give a clock of their own).
    using Clock = std::function<uint32_t()>;

    explicit CThread(Clock clock = {});
    // Neither stops nor joins the thread.
    virtual ~CThread() = default;

    // Starts a thread running Run. A thread already recorded is a fatal report (101).
    virtual bool Start();

    // Requests the stop and waits until the thread has ended or the time is up. A time-out
    // of kInfinite only requests the stop and returns at once. No thread recorded: fatal
    // report (110).
    virtual void Wait(uint32_t timeoutMs);

    // Holds the worker at its next check point; returns the previous suspend count. No
    // thread recorded: fatal report (133).
    uint32_t Suspend();

    // Lets a held worker go on; returns the previous suspend count. No thread recorded:
    // fatal report (139).
    uint32_t Resume();

    // The worker's check point: waits while the worker is held, then tells whether a stop
    // was requested.
    bool StopRequested();

    // Whether a thread is recorded (the design's m_hThread != -1).
    bool HasThread() const { return m_hThread.load() != kNoThread; }

    // The stop request: set by Wait, cleared when Run returns.
    std::atomic<bool> m_bStop{false};

protected:
    // The worker's whole work.
    virtual void Run() = 0;

private:
    static constexpr int64_t kNoThread = -1;
    static void ThreadProc(CThread* thread);

    std::atomic<int64_t> m_hThread{kNoThread};
    Clock m_clock;

    std::mutex m_suspendLock;
    std::condition_variable m_resumed;
    uint32_t m_nSuspendCount = 0;
};
