// The process-wide handler for calls of pure virtual functions.
#pragma once

namespace kvo {

// Logs the fault to the diagnostic log, waits 3000 ms and ends the process as a crash.
[[noreturn]] void OnPureVirtualCall();

// Makes sure the handler is linked into the program; call once at start. The handler takes
// the C++ runtime's place for the whole process, for every thread.
void InstallPureCallHandler();

} // namespace kvo
