// A worker for tests of code that runs on the worker thread: runs what it is given, or
// serves only as the owner of a stop request when nothing is started.
#pragma once

#include <functional>

#include "updater/Thread.h"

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

} // namespace testsupport
