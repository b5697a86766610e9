#include "kvo/Fatal.h"

#include <string>

#include "platform/MessageBox.h"
#include "platform/Process.h"

namespace kvo {

bool ReportFatal(std::string_view, int siteNumber, std::string_view message) {
    // There is no thread message queue on this platform, so no quit request can be pending
    // behind the box; the box itself is all there is to show.
    std::string text(message);
    text += " (" + std::to_string(siteNumber) + ")";
    platform::ShowMessageBox(platform::ApplicationName(), text, platform::BoxIcon::Warning);
    return true;
}

void ReportFatalAndExit(std::string_view sourceUnit, int siteNumber, std::string_view message) {
    ReportFatal(sourceUnit, siteNumber, message);
    platform::EndProcess(0);
}

} // namespace kvo
