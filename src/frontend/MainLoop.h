// The GTK main thread and its loop: every GTK and WebKit call is made there. Other threads
// hand work over and wait for it; the window's thread runs turns of the loop, also nested
// ones for calls that must answer at once.
#pragma once

#include <cstdint>
#include <functional>

namespace frontend {

// Marks the calling thread as the one that runs GTK (after gtk_init_check succeeded).
void AdoptMainThread();
bool OnMainThread();

// Runs the task on the GTK main thread and returns once it has run. On that thread the task
// runs at once; from another it waits until the main loop takes it up.
void RunOnMainThread(const std::function<void()>& task);

// Runs turns of the main loop until done() holds or timeoutMs have passed; true when done.
bool RunLoopUntil(const std::function<bool()>& done, uint32_t timeoutMs);

// Handles what is pending; when nothing is, waits up to waitMs for something to arrive.
void RunLoopTurn(uint32_t waitMs);

} // namespace frontend
