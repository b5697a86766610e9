/*
 * Until AdoptMainThread runs, g_mainThread holds the id of no thread, so OnMainThread is false
 * everywhere and every task is handed to the loop.
 */
#include "frontend/MainLoop.h"

#include <glib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace frontend {
namespace {

std::thread::id g_mainThread;

// Lives on the waiting thread's stack, which holds only because that thread waits for done before
// returning.
struct HANDOVER {
    const std::function<void()>* task;
    std::mutex mutex;
    std::condition_variable ran;
    bool done = false;
};

gboolean RunHandedOver(gpointer data) {
    auto* handover = static_cast<HANDOVER*>(data);
    (*handover->task)();
    // Setting done under the lock keeps the waiter from checking it and then sleeping through the
    // notify.
    std::lock_guard<std::mutex> lock(handover->mutex);
    handover->done = true;
    handover->ran.notify_one();
    return G_SOURCE_REMOVE;
}

gboolean SetFlag(gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
}

} // namespace

void AdoptMainThread() {
    g_mainThread = std::this_thread::get_id();
}

bool OnMainThread() {
    return std::this_thread::get_id() == g_mainThread;
}

void RunOnMainThread(const std::function<void()>& task) {
    if (OnMainThread()) {
        task();
        return;
    }
    HANDOVER handover;
    handover.task = &task;
    g_main_context_invoke(nullptr, RunHandedOver, &handover);
    std::unique_lock<std::mutex> lock(handover.mutex);
    handover.ran.wait(lock, [&handover] { return handover.done; });
}

bool RunLoopUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    bool expired = false;
    // The timer flips expired and wakes the blocking iteration; with timeoutMs 500 and done never
    // true, the loop ends after about 500 ms and false is returned.
    const guint timer = g_timeout_add(timeoutMs, SetFlag, &expired);
    while (!done() && !expired)
        g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has already removed itself by returning G_SOURCE_REMOVE.
    if (!expired)
        g_source_remove(timer);
    return done();
}

void RunLoopTurn(uint32_t waitMs) {
    if (g_main_context_pending(nullptr)) {
        // Bounded, so that a source that keeps itself ready cannot hold the window's thread.
        for (int turn = 0; turn < 100 && g_main_context_iteration(nullptr, FALSE); ++turn) {
        }
        return;
    }
    bool expired = false;
    const guint timer = g_timeout_add(waitMs, SetFlag, &expired);
    g_main_context_iteration(nullptr, TRUE);
    if (!expired)
        g_source_remove(timer);
}

} // namespace frontend
