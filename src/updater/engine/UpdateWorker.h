// What the window asks of the update worker. Besides these calls, the worker reaches the
// window only through the notification queue and the shared flags.
#pragma once

#include "updater/worker/WorkerContext.h"

class IUpdateWorker {
public:
    virtual ~IUpdateWorker() = default;

    // Starts a run of the update on a thread of its own. False when none could be started.
    virtual bool StartUpdate() = 0;
    // Whether a run's thread exists (a stopped run's thread ends by itself).
    virtual bool IsRunning() const = 0;
    // Holds the worker at its next check point while the user is asked, then lets it go on.
    virtual void Hold() = 0;
    virtual void Release() = 0;
    // Asks the worker to stop at its next check point; returns at once.
    virtual void RequestStop() = 0;
    // The open and transfer retries count from zero again.
    virtual void ResetRetryCounters() = 0;
    // The flags shared with the window.
    virtual WORKER_FLAGS& Flags() = 0;
};
