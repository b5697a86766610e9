// What every part of the update engine shares on the worker: the thread (its stop request
// and check points), the notifications, and the flags the window reads.
#pragma once

#include <atomic>
#include <string>

#include "updater/Notifier.h"
#include "updater/Thread.h"

// Flags shared with the window without locks: each is written by one side.
struct WORKER_FLAGS {
    std::atomic<bool> m_bUpdateBusy{false};        // an update runs; optimisation waits
    std::atomic<bool> m_bOptimizeRequested{false}; // the skin asked for an optimisation
    std::atomic<bool> m_bMerging{false};           // a package archive is being merged
    std::atomic<bool> m_bOptimizing{false};        // packages are being rebuilt
    std::atomic<bool> m_bOptimizeFinishing{false}; // a rebuilt package is being swapped in
};

struct WORKER_CONTEXT {
    CThread& worker;
    CNotifier& notifier;
    WORKER_FLAGS& flags;
};

// The failure report of a revision apply.
struct APPLY_ERROR {
    std::string strText; // a message to show (code 0) or a path (codes 1, 2)
    // 3: failure without details; 0: other failure; 1: a patch archive or package source is
    // damaged; 2: an installed package archive is damaged.
    int nCode = 3;
};
