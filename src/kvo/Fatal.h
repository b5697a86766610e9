// The fatal report: how every failure the updater cannot recover from ends.
//
// A modal warning box shows the message followed by " (<site>)", captioned with the
// application's name; then the caller ends the process with exit code 0, without any
// clean-up. Callable from the window's thread and from the worker.
#pragma once

#include <string_view>

namespace kvo {

// Shows "<message> (<siteNumber>)" and returns true once the user has closed the box.
// The source unit names the reporting unit; it is accepted and not shown.
bool ReportFatal(std::string_view sourceUnit, int siteNumber, std::string_view message);

// ReportFatal, then the end of the process with exit code 0. Every fatal site calls this,
// so none can forget to end the process.
[[noreturn]] void ReportFatalAndExit(std::string_view sourceUnit, int siteNumber,
                                     std::string_view message);

} // namespace kvo
