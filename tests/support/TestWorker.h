// A worker for tests of code that runs on the worker thread: runs what it is given, or
// serves only as the owner of a stop request when nothing is started.
#pragma once

#include <functional>

#include "updater/worker/Thread.h"
#include "updater/worker/WorkerContext.h"

namespace testsupport {

class CTestWorker : public CThread {
public:
    explicit CTestWorker(std::function<void(CTestWorker&)> work = {}, Clock clock = {})
        : CThread(std::move(clock)), m_work(std::move(work)) {}

protected:
    void Run() override {
        if (m_work)
            m_work(*this);
    }

private:
    std::function<void(CTestWorker&)> m_work;
};

// What code running on the worker is given: the notifications (drained by the test), a
// worker that owns the stop request, and the flags shared with the window.
struct WORKER_HARNESS {
    CNotificationQueue m_queue;
    CNotifier m_notifier{m_queue};
    CTestWorker m_worker;
    WORKER_FLAGS m_flags;
    WORKER_CONTEXT m_context{m_worker, m_notifier, m_flags};
};

} // namespace testsupport
