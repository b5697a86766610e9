// A virtual X display of the test's own (Xvfb), made the test's DISPLAY while it lives.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class CVirtualDisplay {
public:
    CVirtualDisplay();
    ~CVirtualDisplay();
    CVirtualDisplay(const CVirtualDisplay&) = delete;
    CVirtualDisplay& operator=(const CVirtualDisplay&) = delete;

    // False when Xvfb could not be started (then DISPLAY is left unset).
    bool Started() const { return !m_strName.empty(); }
    const std::string& Name() const { return m_strName; }

private:
    pid_t m_pid = -1;
    std::string m_strName;
};

} // namespace testsupport
