// The worker's posting and reporting operations: the notifications with their repeat
// suppression, and the status and progress compositions.
//
// Callable from either thread. The suppression records are the queue's and never reset: a
// new worker starts from what the old one left.
#pragma once

#include <cstdint>
#include <string>

#include "updater/worker/Notifications.h"

class CNotifier {
public:
    explicit CNotifier(CNotificationQueue& queue) : m_queue(queue) {}

    // 2025 unless the percentage repeats the last one.
    void PostItemProgress(int32_t percent);
    // 2026 (kind 0) or 2027 (kind 1) unless done repeats the last done of either kind;
    // other kinds post nothing but still record done.
    void PostTransferCount(int64_t done, int64_t total, int kind);
    // 2028 unless the percentage repeats the last one.
    void PostOverallProgress(int32_t percent);
    // 2029 unless the text repeats the last one byte for byte.
    void PostStatusText(const std::string& text);
    // 2030, 2031 ("ver %.1f"), 2032 ("rev %d"): every time.
    void PostButtonText(const std::string& text);
    void PostVersion(float version);
    void PostRevision(int32_t revision);
    // A post that bypasses the suppression (the archive kit's extraction progress).
    void PostDirect(uint32_t message, int64_t nValue, int64_t nTotal);

    // "primary 'detail'", or primary alone when the detail is empty.
    void SetStatus(const std::string& primary, const std::string& detail);
    // done x 100 / total in 64 bits, or 0 when either is 0.
    void SetItemProgress(uint64_t done, uint64_t total);

private:
    CNotificationQueue& m_queue;
};

// Shows "<where> failed with error <errno>: <text>" in a box captioned "Error", then ends
// the process with the error number as exit code. Uses errno as the caller left it.
[[noreturn]] void ReportSystemError(const std::string& where);
