#include "kvo/PureCall.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "kvo/DiagnosticLog.h"

namespace kvo {

void OnPureVirtualCall() {
    DiagnosticLog("=== PURE VIRTUAL FUNCTION CALLED!! === DUMP LASTEST RUNNING SCRIPT NAMES TO "
                  "LOGFILE ===");
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    // An abnormal end, so that the system's crash reporting records it.
    std::abort();
}

void InstallPureCallHandler() {
    // Defining the runtime's hook below in this file is what installs the handler; calling
    // this function pulls the file into every program that links the library.
}

} // namespace kvo

// The C++ runtime calls this when a pure virtual function is called; the program's own
// definition takes the place of the runtime's.
extern "C" void __cxa_pure_virtual() {
    kvo::OnPureVirtualCall();
}
