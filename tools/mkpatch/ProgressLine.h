// mkpatch's progress on standard error, one line redrawn in place: files and bytes with a
// bar. Drawn only when standard error is a terminal; silent otherwise (logs and pipes).
#pragma once

#include <chrono>
#include <cstdint>

struct PUBLISH_PROGRESS {
    uint64_t nDoneFiles = 0;
    uint64_t nTotalFiles = 0;
    uint64_t nDoneBytes = 0;
    uint64_t nTotalBytes = 0;
};

class CProgressLine {
public:
    CProgressLine();
    // Ends the line when one was drawn, so that messages begin on their own line.
    void End();
    ~CProgressLine() { End(); }
    CProgressLine(const CProgressLine&) = delete;
    CProgressLine& operator=(const CProgressLine&) = delete;

    // Redraws the line (at most ten times a second, and always at the end).
    void Show(const PUBLISH_PROGRESS& progress);

private:
    bool m_bTerminal;
    bool m_bDrawn = false;
    std::chrono::steady_clock::time_point m_lastDrawn;
};
