/*
 * Draws PUBLISH_PROGRESS as a bar and counts on one standard-error line, rewritten in place after
 * a carriage return and throttled in time; End finishes the line so later output starts fresh.
 */
#include "ProgressLine.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kBarWidth = 30;

double MiB(uint64_t bytes) {
    return static_cast<double>(bytes) / (1 << 20);
}

} // namespace

// Decided once: when standard error is not a terminal, Show never draws.
CProgressLine::CProgressLine() : m_bTerminal(isatty(STDERR_FILENO) == 1) {}

void CProgressLine::End() {
    if (m_bDrawn)
        std::fputc('\n', stderr);
    m_bDrawn = false;
}

void CProgressLine::Show(const PUBLISH_PROGRESS& progress) {
    if (!m_bTerminal)
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool end = progress.nDoneFiles == progress.nTotalFiles;
    // The first draw and the final one always happen; others wait until 100 ms have passed since
    // the last.
    if (m_bDrawn && !end && now - m_lastDrawn < std::chrono::milliseconds(100))
        return;
    m_lastDrawn = now;
    m_bDrawn = true;
    const uint64_t total = progress.nTotalBytes ? progress.nTotalBytes : 1;
    // With 50 of 200 bytes done the bar gets 50 * 30 / 200 = 7 marks; a zero total is treated as 1
    // so the division holds.
    const int filled = static_cast<int>(progress.nDoneBytes * kBarWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kBarWidth, '.');
    std::fprintf(stderr, "\r[%s] %llu/%llu files, %.1f/%.1f MiB", bar.c_str(),
                 static_cast<unsigned long long>(progress.nDoneFiles),
                 static_cast<unsigned long long>(progress.nTotalFiles), MiB(progress.nDoneBytes),
                 MiB(progress.nTotalBytes));
    std::fflush(stderr);
}
