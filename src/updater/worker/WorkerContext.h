// What every part of the update engine shares on the worker: the thread (its stop request
// and check points), the notifications, and the flags the window reads.
#pragma once

#include <atomic>
#include <string>

#include "updater/worker/Notifier.h"
#include "updater/worker/Thread.h"

// Flags shared with the window without locks: each is written by one side.
struct WORKER_FLAGS {
    std::atomic<bool> m_bUpdateBusy{false};        // an update runs; optimisation waits
    std::atomic<bool> m_bOptimizeRequested{false}; // the skin asked for an optimisation
    std::atomic<bool> m_bMerging{false};           // a package archive is being merged
    std::atomic<bool> m_bOptimizing{false};        // packages are being rebuilt
    std::atomic<bool> m_bOptimizeFinishing{false}; // a rebuilt package is being swapped in
};

// The overall progress: steps done of the steps the update takes.
struct STEP_COUNTERS {
    std::atomic<int32_t> m_nDoneSteps{0};
    std::atomic<int32_t> m_nTotalSteps{1};

    // Counts a step done and posts the overall percentage.
    void StepDone(CNotifier& notifier) {
        const int32_t done = ++m_nDoneSteps;
        const int32_t total = m_nTotalSteps;
        notifier.PostOverallProgress(total > 0 ? static_cast<int32_t>(int64_t{done} * 100 / total)
                                               : 0);
    }
};

struct WORKER_CONTEXT {
    CThread& worker;
    CNotifier& notifier;
    WORKER_FLAGS& flags;
};
