/*
 * Turns the worker's progress and status into queued notifications: each post builds a record of
 * message, two numbers and text and hands it to the queue's Post. Item, overall, transfer and
 * status posts first compare the new value against the last one kept in the queue's records, under
 * those records' lock, and return early on a repeat. The lock is released before posting.
 * SetStatus and SetItemProgress compose a value and go through those suppressed posts, while
 * button, version, revision and direct posts go out every time.
 */
#include "updater/worker/Notifier.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/MessageBox.h"
#include "platform/Process.h"

void CNotifier::PostItemProgress(int32_t percent) {
    {
        // The check and the update of the last value happen under one lock, so two threads posting
        // the same value cannot both get past it and post it twice.
        std::lock_guard lock(m_queue.Records().lock);
        if (percent == m_queue.Records().nLastItemPercent)
            return;
        m_queue.Records().nLastItemPercent = percent;
    }
    m_queue.Post({WM_ITEM_PROGRESS, percent, 0, {}});
}

void CNotifier::PostTransferCount(int64_t done, int64_t total, int kind) {
    {
        std::lock_guard lock(m_queue.Records().lock);
        // One record serves both kinds: a byte count with done 5 followed by an item count with
        // done 5 posts only the first.
        if (done == m_queue.Records().nLastTransferDone)
            return;
        m_queue.Records().nLastTransferDone = done;
    }
    if (kind == 0)
        m_queue.Post({WM_BYTE_COUNT, done, total, {}});
    else if (kind == 1)
        m_queue.Post({WM_ITEM_COUNT, done, total, {}});
}

void CNotifier::PostOverallProgress(int32_t percent) {
    {
        std::lock_guard lock(m_queue.Records().lock);
        if (percent == m_queue.Records().nLastOverallPercent)
            return;
        m_queue.Records().nLastOverallPercent = percent;
    }
    m_queue.Post({WM_OVERALL_PROGRESS, percent, 0, {}});
}

void CNotifier::PostStatusText(const std::string& text) {
    {
        std::lock_guard lock(m_queue.Records().lock);
        if (text == m_queue.Records().strLastStatus)
            return;
        m_queue.Records().strLastStatus = text;
    }
    m_queue.Post({WM_STATUS_TEXT, 0, 0, text});
}

void CNotifier::PostButtonText(const std::string& text) {
    m_queue.Post({WM_BUTTON_TEXT, 0, 0, text});
}

void CNotifier::PostVersion(float version) {
    char text[64];
    std::snprintf(text, sizeof text, "ver %.1f", static_cast<double>(version));
    m_queue.Post({WM_VERSION, 0, 0, text});
}

void CNotifier::PostRevision(int32_t revision) {
    m_queue.Post({WM_REVISION, 0, 0, "rev " + std::to_string(revision)});
}

void CNotifier::PostDirect(uint32_t message, int64_t nValue, int64_t nTotal) {
    m_queue.Post({message, nValue, nTotal, {}});
}

void CNotifier::SetStatus(const std::string& primary, const std::string& detail) {
    PostStatusText(detail.empty() ? primary : primary + " '" + detail + "'");
}

void CNotifier::SetItemProgress(uint64_t done, uint64_t total) {
    if (done == 0 || total == 0) {
        PostItemProgress(0);
        return;
    }
    // The product is formed in 64 bits before dividing. For example, done 3 and total 8 give 300 /
    // 8 = 37 percent, truncated.
    PostItemProgress(static_cast<int32_t>(done * 100 / total));
}

void ReportSystemError(const std::string& where) {
    // errno is saved before any other call, since later library calls may overwrite it.
    const int error = errno;
    const std::string text =
        where + " failed with error " + std::to_string(error) + ": " + std::strerror(error);
    platform::ShowMessageBox("Error", text, platform::BoxIcon::Error);
    platform::EndProcess(error);
}
