#include "updater/worker/Thread.h"

#include <thread>

#include "kvo/Fatal.h"
#include "platform/Clock.h"

namespace {

[[noreturn]] void EndWithReport(int site, const char* text) {
    kvo::ReportFatalAndExit("stdafx", site, text);
}

} // namespace

CThread::CThread(Clock clock) : m_clock(clock ? std::move(clock) : platform::MillisecondClock) {}

bool CThread::Start() {
    static std::atomic<int64_t> s_nextHandle{1};
    if (HasThread())
        EndWithReport(101, "Invalid Handle Value");
    m_hThread = s_nextHandle++;
    // Like a thread begun by the runtime, it is never joined: it ends by itself.
    std::thread(ThreadProc, this).detach();
    return true;
}

void CThread::ThreadProc(CThread* thread) {
    if (!thread)
        return;
    thread->Run();
    thread->m_bStop = false;
    // The last touch of the object: once it says the thread is gone, its owner may end it.
    thread->m_hThread = kNoThread;
}

void CThread::Wait(uint32_t timeoutMs) {
    if (!HasThread())
        EndWithReport(110, "Invalid Handle Value");
    const uint32_t start = m_clock();
    m_bStop = true;
    // Computed modulo 2^32: a time-out of 4294967295 gives start - 1, which ends the wait
    // after its first look, with the stop request left set.
    const uint32_t deadline = start + timeoutMs;
    for (;;) {
        if (deadline != kInfinite && m_clock() > deadline)
            return;
        // The thread's own last word: after it the object is the owner's again.
        if (!HasThread())
            return;
        platform::SleepMilliseconds(2);
    }
}

uint32_t CThread::Suspend() {
    if (!HasThread())
        EndWithReport(133, "Invalid Handle Value");
    std::lock_guard lock(m_suspendLock);
    return m_nSuspendCount++;
}

uint32_t CThread::Resume() {
    if (!HasThread())
        EndWithReport(139, "Invalid Handle Value");
    std::lock_guard lock(m_suspendLock);
    uint32_t previous = m_nSuspendCount;
    if (m_nSuspendCount > 0 && --m_nSuspendCount == 0)
        m_resumed.notify_all();
    return previous;
}

bool CThread::StopRequested() {
    std::unique_lock lock(m_suspendLock);
    m_resumed.wait(lock, [this] { return m_nSuspendCount == 0; });
    return m_bStop;
}
